/*
 * Reads EffectStart every frame and drives both the camera's view and the effect object from it.
 */
#include "game/vehicle/nitro_effect.h"

#include "engine/camera.h"
#include "engine/math.h"
#include "engine/object.h"
#include "engine/time.h"

namespace game {

namespace {
constexpr float kEffectFieldOfView = 150.0f;  // degrees
constexpr float kFieldOfViewRate = 10.0f;     // interpolation factor per second
}  // namespace

void NitroEffect::Update() {
    if (EffectStart) {
        eng::Camera& cam = *cC_Camera;
        // Closes part of the remaining gap each frame: at 0.02 s the factor is 0.2, taking 60
        // degrees to 78.
        cam.fieldOfView = eng::mathx::lerp(cam.fieldOfView, kEffectFieldOfView,
                                           time().deltaTime() * kFieldOfViewRate);
        NitroEff->setActive(true);
    } else {
        NitroEff->setActive(false);
    }
}

}  // namespace game

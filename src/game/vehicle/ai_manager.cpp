#include "game/vehicle/ai_manager.h"

#include <glm/glm.hpp>

#include "drive/ai_car_controller.h"
#include "drive/car_controller.h"
#include "engine/math.h"
#include "engine/object.h"
#include "engine/physics.h"
#include "engine/scene.h"
#include "engine/time.h"
#include "game/vehicle/angle_adjuster.h"

namespace game {

namespace {
constexpr float kPullRate = 3.0f;  // share of the speed gap closed per second
constexpr float kDragTarget = 3.0f;
constexpr float kDragRate = 20.0f;
constexpr float kHelperDefault = 1.0f;
constexpr float kHelperCustom = 0.1f;
}  // namespace

void AI_Manager::Start() {
    gameController = scene().findObjectOfType<drive::AICarController>();
    rigid = gameObject().get<eng::RigidBody>();
    carController = gameObject().get<drive::CarController>();
    if (nitroEffect) nitroEffect->setActive(false);
}

void AI_Manager::FixedUpdate() {
    if (!gameController) return;  // no opponent driver in the scene: nothing to follow
    if (gameController->nitro)
        NitroManager();
    else if (canNitro)
        StopNitro();
}

void AI_Manager::NitroManager() {
    PlayNitro();
    canNitro = true;
    const glm::vec3 v = rigid->velocity();
    if (!(glm::length(v) < maxVelocity)) return;  // at or above top speed: left alone
    const glm::vec3 f = gameObject().forward();
    const float k = eng::mathx::clamp01(time().deltaTime() * kPullRate);
    rigid->setVelocity(v + (f * maxVelocity - v) * k);
}

void AI_Manager::PlayNitro() {
    canNitro = true;
    if (nitroEffect && !nitroEffect->activeInHierarchy()) nitroEffect->setActive(true);
}

void AI_Manager::StopNitro() {
    canNitro = false;
    if (nitroEffect && nitroEffect->activeInHierarchy()) nitroEffect->setActive(false);
}

void AI_Manager::LerpDrag() {
    if (!rigid) return;
    rigid->setDrag(eng::mathx::lerp(rigid->drag(), kDragTarget, time().deltaTime() * kDragRate));
}

void AI_Manager::ResetVehicle() {
    if (rigid) {
        rigid->setVelocity(glm::vec3(0.0f));
        rigid->setAngularVelocity(glm::vec3(0.0f));
    }
    if (auto* adjuster = gameObject().get<AngleAdjuster>()) adjuster->setEnabled(true);
    SetControlsToDefault();
}

void AI_Manager::SetControlsToDefault() {
    if (!carController) return;
    carController->linearSteerHelper = kHelperDefault;
    carController->angularSteerHelper = kHelperDefault;
}

void AI_Manager::SetControlsToCustom() {
    if (!carController) return;
    carController->linearSteerHelper = kHelperCustom;
    carController->angularSteerHelper = kHelperCustom;
}

}  // namespace game

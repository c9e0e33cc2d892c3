/*
 * Drives the boost from one flag, isNitro on the race controller. The physics step applies the
 * pull and keeps effect and sound going, while the frame update widens the camera's view. Start
 * must run first, since it finds the controller, body and camera that the other methods use. The
 * remaining methods hand their work to the boost functions.
 */
#include "game/vehicle/vehicle_manager.h"

#include <glm/glm.hpp>

#include "drive/car_controller.h"
#include "drive/chase_camera.h"
#include "engine/audio.h"
#include "engine/camera.h"
#include "engine/math.h"
#include "engine/object.h"
#include "engine/physics.h"
#include "engine/scene.h"
#include "engine/time.h"
#include "game/race/pause.h"
#include "game/vehicle/boost.h"

namespace game {

namespace {
constexpr float kBoostFieldOfView = 100.0f;  // degrees
constexpr float kFieldOfViewRate = 10.0f;    // interpolation factor per second
}  // namespace

void VehicleManager::Start() {
    gameController = scene().findObjectOfType<Pause>();
    rigid = gameObject().get<eng::RigidBody>();
    // The camera may sit on the chase camera's own object or anywhere below it.
    if (auto* chase = scene().findObjectOfType<drive::ChaseCamera>())
        if (auto* cam = chase->gameObject().getInChildren<eng::Camera>()) cC_Camera = cam;
    carController = gameObject().get<drive::CarController>();
    if (nitroEffect) nitroEffect->setActive(false);
}

// canNitro remembers that a boost was running, so StopNitro runs once after the flag drops and not
// on every idle step.
void VehicleManager::FixedUpdate() {
    if (gameController->isNitro)
        NitroManager();
    else if (canNitro)
        StopNitro();
}

void VehicleManager::Update() {
    if (gameController->isNitro && cC_Camera) {
        eng::Camera& cam = *cC_Camera;
        // Each frame closes a share of the remaining gap: at 0.02 s the factor is 0.2, so a view
        // of 60 degrees goes to 68, then 74.4.
        cam.fieldOfView = eng::mathx::lerp(cam.fieldOfView, kBoostFieldOfView,
                                           time().deltaTime() * kFieldOfViewRate);
    }
}

void VehicleManager::NitroManager() {
    PlayNitro();
    canNitro = true;
    boost::pull(*rigid, gameObject(), maxVelocity, time().deltaTime());
}

void VehicleManager::PlayNitro() {
    canNitro = true;
    // This runs on every boosted step, so the effect is switched on only when it is not already
    // showing.
    if (nitroEffect && !nitroEffect->activeInHierarchy()) nitroEffect->setActive(true);
    // A clip that ended while the flag is still up starts again here.
    if (eng::AudioSource* sfx = gameController->nosSFX.get(); sfx && !sfx->isPlaying()) sfx->play();
}

void VehicleManager::StopNitro() {
    canNitro = false;
    if (nitroEffect && nitroEffect->activeInHierarchy()) nitroEffect->setActive(false);
    if (eng::AudioSource* sfx = gameController->nosSFX.get(); sfx && sfx->isPlaying()) sfx->stop();
}

void VehicleManager::LerpDrag() {
    boost::lerpDrag(rigid.get(), time().deltaTime());
}

void VehicleManager::ResetVehicle() {
    boost::resetVehicle(gameObject(), rigid.get(), carController.get());
}

void VehicleManager::SetControlsToDefault() {
    boost::setHelpers(carController.get(), false);
}

void VehicleManager::SetControlsToCustom() {
    boost::setHelpers(carController.get(), true);
}

}  // namespace game

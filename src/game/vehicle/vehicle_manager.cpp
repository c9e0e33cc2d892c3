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
#include "game/vehicle/angle_adjuster.h"

namespace game {

namespace {
constexpr float kBoostFieldOfView = 100.0f;  // degrees
constexpr float kFieldOfViewRate = 10.0f;    // interpolation factor per second
constexpr float kPullRate = 3.0f;            // share of the speed gap closed per second
constexpr float kDragTarget = 3.0f;
constexpr float kDragRate = 20.0f;
constexpr float kHelperDefault = 1.0f;
constexpr float kHelperCustom = 0.1f;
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

void VehicleManager::FixedUpdate() {
    if (gameController->isNitro)
        NitroManager();
    else if (canNitro)
        StopNitro();
}

void VehicleManager::Update() {
    if (gameController->isNitro && cC_Camera) {
        eng::Camera& cam = *cC_Camera;
        cam.fieldOfView = eng::mathx::lerp(cam.fieldOfView, kBoostFieldOfView,
                                           time().deltaTime() * kFieldOfViewRate);
    }
}

void VehicleManager::NitroManager() {
    PlayNitro();
    canNitro = true;
    const glm::vec3 v = rigid->velocity();
    if (!(glm::length(v) < maxVelocity)) return;  // at or above top speed: left alone
    const glm::vec3 f = gameObject().forward();
    const float k = eng::mathx::clamp01(time().deltaTime() * kPullRate);
    rigid->setVelocity(v + (f * maxVelocity - v) * k);
}

void VehicleManager::PlayNitro() {
    canNitro = true;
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
    if (!rigid) return;
    rigid->setDrag(eng::mathx::lerp(rigid->drag(), kDragTarget, time().deltaTime() * kDragRate));
}

void VehicleManager::ResetVehicle() {
    if (rigid) {
        rigid->setVelocity(glm::vec3(0.0f));
        rigid->setAngularVelocity(glm::vec3(0.0f));
    }
    if (auto* adjuster = gameObject().get<AngleAdjuster>()) adjuster->setEnabled(true);
    SetControlsToDefault();
}

void VehicleManager::SetControlsToDefault() {
    if (!carController) return;
    carController->linearSteerHelper = kHelperDefault;
    carController->angularSteerHelper = kHelperDefault;
}

void VehicleManager::SetControlsToCustom() {
    if (!carController) return;
    carController->linearSteerHelper = kHelperCustom;
    carController->angularSteerHelper = kHelperCustom;
}

}  // namespace game

#include "drive/player_driver.h"

#include <algorithm>

#include "drive/ai_car_controller.h"
#include "drive/car_controller.h"
#include "drive/driving_controls.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/object.h"
#include "engine/scene.h"

namespace drive {

void PlayerDriver::Start() {
    car_ = gameObject().get<CarController>();
    if (!car_)
        log().error("PlayerDriver on \"" + gameObject().path() + "\" has no car controller.");
    // The controls' object may be hidden at the start (the first-race instructions).
    const auto all = scene().findObjectsOfType<DrivingControls>(true);
    controls_ = all.empty() ? nullptr : all.front();
    ai_ = gameObject().get<AICarController>();
    // The computer driver waits switched off until the autopilot asks for it.
    if (ai_ && !engine().autopilot) ai_->setEnabled(false);
}

void PlayerDriver::Update() {
    if (!car_) return;
    const bool autopilot = engine().autopilot;
    if (autopilot != autopiloting_) {
        autopiloting_ = autopilot;
        if (autopilot && !ai_) ai_ = &gameObject().add<AICarController>();
        if (ai_) {
            ai_->reactsToPickups = false;
            ai_->setEnabled(autopilot);
        }
    }
    if (autopiloting_) return;
    DrivingControls::Reading r;
    if (controls_ && controls_->isActiveAndEnabled()) {
        r.steer = controls_->steer();
        r.throttle = controls_->throttle();
        r.brake = controls_->brake();
        r.handbrake = controls_->handbrake();
    } else {
        r = DrivingControls::readDevices(input());
    }
    car_->steer = r.steer;
    // The brake pedal is the car's pulling back: it brakes, then reverses once stopped.
    car_->throttle = std::clamp(r.throttle - r.brake, -1.0f, 1.0f);
    car_->brake = 0.0f;
    car_->handbrake = r.handbrake;
}

}  // namespace drive

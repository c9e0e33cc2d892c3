/*
 * Turns touches, tilt, keys and controller axes into one steer, throttle, brake and handbrake
 * reading. A press claims a slot in fingers_ with a grip, moves update the wheel turn or stick
 * through that slot, and the release clears it, so moves and releases from an unclaimed pointer do
 * nothing. The getters compute their result when called, from this state and a fresh device
 * reading. Letting go of the fingers, on hiding or a change of scheme, also centres the wheel and
 * stick.
 */
#include "drive/driving_controls.h"

#include <algorithm>
#include <cmath>

#include "engine/input.h"

namespace drive {

namespace {

constexpr float kPi = 3.14159265f;

// The one of two readings that is further from rest.
float stronger(float a, float b) {
    // A tie goes to the first argument: with 1 on screen and -1 from the keys, steer() gives 1.
    return std::fabs(b) > std::fabs(a) ? b : a;
}

float angleDegrees(glm::vec2 from, glm::vec2 p) {
    return std::atan2(p.y - from.y, p.x - from.x) * 180.0f / kPi;
}

float deadZone(float v) {
    const float a = std::fabs(v);
    if (a <= DrivingControls::kDeadZone) return 0.0f;
    // Rescales what lies beyond the dead zone so that output starts from 0 without a jump: 0.54
    // gives (0.54 - 0.08) / 0.92 = 0.5.
    const float s = (a - DrivingControls::kDeadZone) / (1.0f - DrivingControls::kDeadZone);
    return std::copysign(std::min(s, 1.0f), v);
}

}  // namespace

bool DrivingControls::selectScheme(int i) {
    if (i < 0 || i >= kSchemes) return false;
    // Choosing the current scheme again keeps the fingers that are down.
    if (i != scheme_) releaseAll();
    scheme_ = i;
    return true;
}

// Ignores shown_, so that a press can find a hidden control.
DrivingControls::Grip DrivingControls::buttonAt(glm::vec2 p) const {
    if (scheme_ == TouchButtons) {
        if (kSteerLeft.contains(p)) return Grip::Left;
        if (kSteerRight.contains(p)) return Grip::Right;
    }
    if (scheme_ != Joystick) {
        if (kAccelerate.contains(p)) return Grip::Accelerate;
        if (kBrake.contains(p)) return Grip::Brake;
    }
    return Grip::None;
}

DrivingControls::Finger* DrivingControls::finger(int id) {
    for (Finger& f : fingers_)
        if (f.grip != Grip::None && f.id == id) return &f;
    return nullptr;
}

bool DrivingControls::held(Grip g) const {
    for (const Finger& f : fingers_)
        if (f.grip == g) return true;
    return false;
}

bool DrivingControls::pressed(Pad pad) const {
    switch (pad) {
        case Pad::SteerLeft:
            return held(Grip::Left);
        case Pad::SteerRight:
            return held(Grip::Right);
        case Pad::Accelerate:
            return held(Grip::Accelerate);
        case Pad::Brake:
            return held(Grip::Brake);
        case Pad::Wheel:
            return held(Grip::Wheel);
        case Pad::Stick:
            return held(Grip::Stick);
    }
    return false;
}

bool DrivingControls::holds(int id) const {
    for (const Finger& f : fingers_)
        if (f.grip != Grip::None && f.id == id) return true;
    return false;
}

void DrivingControls::setShown(bool on) {
    if (!on) releaseAll();
    shown_ = on;
}

bool DrivingControls::devicesDrive() const {
    const eng::Input& in = input();
    const eng::InputDevice d = in.lastDevice();
    if (d != eng::InputDevice::Keyboard && d != eng::InputDevice::Controller) return false;
    const Reading r = readDevices(in);
    // Left and right held together cancel to 0 and do not count as driving by themselves.
    return r.steer != 0.0f || r.throttle > 0.0f || r.brake > 0.0f || r.handbrake ||
           in.getKey(eng::Key::F);
}

void DrivingControls::Start() {
    const eng::InputDevice d = input().lastDevice();
    // The last device alone decides here, whereas Update also waits for an input to be held, so
    // controls brought back by a press stay while the keys are at rest.
    if (d == eng::InputDevice::Keyboard || d == eng::InputDevice::Controller) setShown(false);
}

void DrivingControls::Update() {
    if (shown_ && devicesDrive()) setShown(false);
}

void DrivingControls::pointerDown(int id, glm::vec2 p) {
    if (finger(id)) pointerUp(id);  // a lost release: start again
    Finger f;
    f.id = id;
    f.grip = buttonAt(p);
    const glm::vec2 wheel(kWheelX, kWheelY);
    const glm::vec2 stickCentre(kStickX, kStickY);
    // Only one finger may hold the wheel, since each holder's drag would add to the same turn.
    // Buttons are tested first and win.
    if (f.grip == Grip::None && scheme_ == SteeringWheel && !held(Grip::Wheel) &&
        glm::distance(p, wheel) <= kWheelRadius) {
        f.grip = Grip::Wheel;
        f.lastAngle = angleDegrees(wheel, p);
    }
    if (f.grip == Grip::None && scheme_ == Joystick && !held(Grip::Stick) &&
        glm::distance(p, stickCentre) <= kStickGrab)
        f.grip = Grip::Stick;
    if (f.grip == Grip::None) return;
    shown_ = true;  // a press where the hidden controls would be brings them back
    for (Finger& slot : fingers_) {
        if (slot.grip == Grip::None) {
            slot = f;
            // The slot must be filled first, because pointerMove looks the finger up. A stick
            // press thus deflects at once: 55 units right of centre gives 0.5. A wheel press adds
            // no turn, as its angle equals lastAngle.
            pointerMove(id, p);
            return;
        }
    }
}

void DrivingControls::pointerMove(int id, glm::vec2 p) {
    Finger* f = finger(id);
    if (!f) return;
    switch (f->grip) {
        case Grip::Wheel: {
            const float a = angleDegrees(glm::vec2(kWheelX, kWheelY), p);
            // The angle jumps between 180 and -180 at the wheel's left side. Going from 170 to
            // -170 gives -340, which the loops bring to 20, the short way round.
            float d = a - f->lastAngle;
            while (d > 180.0f) d -= 360.0f;
            while (d < -180.0f) d += 360.0f;
            f->lastAngle = a;
            // Screen y points down, so a growing angle turns clockwise: to the right.
            wheelTurn_ = std::clamp(wheelTurn_ + d, -kWheelLock, kWheelLock);
            break;
        }
        case Grip::Stick: {
            glm::vec2 s = (p - glm::vec2(kStickX, kStickY)) / kStickRadius;
            const float len = glm::length(s);
            // Limits the stick to a circle, so a full diagonal push gives about 0.71 on each axis.
            if (len > 1.0f) s /= len;
            stick_ = s;
            break;
        }
        default: {
            // A finger sliding from one button to the next presses the new one.
            const Grip g = buttonAt(p);
            // Over empty space the old button stays held until release or until another button is
            // reached.
            if (g != Grip::None) f->grip = g;
            break;
        }
    }
}

void DrivingControls::pointerUp(int id) {
    Finger* f = finger(id);
    if (!f) return;
    if (f->grip == Grip::Wheel) wheelTurn_ = 0.0f;  // the wheel springs back
    if (f->grip == Grip::Stick) stick_ = glm::vec2(0.0f);
    *f = Finger{};
}

// Leaves tilt_ alone, since it comes from the device and not from a finger.
void DrivingControls::releaseAll() {
    fingers_.fill(Finger{});
    wheelTurn_ = 0.0f;
    stick_ = glm::vec2(0.0f);
}

void DrivingControls::setTilt(float t) {
    // Clamping would let a NaN through, so non-finite readings become level.
    tilt_ = std::isfinite(t) ? std::clamp(t, -1.0f, 1.0f) : 0.0f;
}

float DrivingControls::screenSteer() const {
    if (!shown_) return 0.0f;  // the tilt too: a hidden scheme reads nothing
    switch (scheme_) {
        case TouchButtons:
            return (held(Grip::Right) ? 1.0f : 0.0f) - (held(Grip::Left) ? 1.0f : 0.0f);
        case Tilt:
            return deadZone(tilt_);
        case SteeringWheel:
            return wheelTurn_ / kWheelLock;
        case Joystick:
            return deadZone(stick_.x);
        default:
            return 0.0f;
    }
}

// Needs no check of shown_: hiding clears the grips and the stick, and a press that takes a
// control shows them again.
float DrivingControls::screenThrottle() const {
    // Screen y grows downwards, so pushing up is negative and is flipped here. The max drops the
    // half that belongs to the brake.
    if (scheme_ == Joystick) return std::max(0.0f, deadZone(-stick_.y));
    return held(Grip::Accelerate) ? 1.0f : 0.0f;
}

float DrivingControls::screenBrake() const {
    if (scheme_ == Joystick) return std::max(0.0f, deadZone(stick_.y));
    return held(Grip::Brake) ? 1.0f : 0.0f;
}

DrivingControls::Reading DrivingControls::readDevices(const eng::Input& in) {
    using eng::Key;
    Reading r;
    const float left = in.getKey(Key::Left) || in.getKey(Key::A) ? 1.0f : 0.0f;
    const float right = in.getKey(Key::Right) || in.getKey(Key::D) ? 1.0f : 0.0f;
    // Keys win a tie with the controller axis, and a pressed key outweighs a partly moved stick.
    r.steer = stronger(right - left, in.axis(eng::Axis::SteerX));
    r.throttle = std::max(in.getKey(Key::Up) || in.getKey(Key::W) ? 1.0f : 0.0f,
                          in.axis(eng::Axis::Throttle));
    r.brake = std::max(in.getKey(Key::Down) || in.getKey(Key::S) ? 1.0f : 0.0f,
                       in.axis(eng::Axis::Brake));
    r.handbrake = in.getKey(Key::Space);
    return r;
}

float DrivingControls::steer() const {
    return std::clamp(stronger(screenSteer(), readDevices(input()).steer), -1.0f, 1.0f);
}

float DrivingControls::throttle() const {
    // The larger reading is taken, not the sum: half throttle on the joystick and 0.7 on the
    // controller give 0.7.
    return std::clamp(std::max(screenThrottle(), readDevices(input()).throttle), 0.0f, 1.0f);
}

float DrivingControls::brake() const {
    return std::clamp(std::max(screenBrake(), readDevices(input()).brake), 0.0f, 1.0f);
}

bool DrivingControls::handbrake() const {
    return readDevices(input()).handbrake;
}

}  // namespace drive

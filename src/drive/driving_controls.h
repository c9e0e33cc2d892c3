#pragma once
// On-screen driving controls: the four schemes a player can choose (0 touch buttons,
// 1 tilt, 2 steering wheel, 3 joystick). Any other number is ignored and leaves the
// current scheme in place.
//
// The controls read as three axes and a handbrake, each the strongest of the chosen
// on-screen scheme, the keyboard (arrows or W A S D, Space for the handbrake) and the
// game controller. The runner feeds pointers (touch or mouse, in 1280x720 UI
// reference units) and the tilt; the hit areas below are where the controls are
// drawn.
//
// The on-screen controls give way while the player drives with the keyboard or a
// controller (the device used last, eng::Input::lastDevice): hidden, they take no
// press and read nothing, and a press where one of them would be shows them again
// and is theirs. They start hidden when the last device used was a keyboard or a
// controller.

#include <array>
#include <glm/glm.hpp>

#include "engine/component.h"
#include "engine/ui.h"

namespace eng {
class Input;
}

namespace drive {

class DrivingControls : public eng::Component {
  public:
    static constexpr int kSchemes = 4;
    enum Scheme { TouchButtons = 0, Tilt = 1, SteeringWheel = 2, Joystick = 3 };

    // Selects scheme `i`; returns false (and changes nothing) outside 0..3. Fingers
    // down on the old scheme are let go.
    bool selectScheme(int i);
    int scheme() const { return scheme_; }

    // Hit areas, UI reference units (origin top-left). The steer buttons belong to
    // the touch scheme; accelerate and brake to every scheme but the joystick.
    static constexpr eng::UiBox kSteerLeft{40.0f, 540.0f, 140.0f, 140.0f};
    static constexpr eng::UiBox kSteerRight{200.0f, 540.0f, 140.0f, 140.0f};
    static constexpr eng::UiBox kAccelerate{1100.0f, 400.0f, 150.0f, 180.0f};
    static constexpr eng::UiBox kBrake{930.0f, 440.0f, 150.0f, 140.0f};
    // The steering wheel: grabbed inside its circle, turned by dragging round it;
    // a turn of kWheelLock degrees is full lock.
    static constexpr float kWheelX = 200.0f, kWheelY = 560.0f, kWheelRadius = 150.0f;
    static constexpr float kWheelLock = 120.0f;
    // The joystick: grabbed within kStickGrab of its centre; the knob's offset over
    // kStickRadius is the stick's deflection (up accelerates, down brakes).
    static constexpr float kStickX = 200.0f, kStickY = 560.0f, kStickRadius = 110.0f;
    static constexpr float kStickGrab = 170.0f;
    static constexpr float kDeadZone = 0.08f;

    // Pointer input; `id` tells fingers apart (the mouse is one finger).
    void pointerDown(int id, glm::vec2 p);
    void pointerMove(int id, glm::vec2 p);
    void pointerUp(int id);
    void releaseAll();
    // Tilt of the device, -1..1 (positive leans right); steers in the tilt scheme.
    void setTilt(float t);
    float tilt() const { return tilt_; }

    // Combined inputs. steer -1..1 (positive right); throttle 0..1; brake 0..1, the
    // brake-and-reverse pedal; handbrake.
    float steer() const;
    float throttle() const;
    float brake() const;
    bool handbrake() const;

    // The on-screen scheme alone, for drawing and tests.
    float screenSteer() const;
    float screenThrottle() const;
    float screenBrake() const;
    float wheelTurn() const { return wheelTurn_; }  // degrees, positive clockwise
    glm::vec2 stick() const { return stick_; }      // -1..1 each, y down
    // What a finger is holding, for the pressed look of the drawn controls.
    enum class Pad { SteerLeft, SteerRight, Accelerate, Brake, Wheel, Stick };
    bool pressed(Pad pad) const;
    // Whether finger `id` is on one of the controls (its moves and release are ours).
    bool holds(int id) const;

    // The keyboard and controller alone: what a quad is driven by when there is
    // no on-screen control at all.
    struct Reading {
        float steer = 0.0f, throttle = 0.0f, brake = 0.0f;
        bool handbrake = false;
    };
    static Reading readDevices(const eng::Input& input);

    bool shown() const { return shown_; }
    // Hiding lets every finger go.
    void setShown(bool on);

    void Start() override;
    void Update() override;
    void OnDisable() override { releaseAll(); }

  private:
    enum class Grip { None, Left, Right, Accelerate, Brake, Wheel, Stick };
    struct Finger {
        int id = -1;
        Grip grip = Grip::None;
        float lastAngle = 0.0f;  // wheel: pointer angle at the last move, degrees
    };
    Grip buttonAt(glm::vec2 p) const;
    Finger* finger(int id);
    bool held(Grip g) const;

    // Whether the keyboard or the controller is driving: last used, and held off rest.
    bool devicesDrive() const;

    bool shown_ = true;
    int scheme_ = 0;
    float tilt_ = 0.0f;
    float wheelTurn_ = 0.0f;
    glm::vec2 stick_{0.0f};
    std::array<Finger, 10> fingers_{};
};

}  // namespace drive

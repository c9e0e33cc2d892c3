#pragma once
// The car controller on every quad: four raycast wheels with suspension on the
// quad's rigid body, driven by throttle, brake, steering and handbrake inputs. While
// can-control is clear the quad takes no drive input (the opponents wait on the grid
// until the race controller releases them); it still rolls and settles.

#include <array>
#include <glm/glm.hpp>
#include <memory>

#include "drive/quads.h"
#include "engine/component.h"

namespace eng {
class GameObject;
}

namespace drive {

class SkidMarks;

class CarController : public eng::Component {
  public:
    CarController();
    ~CarController() override;

    bool canControl = true;
    QuadSpec model = kQuadSpecs[0];

    // Driver inputs, set every frame by the player's controls or the computer
    // driver: throttle -1..1 (negative reverses), steer -1..1 (positive right),
    // brake 0..1, handbrake locks the rear wheels for a slide.
    float throttle = 0.0f;
    float steer = 0.0f;
    float brake = 0.0f;
    bool handbrake = false;

    // Steering helpers: how strongly the controller keeps the velocity along the
    // heading (linear) and damps yaw (angular); 1 is normal, 0.1 nearly off.
    float linearSteerHelper = 1.0f;
    float angularSteerHelper = 1.0f;

    // Signed speed along the heading, m/s.
    float forwardSpeed() const;
    float speed() const;
    int wheelsOnGround() const;
    // Steering lock at the current speed, degrees (it shrinks as the quad goes faster).
    float steerLock() const;
    // On its side or over (its up leans more than about 70 degrees from the sky).
    bool upsideDown() const;

    // A grounded wheel whose slip is above this lays skid marks.
    static constexpr float kSlideThreshold = 0.5f;

    struct WheelState {
        glm::vec3 contactPoint{0.0f};
        glm::vec3 contactNormal{0.0f, 1.0f, 0.0f};
        bool grounded = false;
        float slip = 0.0f;        // 0 = rolling, 1 = sliding
        float rotation = 0.0f;    // radians, for drawing
        float steer = 0.0f;       // radians
        float suspension = 0.0f;  // current length
    };
    // Front left, front right, rear left, rear right; refreshed every physics step.
    const std::array<WheelState, 4>& wheels() const { return wheels_; }

    // Puts the quad back on its wheels at `position` facing `heading` (recovery).
    // `position` is a point on the ground (a waypoint): the quad is set down just
    // above it, upright and at rest.
    void resetTo(const glm::vec3& position, float headingDegrees);

    // True once the wheels are on the quad's body (the body was found at start).
    bool hasWheels() const { return impl_ != nullptr; }

    void Start() override;
    void OnEnable() override;
    void FixedUpdate() override;
    void OnDisable() override;
    void OnDestroy() override;

    struct Impl;

  private:
    // FixedUpdate's steps, in the order it takes them.
    struct StepState;
    struct DriveInputs;
    void readWheels(const StepState& st);
    DriveInputs driverInputs(const StepState& st) const;
    void turnFrontWheels(const StepState& st, const DriveInputs& in);
    void driveWheels(const StepState& st, const DriveInputs& in);
    void helpVelocities(const StepState& st, const DriveInputs& in, int grounded, float slipSum);
    void pushAntiRoll(const StepState& st);
    void addAirDrag(const StepState& st, int grounded);

    std::unique_ptr<Impl> impl_;
    std::array<WheelState, 4> wheels_{};
};

// Makes `quad` a drivable quad with the given figures: layer Vehicle, a rigid body of their
// mass with a low centre of mass, a box chassis and the car controller. The object's
// origin is where the quad meets the ground at rest, so a quad placed at ground
// height settles in place. Call while building the scene (before the body wakes).
CarController& equipQuad(eng::GameObject& quad, const QuadSpec& model);

}  // namespace drive

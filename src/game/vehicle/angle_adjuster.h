#pragma once
// The ground-alignment stabiliser: once a quad has been airborne (at least
// safeDistance above the ground below it) for initialDelay seconds, it turns the quad
// smoothly towards its heading over the ground's slope, 5 degrees nose-down and with
// no roll, locks the body's rotation and pushes it down. Close to the ground again, or
// with no ground within maxRayLength, the rotation is freed and the delay restarts.

#include <cstdint>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/component.h"
#include "engine/physics.h"

namespace game {

// When AdjustAngle runs.
enum class UpdateMode {
    update = 0,       // every frame (frame time)
    fixedUpdate = 1,  // every physics step (step time)
    lateUpdate = 2,   // every frame, after all per-frame work (frame time)
};

class AngleAdjuster : public eng::Component {
  public:
    // Fields, in declaration order.
    // Child of the quad that builds the target attitude; made at the first run if empty.
    eng::Ref<eng::GameObject> carDirection{this, "carDirection", eng::RefBase::Optional};
    float initialDelay = 1.0f;    // seconds airborne before aligning
    float adjustSpeed = 5.0f;     // interpolation factor per second towards the target
    float safeDistance = 1.5f;    // ground distance from which the quad counts as airborne
    uint32_t detectionLayer = 0;  // layer mask of what counts as ground (scene setting)
    UpdateMode updateMode = UpdateMode::update;
    bool isDebug = false;         // draw the ground rays
    eng::RaycastHit hitInfo;      // the last ground hit
    float forwardAngle = 0.0f;    // degrees: last pitch correction
    float maxRayLength = 100.0f;  // length of the downward ground ray
    float downForce = 500.0f;     // push while aligned: downForce x dt of acceleration per call
    float delayBefore = 0.0f;     // seconds airborne so far
    glm::quat targetRotation{1.0f, 0.0f, 0.0f, 0.0f};  // last target attitude
    // The quad's rigid body (may be absent), found at the first run.
    // The game's own name for the field, leading underscore and capital included.
    // NOLINTNEXTLINE(bugprone-reserved-identifier)
    eng::Ref<eng::RigidBody> _Rigid{this, "_Rigid", eng::RefBase::Optional};

    void Start() override;
    void Update() override;
    void FixedUpdate() override;
    void LateUpdate() override;

    // One adjustment, with the time of the frame or physics step it runs in.
    void AdjustAngle();
};

}  // namespace game

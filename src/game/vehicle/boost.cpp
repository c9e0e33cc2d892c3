/*
 * Works directly on the body and car it is handed and keeps no state between calls, so the caller
 * sets the pace through dt and repeats pull or lerpDrag for a gradual change.
 */
#include "game/vehicle/boost.h"

#include <glm/glm.hpp>

#include "drive/car_controller.h"
#include "engine/math.h"
#include "engine/object.h"
#include "engine/physics.h"
#include "game/vehicle/angle_adjuster.h"

namespace game::boost {

namespace {
constexpr float kPullRate = 3.0f;  // share of the speed gap closed per second
constexpr float kDragTarget = 3.0f;
constexpr float kDragRate = 20.0f;
constexpr float kHelperDefault = 1.0f;
constexpr float kHelperCustom = 0.1f;
}  // namespace

void pull(eng::RigidBody& body, const eng::GameObject& quad, float maxVelocity, float dt) {
    const glm::vec3 v = body.velocity();
    // Written as a negated "less than" so that a NaN speed also returns here.
    if (!(glm::length(v) < maxVelocity)) return;  // at or above top speed: left alone
    const glm::vec3 f = quad.forward();
    // A step of 0.02 s gives 0.06: a standing quad with top speed 50 gains 3 along its forward.
    // The clamp stops a long step from overshooting.
    const float k = eng::mathx::clamp01(dt * kPullRate);
    body.setVelocity(v + (f * maxVelocity - v) * k);
}

void lerpDrag(eng::RigidBody* body, float dt) {
    if (!body) return;
    // With dt 0.02 the factor is 0.4, so a drag of 0 becomes 1.2, then 1.92.
    body->setDrag(eng::mathx::lerp(body->drag(), kDragTarget, dt * kDragRate));
}

void resetVehicle(eng::GameObject& quad, eng::RigidBody* body, drive::CarController* car) {
    if (body) {
        body->setVelocity(glm::vec3(0.0f));
        body->setAngularVelocity(glm::vec3(0.0f));
    }
    if (auto* adjuster = quad.get<AngleAdjuster>()) adjuster->setEnabled(true);
    setHelpers(car, false);
}

void setHelpers(drive::CarController* car, bool custom) {
    if (!car) return;
    const float strength = custom ? kHelperCustom : kHelperDefault;
    car->linearSteerHelper = strength;
    car->angularSteerHelper = strength;
}

}  // namespace game::boost

#include "game/vehicle/angle_adjuster.h"

#include <cmath>

#include "engine/math.h"
#include "engine/object.h"
#include "engine/scene.h"
#include "engine/time.h"

namespace game {

namespace {
const glm::vec3 kWorldUp{0.0f, 1.0f, 0.0f};
const glm::vec3 kWorldDown{0.0f, -1.0f, 0.0f};
const glm::vec3 kRed{1.0f, 0.0f, 0.0f};
const glm::vec3 kGreen{0.0f, 1.0f, 0.0f};
constexpr float kLookAhead = 5.0f;        // the direction object looks this far ahead
constexpr float kNoseDownOffset = 95.0f;  // 90 for level, plus 5 degrees nose-down
constexpr float kRayLift = 0.5f;          // m above the origin the ground ray starts
}  // namespace

void AngleAdjuster::Start() {
    if (!carDirection) {
        eng::GameObject& dir = scene().create("CarDirection", &gameObject());
        dir.setLocalPosition(glm::vec3(0.0f));
        dir.setLocalRotation(glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
        carDirection = dir;
    }
    _Rigid = gameObject().get<eng::RigidBody>();
}

void AngleAdjuster::Update() {
    if (updateMode == UpdateMode::update) AdjustAngle();
}

void AngleAdjuster::FixedUpdate() {
    if (updateMode == UpdateMode::fixedUpdate) AdjustAngle();
}

void AngleAdjuster::LateUpdate() {
    if (updateMode == UpdateMode::lateUpdate) AdjustAngle();
}

void AngleAdjuster::AdjustAngle() {
    if (!carDirection) return;
    eng::GameObject& quad = gameObject();
    eng::GameObject& dir = *carDirection;
    const float dt = time().deltaTime();
    const glm::vec3 pos = quad.position();

    // 1. The direction object takes the quad's heading and pitch, without roll. A
    // quad pointing straight up or down falls back to the direction's current up.
    const glm::vec3 ahead = pos + quad.forward() * kLookAhead;
    const glm::quat heading = eng::mathx::lookRotation(ahead - dir.position(), kWorldUp, dir.up());
    if (!eng::mathx::isFinite(heading)) return;  // a broken transform: write nothing
    dir.setRotation(heading);

    if (isDebug) {
        eng::drawDebugLine(scene(), pos, pos + kWorldDown * maxRayLength, kRed);
        eng::drawDebugLine(scene(), pos, pos + kWorldDown * safeDistance, kGreen);
    }

    // The quad's origin is where its wheels meet the road, so the ray starts a little
    // above it: from the origin itself it can pass under the road and find the land
    // below, and a quad on its wheels would be taken for airborne. Heights are still
    // measured from the origin.
    eng::RaycastHit hit;
    const bool grounded = eng::raycast(scene(), pos + kWorldUp * kRayLift, kWorldDown,
                                       maxRayLength + kRayLift, detectionLayer, &hit);
    if (grounded) hitInfo = hit;
    if (!grounded || glm::length(hit.point - pos) < safeDistance) {
        if (_Rigid) _Rigid->setConstraints(eng::RigidBody::None);
        delayBefore = 0.0f;
        return;
    }

    if (delayBefore >= initialDelay) {
        // Everything is worked out first and written only when all of it is finite.
        const float angle = eng::mathx::angleBetween(dir.forward(), hit.normal) - kNoseDownOffset;
        glm::vec3 euler = dir.eulerAngles();
        euler.x -= angle;
        const glm::quat pitched = eng::mathx::fromEuler(euler);
        const glm::vec3 pitchedForward = pitched * glm::vec3(0.0f, 0.0f, 1.0f);
        const glm::quat target =
            eng::mathx::lookRotation(pitchedForward, kWorldUp, pitched * kWorldUp);
        const glm::quat turned = eng::mathx::nlerp(quad.rotation(), target, dt * adjustSpeed);
        if (std::isfinite(angle) && eng::mathx::isFinite(pitched) && eng::mathx::isFinite(target) &&
            eng::mathx::isFinite(turned)) {
            forwardAngle = angle;
            dir.setRotation(pitched);
            targetRotation = target;
            quad.setRotation(turned);
            if (_Rigid) {
                _Rigid->setConstraints(eng::RigidBody::FreezeRotation);
                _Rigid->addForce(kWorldDown * (downForce * dt), eng::ForceMode::Acceleration);
            }
        }
    }
    delayBefore += dt;
}

}  // namespace game

/*
 * Keeps the camera object behind and above the quad it follows. LateUpdate settles on a target,
 * turns its forward direction into a heading, eases yaw_ towards it and then eases the position
 * towards the point that yaw gives. Start or a change of target sets snap_, which makes the next
 * placement immediate.
 */
#include "drive/chase_camera.h"

#include <cmath>

#include "engine/camera.h"
#include "engine/math.h"
#include "engine/object.h"
#include "engine/scene.h"
#include "engine/time.h"

namespace drive {

namespace {
// Heading in degrees of a direction, flattened onto the ground.
bool headingOf(const glm::vec3& dir, float& degrees) {
    // Pointing almost straight up or down gives no usable heading; degrees is left untouched, so
    // the caller keeps its present yaw.
    if (dir.x * dir.x + dir.z * dir.z < 1e-4f) return false;
    degrees = std::atan2(dir.x, dir.z) * 180.0f / 3.14159265f;
    return true;
}
}  // namespace

eng::Camera* ChaseCamera::camera() const {
    return gameObject().getInChildren<eng::Camera>();
}

void ChaseCamera::Start() {
    snap_ = true;
}

void ChaseCamera::LateUpdate() {
    const float dt = time().deltaTime();
    if (!target || !target->activeInHierarchy()) {
        eng::GameObject* found = scene().findWithTag("Player");
        if (found != target) snap_ = true;
        target = found;
    }
    if (target) {
        // Catches a target assigned from outside, which the search above doesn't notice.
        if (target != followed_) snap_ = true;
        followed_ = target;
        float heading = yaw_;
        headingOf(target->forward(), heading);
        const glm::vec3 focus = target->position();
        if (snap_) {
            yaw_ = heading;
        } else {
            yaw_ = eng::mathx::lerpAngle(yaw_, heading, dt * rotationDamping);
        }
        const float rad = yaw_ * 3.14159265f / 180.0f;
        const glm::vec3 behind(-std::sin(rad), 0.0f, -std::cos(rad));
        const glm::vec3 wanted = focus + behind * distance + glm::vec3(0.0f, height, 0.0f);
        const glm::vec3 now = gameObject().position();
        // The clamp stops a long frame from overshooting: at damping 6, a 0.05 s frame covers 0.3
        // of the remaining way.
        const float k = snap_ ? 1.0f : eng::mathx::clamp01(dt * positionDamping);
        gameObject().setPosition(now + (wanted - now) * k);
        gameObject().lookAt(focus + glm::vec3(0.0f, lookHeight, 0.0f));
        snap_ = false;
    }
    if (eng::Camera* cam = camera())
        cam->fieldOfView = eng::mathx::lerp(cam->fieldOfView, fieldOfView, dt * fovReturn);
}

}  // namespace drive

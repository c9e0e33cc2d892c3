/*
 * Swings the rig round the quad in polar form: distance, bearing and rise are measured once as the
 * turn begins, then blended towards the public settings. While the chase camera is enabled
 * running_ stays false, so its next switch-off measures a fresh start. The quad's position is read
 * anew each frame, so the camera keeps up with it even after the blend ends.
 */
#include "drive/finish_camera.h"

#include <algorithm>
#include <cmath>

#include "drive/chase_camera.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/math.h"
#include "engine/object.h"
#include "engine/scene.h"
#include "engine/time.h"

namespace drive {

namespace {
constexpr float kDegrees = 180.0f / 3.14159265f;

// The clamp keeps the result at 1 once elapsed_ passes duration, which holds the final pose.
float smoothStep(float t) {
    t = eng::mathx::clamp01(t);
    return t * t * (3.0f - 2.0f * t);
}
}  // namespace

void FinishCamera::Start() {
    if (!chase) chase = gameObject().get<ChaseCamera>();
}

void FinishCamera::LateUpdate() {
    if (!chase) return;
    if (chase->enabled()) {
        running_ = false;
        return;
    }
    if (!running_) {
        if (decided && !decided()) return;
        quad_ = chase->target;
        if (!quad_ || !quad_->activeInHierarchy()) quad_ = scene().findWithTag("Player");
        if (!quad_) return;
        // From wherever the chase camera left the rig, so the move starts without a jump.
        const glm::vec3 offset = gameObject().position() - quad_->position();
        startRadius_ = std::max(std::sqrt(offset.x * offset.x + offset.z * offset.z), 0.5f);
        // Measured from +z towards +x, to match sin for x and cos for z below: offset (0, 3, -6)
        // gives 180 degrees.
        startYaw_ = std::atan2(offset.x, offset.z) * kDegrees;
        startRise_ = offset.y;
        startLook_ = chase->currentLookHeight();
        elapsed_ = 0.0f;
        running_ = true;
        log().info("Finish camera: a half turn round " + quad_->name());
    }
    if (!quad_->activeInHierarchy()) return;
    elapsed_ += time().deltaTime();
    const float u = smoothStep(duration > 0.0f ? elapsed_ / duration : 1.0f);
    const float yaw = (startYaw_ + sweep * u) / kDegrees;
    const float across = eng::mathx::lerp(startRadius_, radius, u);
    const float rise = eng::mathx::lerp(startRise_, height, u);
    const glm::vec3 focus = quad_->position();
    gameObject().setPosition(focus +
                             glm::vec3(std::sin(yaw) * across, rise, std::cos(yaw) * across));
    gameObject().lookAt(focus + glm::vec3(0.0f, eng::mathx::lerp(startLook_, lookHeight, u), 0.0f));
}

}  // namespace drive

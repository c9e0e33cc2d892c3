#include "drive/chase_camera.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/camera.h"
#include "engine/engine.h"
#include "engine/input.h"
#include "engine/log.h"
#include "engine/math.h"
#include "engine/object.h"
#include "engine/physics.h"
#include "engine/scene.h"
#include "engine/time.h"

namespace drive {

namespace {

constexpr float kDegrees = 180.0f / 3.14159265f;
// Travel more than this far off the quad's heading is a slide, not the way it goes.
constexpr float kTravelCone = 75.0f;
// The chase views come in at most to this share of their distance on a wide view.
constexpr float kMinZoom = 0.25f;

// Heading in degrees of a direction, flattened onto the ground.
bool headingOf(const glm::vec3& dir, float& degrees) {
    if (dir.x * dir.x + dir.z * dir.z < 1e-4f) return false;
    degrees = std::atan2(dir.x, dir.z) * kDegrees;
    return true;
}

// The signed turn from a to b the short way round, -180..180.
float turnBetween(float a, float b) {
    float d = std::fmod(b - a, 360.0f);
    if (d > 180.0f) d -= 360.0f;
    if (d < -180.0f) d += 360.0f;
    return d;
}

glm::vec3 flat(const glm::vec3& v) {
    return {v.x, 0.0f, v.z};
}

}  // namespace

eng::Camera* ChaseCamera::camera() const {
    return gameObject().getInChildren<eng::Camera>();
}

void ChaseCamera::Start() {
    if (const eng::Desktop* desk = engine().desktop();
        desk && static_cast<std::size_t>(desk->cameraView) < eng::kCameraViewCount)
        view_ = desk->cameraView;
    snap_ = true;
}

void ChaseCamera::setView(eng::CameraView v) {
    view_ = v;
    snap_ = true;
}

void ChaseCamera::cycleView() {
    setView(eng::nextCameraView(view_));
    if (eng::Desktop* desk = engine().desktop()) {
        desk->cameraView = view_;
        desk->keep();
    }
    log().info("Camera view: " + std::string(eng::cameraViewId(view_)));
}

float ChaseCamera::currentLookHeight() const {
    switch (view_) {
        case eng::CameraView::NearChase:
            return nearLookHeight;
        case eng::CameraView::Bumper:
            return target ? (gameObject().position() - target->position()).y : lookHeight;
        default:
            return lookHeight;
    }
}

void ChaseCamera::LateUpdate() {
    const float dt = time().deltaTime();
    // Not while paused: the pause panel has the keys then.
    if (time().timeScale() >= 1.0f && input().getKeyDown(eng::Key::C)) cycleView();
    if (!target || !target->activeInHierarchy()) {
        eng::GameObject* found = scene().findWithTag("Player");
        if (found != target) snap_ = true;
        target = found;
    }
    if (eng::Camera* cam = camera())
        cam->fieldOfView = eng::mathx::lerp(cam->fieldOfView, fieldOfView, dt * fovReturn);
    if (!target) return;
    if (target != followed_) snap_ = true;
    followed_ = target;
    switch (view_) {
        case eng::CameraView::NearChase:
            chase(dt, nearDistance, nearHeight, nearLookHeight);
            break;
        case eng::CameraView::Bumper:
            bumper(dt);
            break;
        default:
            chase(dt, distance, height, lookHeight);
            break;
    }
    lastFocus_ = target->position();
    snap_ = false;
}

void ChaseCamera::chase(float dt, float viewDistance, float viewHeight, float viewLook) {
    const glm::vec3 focus = target->position();
    const glm::vec3 facing = flat(target->forward());

    // The heading to settle behind: where the quad goes while it goes forwards fast
    // enough, else where it points (so reversing or sliding after a spin does not
    // pull the view round in front of it).
    float heading = yaw_;
    headingOf(facing, heading);
    glm::vec3 velocity(0.0f);
    if (const auto* body = target->get<eng::RigidBody>())
        velocity = body->velocity();
    else if (!snap_ && dt > 0.0f)
        velocity = (focus - lastFocus_) / dt;
    const glm::vec3 travel = flat(velocity);
    float travelHeading = 0.0f;
    if (glm::dot(facing, facing) > 1e-4f &&
        glm::dot(travel, glm::normalize(facing)) > followSpeed &&
        eng::mathx::angleBetween(travel, facing) < kTravelCone && headingOf(travel, travelHeading))
        heading = travelHeading;

    if (snap_) {
        yaw_ = heading;
        focusY_ = focus.y;
    } else {
        const float cap = maxYawRate * dt;
        const float turn = turnBetween(yaw_, heading) * eng::mathx::clamp01(dt * rotationDamping);
        yaw_ = std::fmod(yaw_ + std::clamp(turn, -cap, cap), 360.0f);
        focusY_ += (focus.y - focusY_) * eng::mathx::clamp01(dt * heightDamping);
        focusY_ = std::clamp(focusY_, focus.y - maxHeightLag, focus.y + maxHeightLag);
    }

    // A wider view than the camera's own shrinks the picture by this much; coming in
    // by the same factor keeps the quad's size.
    float zoom = 1.0f;
    if (const eng::Camera* cam = camera()) {
        const float wide = std::tan(std::clamp(cam->fieldOfView, 1.0f, 170.0f) * 0.5f / kDegrees);
        const float base = std::tan(std::clamp(fieldOfView, 1.0f, 170.0f) * 0.5f / kDegrees);
        zoom = std::clamp(base / wide, kMinZoom, 1.0f);
    }
    const float across = std::max(viewDistance * zoom, minDistance);
    const float rise = (viewHeight - viewLook) * zoom;

    const float rad = yaw_ / kDegrees;
    const glm::vec3 behind(-std::sin(rad), 0.0f, -std::cos(rad));
    const glm::vec3 look(focus.x, focusY_ + viewLook, focus.z);
    gameObject().setPosition(look + behind * across + glm::vec3(0.0f, rise, 0.0f));
    gameObject().lookAt(look);
}

void ChaseCamera::bumper(float dt) {
    glm::vec3 nose(0.0f, 1.0f, 1.0f);
    if (const auto* box = target->get<eng::BoxCollider>())
        nose = box->center +
               glm::vec3(0.0f, 0.5f * box->size.y + bumperRise, 0.5f * box->size.z - bumperBack);
    const glm::vec3 at = target->transformPoint(nose);
    const glm::vec3 ahead = target->forward();
    if (snap_ || !eng::mathx::isFinite(aim_))
        aim_ = ahead;
    else
        aim_ = aim_ + (ahead - aim_) * eng::mathx::clamp01(dt * bumperTurnRate);
    if (glm::dot(aim_, aim_) < 1e-6f) aim_ = ahead;
    aim_ = glm::normalize(aim_);
    gameObject().setPosition(at);
    gameObject().lookAt(at + aim_);
}

}  // namespace drive

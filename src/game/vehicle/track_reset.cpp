#include "game/vehicle/track_reset.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "drive/ai_car_controller.h"
#include "drive/car_controller.h"
#include "drive/waypoints.h"
#include "engine/input.h"
#include "engine/log.h"
#include "engine/object.h"
#include "engine/physics.h"
#include "engine/scene.h"
#include "engine/time.h"
#include "game/opponents/dravik_ai.h"

namespace game {

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kStepBack = 3.0f;       // m between the spots tried, walking back
// Steps 0 to 80 of 3 m each reach at most 240 m back along the line.
constexpr int kMostSteps = 80;          // how far back it looks before taking the grid
constexpr float kQuadClearance = 2.5f;  // m kept between the quad's centre and a volume
constexpr float kPassMargin = 2.0f;     // m beyond the tracker's pass radius

glm::vec3 flat(const glm::vec3& v) {
    return {v.x, 0.0f, v.z};
}

// Degrees of yaw with 0 along +z and 90 along +x. A direction less than a millimetre long on the
// ground plane has no usable heading, so the fallback is returned.
float headingOf(const glm::vec3& d, float fallback) {
    const glm::vec3 f = flat(d);
    if (glm::dot(f, f) < 1e-6f) return fallback;
    return std::atan2(f.x, f.z) * 180.0f / kPi;
}

// A point inside (or within `margin` of) the collider's volume.
template <class C>
bool near(const C& c, const glm::vec3& p, float margin);

// Tested in the collider's own space, so a rotated box needs no special case. A box 4 wide with
// margin 2.5 counts points up to 4.5 from its centre on that axis.
template <>
bool near(const eng::BoxCollider& c, const glm::vec3& p, float margin) {
    const glm::vec3 local = c.gameObject().inverseTransformPoint(p) - c.center;
    const glm::vec3 half = c.size * 0.5f + glm::vec3(margin);
    return std::fabs(local.x) <= half.x && std::fabs(local.y) <= half.y &&
           std::fabs(local.z) <= half.z;
}

template <>
bool near(const eng::SphereCollider& c, const glm::vec3& p, float margin) {
    const glm::vec3 local = c.gameObject().inverseTransformPoint(p) - c.center;
    return glm::length(local) <= c.radius + margin;
}

// Volumes a reset must not land in: triggers (checkpoints, the finish, pickups) and
// the obstacles on the road.
bool counts(const eng::Collider& c) {
    return c.isTrigger || c.gameObject().layer == eng::layers::Obstacle;
}

std::string place(const glm::vec3& p) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "(%.0f, %.0f, %.0f)", static_cast<double>(p.x),
                  static_cast<double>(p.y), static_cast<double>(p.z));
    return buf;
}

}  // namespace

std::string_view resetReasonName(TrackReset::Reason why) {
    switch (why) {
        case TrackReset::Reason::Fell:
            return "fell off the world";
        case TrackReset::Reason::UpsideDown:
            return "upside down";
        case TrackReset::Reason::Stuck:
            return "stuck";
        case TrackReset::Reason::Asked:
            return "asked for";
    }
    return "";
}

void TrackReset::Start() {
    car_ = gameObject().get<drive::CarController>();
    ai_ = gameObject().get<drive::AICarController>();
    tracker_ = gameObject().get<Dravik_AI>();
    if (ai_) ai_->resetsItself = false;
    // The spawners have put the quad on its grid spot by now.
    gridSpot_ = gameObject().position();
    // Stored once, as the heading for a return to the grid and the fallback when a facing is too
    // short.
    gridHeading_ = headingOf(gameObject().forward(), 0.0f);
    clearTimers(gridSpot_);
}

// Besides finding the waypoints, the first call that sees any stores the lowest waypoint height,
// from which falling is measured.
drive::WaypointContainer* TrackReset::line() {
    drive::WaypointContainer* wp = tracker_ ? tracker_->waypointsContainer.get() : nullptr;
    if (!wp) wp = scene().findObjectOfType<drive::WaypointContainer>();
    if (wp && !floorKnown_ && wp->count() > 0) {
        floorY_ = wp->position(0).y;
        for (int i = 1; i < wp->count(); ++i) floorY_ = std::min(floorY_, wp->position(i).y);
        floorKnown_ = true;
    }
    return wp;
}

void TrackReset::clearTimers(const glm::vec3& at) {
    upsideDown_ = 0.0f;
    still_ = 0.0f;
    stalledAt_ = at;
}

void TrackReset::Update() {
    // The key press is seen per frame but acted on in a physics step, so asked_ holds it until the
    // next one.
    if (gameObject().tag == "Player" && input().getKeyDown(eng::Key::R)) asked_ = true;
}

void TrackReset::FixedUpdate() {
    if (!car_) return;
    const glm::vec3 pos = gameObject().position();
    // Waiting for the release (or the race is not on): nothing to judge.
    if (!car_->canControl) {
        clearTimers(pos);
        asked_ = false;
        return;
    }
    const float dt = time().deltaTime();
    line();
    if (hasLast_ && glm::length(flat(pos - lastLanding_)) >= kSameSpot) movedSinceLast_ = true;
    if (asked_) {
        resetNow(Reason::Asked);
        return;
    }
    if (floorKnown_ && pos.y < floorY_ - kFallDepth) {
        resetNow(Reason::Fell);
        return;
    }
    upsideDown_ = car_->upsideDown() ? upsideDown_ + dt : 0.0f;
    if (upsideDown_ >= kUpsideDownFor) {
        resetNow(Reason::UpsideDown);
        return;
    }
    // The player's quad is stuck only while someone tries to drive it; a rival's
    // driver always does.
    const bool judged = gameObject().tag != "Player" || tryingToDrive();
    if (!judged || glm::length(pos - stalledAt_) >= kStuckDistance) {
        stalledAt_ = pos;
        still_ = 0.0f;
    } else {
        still_ += dt;
    }
    const bool onGrid = glm::length(flat(pos - gridSpot_)) < kGridRadius;
    if (still_ >= kStuckFor && !onGrid) resetNow(Reason::Stuck);
}

bool TrackReset::tryingToDrive() const {
    return std::fabs(car_->throttle) > kTryingInput || car_->brake > kTryingInput;
}

bool TrackReset::clearAt(const glm::vec3& at) const {
    for (const auto* box : scene().findObjectsOfType<eng::BoxCollider>())
        if (counts(*box) && near(*box, at, kQuadClearance)) return false;
    for (const auto* ball : scene().findObjectsOfType<eng::SphereCollider>())
        if (counts(*ball) && near(*ball, at, kQuadClearance)) return false;
    return true;
}

void TrackReset::target(glm::vec3& at, float& heading, int& nextWaypoint, const glm::vec3* avoid) {
    at = gridSpot_;
    heading = gridHeading_;
    nextWaypoint = 0;
    drive::WaypointContainer* wp = line();
    if (!wp || wp->count() == 0 || !tracker_ || tracker_->totalWaypointPassed <= 0) return;

    // The line driven so far, walked backwards from the last waypoint passed; on the
    // first lap the grid spot ends it, so a reset never goes behind the start.
    const int n = wp->count();
    const int next = ((tracker_->currentWaypoint % n) + n) % n;
    const int last = (next + n - 1) % n;
    const glm::vec3 ahead = wp->position(next);
    const float keepOff = static_cast<float>(tracker_->nextWaypointPassRadius) + kPassMargin;
    std::vector<glm::vec3> path{wp->position(last)};
    bool endsOnGrid = false;
    for (int k = 1; k < n; ++k) {
        if (tracker_->lap == 0 && last - k < 0) {
            path.push_back(gridSpot_);
            endsOnGrid = true;
            break;
        }
        path.push_back(wp->position(last - k));
    }

    std::size_t seg = 0;
    float along = 0.0f;  // metres along segment `seg`
    for (int step = 0; step <= kMostSteps; ++step) {
        glm::vec3 spot = path[seg];
        if (seg + 1 < path.size()) {
            const glm::vec3 d = path[seg + 1] - path[seg];
            const float len = glm::length(d);
            if (len > 1e-4f) spot += d * (along / len);
        }
        const glm::vec3 facing =
            step == 0 || seg + 1 >= path.size() ? ahead - spot : path[seg] - path[seg + 1];
        const bool again = avoid && glm::length(flat(spot - *avoid)) < kSameSpot;
        if (!again && glm::length(flat(spot - ahead)) >= keepOff && clearAt(spot)) {
            at = spot;
            heading = headingOf(facing, gridHeading_);
            nextWaypoint = step == 0 ? next : (last - static_cast<int>(seg) + n) % n;
            return;
        }
        along += kStepBack;
        while (seg + 1 < path.size() && along >= glm::length(path[seg + 1] - path[seg])) {
            along -= glm::length(path[seg + 1] - path[seg]);
            ++seg;
        }
        if (seg + 1 >= path.size() && endsOnGrid) return;  // back at the grid spot
        if (seg + 1 >= path.size()) break;
    }
}

bool TrackReset::resetNow(Reason why) {
    asked_ = false;
    if (!car_) return false;
    const glm::vec3 from = gameObject().position();
    // The same trouble again: look past the spot the last reset used.
    const bool repeat = hasLast_ && why == lastReason_;
    glm::vec3 at;
    float heading = 0.0f;
    int next = 0;
    target(at, heading, next, repeat ? &lastLanding_ : nullptr);
    // No other spot (only the grid is left) and the quad has not got away from the
    // last one: putting it there again would not help. A quad that fell or lies over
    // still goes back, so it is never left out of the race.
    const bool sameSpot =
        repeat && !movedSinceLast_ && glm::length(flat(at - lastLanding_)) < kSameSpot;
    if (sameSpot && (why == Reason::Stuck || why == Reason::Asked)) {
        clearTimers(from);
        ++refused_;
        log().info(gameObject().name() + " not put back on the track (" +
                   std::string(resetReasonName(why)) + "): it would land where it did last time");
        return false;
    }
    // Onto the road under the spot, when there is one.
    eng::RaycastHit hit;
    if (eng::raycast(scene(), at + glm::vec3(0.0f, 3.0f, 0.0f), {0.0f, -1.0f, 0.0f}, 8.0f,
                     eng::layers::bit(eng::layers::Ground), &hit))
        at.y = hit.point.y;
    car_->resetTo(at + glm::vec3(0.0f, kLift, 0.0f), heading);
    if (ai_) ai_->resumeAt(next);
    clearTimers(gameObject().position());
    ++resets_;
    hasLast_ = true;
    lastLanding_ = at;
    lastReason_ = why;
    movedSinceLast_ = false;
    const glm::vec3 was = gameObject().position();
    log().info(gameObject().name() + " put back on the track (" +
               std::string(resetReasonName(why)) + ") from " + place(from) + " to " + place(was) +
               ", heading for waypoint " + std::to_string(next));
    return true;
}

}  // namespace game

#include "drive/ai_car_controller.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "drive/car_controller.h"
#include "drive/waypoints.h"
#include "engine/log.h"
#include "engine/object.h"
#include "engine/physics.h"
#include "engine/scene.h"
#include "engine/time.h"

namespace drive {

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kProgressDistance = 5.0f;  // m the quad must get from where it stalled
constexpr float kPassedWithin = 30.0f;     // a waypoint counts as passed only this close
constexpr float kAimPerSpeed = 0.6f;       // s: the aim reaches this much further per m/s
constexpr float kCornerGrip = 0.65f;       // share of the tyres' grip the driver uses
constexpr float kBrakeDecel = 7.0f;        // m/s^2 the driver plans to brake at
constexpr float kMinCornerSpeed = 5.0f;
constexpr float kPassLook = 25.0f;   // m ahead the driver watches for quads
constexpr float kOffsetRate = 3.0f;  // m/s it moves across the line
constexpr float kFellBelow = 30.0f;  // m below its waypoint: it has left the track
constexpr float kSwerveStep = 0.5f;  // m between the offsets tried round an obstacle
constexpr float kSwerveRate = 4.5f;  // m/s it moves across the line for an obstacle
constexpr float kBeyondAim = 12.0f;  // m past the aim the path is also checked to
constexpr float kMostLead = 2.0f;    // s at most that a slower quad's way is looked ahead

glm::vec3 flat(const glm::vec3& v) {
    return {v.x, 0.0f, v.z};
}

float headingDegrees(const glm::vec3& d) {
    return std::atan2(d.x, d.z) * 180.0f / kPi;
}

// Right of a flat direction (x right, z forward).
glm::vec3 rightOf(const glm::vec3& d) {
    return {d.z, 0.0f, -d.x};
}

glm::vec3 unitOr(const glm::vec3& v, const glm::vec3& fallback) {
    const float len = glm::length(v);
    return len > 1e-4f ? v / len : fallback;
}

int wrapIndex(int i, int n) {
    if (n <= 0) return 0;                              // no waypoints: nothing to wrap round
    return (i >= 0 && i < n) ? i : ((i % n) + n) % n;  // no division inside the loop
}

// Horizontal distance from p to the segment a..b.
float segmentDistance(const glm::vec3& p, const glm::vec3& a, const glm::vec3& b) {
    const glm::vec3 ab = flat(b - a), ap = flat(p - a);
    const float len2 = glm::dot(ab, ab);
    const float t = len2 > 1e-6f ? std::clamp(glm::dot(ap, ab) / len2, 0.0f, 1.0f) : 0.0f;
    return glm::length(ap - ab * t);
}

// How far an obstacle reaches from its centre, horizontally.
}  // namespace

float AICarController::radiusOf(Shape& s) {
    const std::size_t n = s.object->components().size();
    if (n != s.components) {
        s.components = n;
        s.ball = s.object->get<eng::SphereCollider>();
        s.box = s.ball ? nullptr : s.object->get<eng::BoxCollider>();
    }
    if (s.ball) return s.ball->radius;
    if (s.box) return 0.5f * std::hypot(s.box->size.x, s.box->size.z);
    return 0.5f;
}

AICarController::Shape& AICarController::quadShape(const eng::GameObject& quad) {
    for (Shape& s : quadShapes_)
        if (s.object == &quad) return s;
    Shape s;
    s.object = &quad;
    quadShapes_.push_back(s);
    return quadShapes_.back();
}

AICarController::AICarController() {
    handler("lowerNitro", [this] { lowerNitro(); });
}

void AICarController::Start() {
    car_ = gameObject().get<CarController>();
    if (!car_)
        log().error("AICarController on \"" + gameObject().path() +
                    "\" has no car controller to drive.");
    if (!waypoints) waypoints = scene().findObjectOfType<WaypointContainer>();
    lastProgressPoint_ = gameObject().position();
}

void AICarController::holdInputs() {
    if (!car_) return;
    car_->throttle = 0.0f;
    car_->steer = 0.0f;
    car_->brake = 0.0f;
    car_->handbrake = false;
}

void AICarController::OnDisable() {
    holdInputs();
}

void AICarController::advance(const WaypointContainer& wp, const glm::vec3& pos) {
    const int n = wp.count();
    for (int guard = 0; guard < n; ++guard) {
        const glm::vec3 target = wp.position(currentWaypoint);
        const glm::vec3 from = wp.position(currentWaypoint - 1);
        const float dist = glm::length(flat(target - pos));
        const glm::vec3 dir = flat(target - from);
        const bool passed = n > 1 && dist < kPassedWithin && glm::dot(dir, dir) > 1e-6f &&
                            glm::dot(flat(pos - target), dir) > 0.0f;
        if (dist >= kReachDistance && !passed) return;
        currentWaypoint = wrapIndex(currentWaypoint + 1, n);
    }
}

glm::vec3 AICarController::pointAlong(const WaypointContainer& wp, const glm::vec3& pos,
                                      float ahead, glm::vec3* lineDir) const {
    const int n = wp.count();
    const glm::vec3 a = wp.position(currentWaypoint - 1);
    const glm::vec3 b = wp.position(currentWaypoint);
    const glm::vec3 seg = b - a;
    const float len2 = glm::dot(seg, seg);
    const float t = len2 > 1e-6f ? std::clamp(glm::dot(pos - a, seg) / len2, 0.0f, 1.0f) : 1.0f;
    *lineDir = unitOr(flat(seg), unitOr(flat(b - pos), gameObject().forward()));
    glm::vec3 at = a + seg * t;
    float left = ahead;
    for (int k = 0; k < n; ++k) {
        const glm::vec3 next = wp.position(currentWaypoint + k);
        const float d = glm::length(next - at);
        if (d >= left && d > 1e-4f) return at + (next - at) * (left / d);
        left -= d;
        at = next;
    }
    return at;
}

float AICarController::safeSpeed(const WaypointContainer& wp, const glm::vec3& pos) const {
    const float top = car_->model.topSpeed * skill;
    const float grip = car_->model.grip * 9.81f * kCornerGrip / std::max(cornerCaution, 0.1f);
    const float speedNow = car_->speed();
    const float horizon = 60.0f + speedNow * speedNow / (2.0f * kBrakeDecel);
    float best = top;
    float dist = glm::length(flat(wp.position(currentWaypoint) - pos));
    const int n = wp.count();
    for (int k = 0; k < n && dist < horizon; ++k) {
        const int j = currentWaypoint + k;
        const glm::vec3 in = flat(wp.position(j) - wp.position(j - 1));
        const glm::vec3 out = flat(wp.position(j + 1) - wp.position(j));
        const float lin = glm::length(in), lout = glm::length(out);
        if (lin > 1e-3f && lout > 1e-3f) {
            const float c = std::clamp(glm::dot(in, out) / (lin * lout), -1.0f, 1.0f);
            const float turn = std::acos(c);
            if (turn > 0.03f) {
                const float radius = 0.5f * (lin + lout) / turn;
                const float corner = std::max(std::sqrt(grip * radius), kMinCornerSpeed);
                best = std::min(best, std::sqrt(corner * corner + 2.0f * kBrakeDecel * dist));
            }
        }
        dist += lout;
    }
    return best;
}

float AICarController::passingOffset(const glm::vec3& pos, const glm::vec3& lineDir) const {
    const glm::vec3 side = rightOf(lineDir);
    const float mySpeed = car_->speed();
    float nearest = std::max(kPassLook, mySpeed * 2.0f);
    float want = 0.0f;
    scene().forEachObjectOfType<CarController>([&](const CarController& other) {
        if (&other == car_) return;
        const glm::vec3 rel = flat(other.gameObject().position() - pos);
        const float along = glm::dot(rel, lineDir);
        const float lateral = glm::dot(rel, side);
        if (along <= -2.0f || along >= nearest) return;
        // In the way: on the line, or where this quad is heading now.
        if (std::fabs(lateral) > 2.4f && std::fabs(lateral - offset_) > 2.4f) return;
        // Only quads that hold it up matter: slower ones, or any right in front.
        if (other.speed() > mySpeed + 1.0f && along > 6.0f) return;
        nearest = along;
        // Keep to the side already taken, unless that is where the other quad is.
        float dir =
            offset_ > 0.3f ? 1.0f : (offset_ < -0.3f ? -1.0f : (lateral >= 0.0f ? -1.0f : 1.0f));
        if (std::fabs(lateral - dir * kPassOffset) < 1.6f) dir = -dir;
        want = dir * kPassOffset;
    });
    return want;
}

float AICarController::obstacleOffset(const glm::vec3& pos, const glm::vec3& aim,
                                      const glm::vec3& beyond, const glm::vec3& side, float want) {
    const auto& objects = scene().objects();
    const std::size_t obstaclesBefore = obstacles_.size();
    for (; objectsSeen_ < objects.size(); ++objectsSeen_)
        if (objects[objectsSeen_]->layer == eng::layers::Obstacle) {
            Shape shape;
            shape.object = objects[objectsSeen_].get();
            obstacles_.push_back(shape);
        }
    if (obstacles_.size() != obstaclesBefore || ahead_.capacity() == 0) {
        // Room for every obstacle and every other quad ahead at once, and for the shape of
        // every quad, so neither list is grown in the middle of a race.
        std::size_t quads = 0;
        scene().forEachObjectOfType<CarController>([&quads](const CarController&) { ++quads; });
        ahead_.reserve(obstacles_.size() + quads);
        quadShapes_.reserve(quads);
    }
    ahead_.clear();
    const glm::vec3 fwd = unitOr(flat(aim - pos), side);
    const float look = std::max(kObstacleLook, car_->speed() * 1.5f);
    for (Shape& shape : obstacles_) {
        const eng::GameObject* o = shape.object;
        if (!o->activeInHierarchy()) continue;
        const glm::vec3 at = o->position();
        const glm::vec3 rel = flat(at - pos);
        const float along = glm::dot(rel, fwd);
        if (along < -1.0f || along > look) continue;
        ahead_.push_back({at, radiusOf(shape) + kObstacleClearance});
    }
    // Quads that hold this one up: standing, slower, or right in front. A moving one is
    // taken where it will be when this quad has closed the gap.
    const float mySpeed = std::max(car_->forwardSpeed(), 0.0f);
    scene().forEachObjectOfType<CarController>([&](const CarController& other) {
        if (&other == car_ || !other.gameObject().activeInHierarchy()) return;
        const eng::GameObject& q = other.gameObject();
        const glm::vec3 at = q.position();
        const float along = glm::dot(flat(at - pos), fwd);
        if (along < -1.0f || along > look) return;
        const auto* body = q.get<eng::RigidBody>();
        const glm::vec3 vel = body ? flat(body->velocity()) : glm::vec3(0.0f);
        const float theirs = glm::dot(vel, fwd);
        const float closing = mySpeed - theirs;
        if (closing < 0.5f && along > 6.0f) return;  // not holding this one up
        const float lead = closing > 0.5f ? std::min(along / closing, kMostLead) : 0.0f;
        ahead_.push_back(
            {at + vel * lead, radiusOf(quadShape(q)) + kObstacleClearance, true, theirs, along});
    });
    if (ahead_.empty()) return want;
    // How close the path with offset `off` comes to an obstacle, less its reach.
    auto room = [&](float off) {
        const glm::vec3 a = aim + side * off, b = beyond + side * off;
        float worst = 1e9f;
        for (const NearObstacle& n : ahead_)
            worst = std::min(
                worst,
                std::min(segmentDistance(n.at, pos, a), segmentDistance(n.at, a, b)) - n.reach);
        return worst;
    };
    if (room(want) >= 0.0f) return want;
    // The nearest clear offset, on the side already taken when that one is as near.
    const float lean = offset_ >= 0.0f ? 1.0f : -1.0f;
    float best = want, bestRoom = room(want);
    for (float d = kSwerveStep; d <= 2.0f * kMaxSwerve; d += kSwerveStep) {
        for (float dir : {lean, -lean}) {
            const float off = want + dir * d;
            if (std::fabs(off) > kMaxSwerve) continue;
            const float r = room(off);
            if (r >= 0.0f) return off;
            if (r > bestRoom) {
                bestRoom = r;
                best = off;
            }
        }
    }
    return best;  // nothing clear: the path with the most room
}

float AICarController::followingSpeed(const glm::vec3& pos, const glm::vec3& aim) const {
    float most = 1e9f;
    for (const NearObstacle& n : ahead_) {
        if (!n.quad) continue;
        // The path still runs into it (a little slack: the edge of the clearance is
        // a near miss, not a hit).
        if (segmentDistance(n.at, pos, aim) >= n.reach - 0.6f) continue;
        const float room = std::max(n.along - kFollowGap, 0.0f);
        most = std::min(most, std::max(n.speed, 0.0f) + std::sqrt(2.0f * kBrakeDecel * room));
    }
    return most;
}

void AICarController::recover(const WaypointContainer& wp) {
    const glm::vec3 pos = gameObject().position();
    const int n = wp.count();
    int best = 0;
    float bestDist = 0.0f;
    for (int i = 0; i < n; ++i) {
        const float d = glm::distance(wp.position(i), pos);
        if (i == 0 || d < bestDist) {
            best = i;
            bestDist = d;
        }
    }
    const glm::vec3 at = wp.position(best);
    const glm::vec3 dir = flat(wp.position(best + 1) - at);
    const float heading =
        glm::dot(dir, dir) > 1e-6f ? headingDegrees(dir) : headingDegrees(gameObject().forward());
    car_->resetTo(at, heading);
    resumeAt(wrapIndex(best + 1, n));
    ++resets_;
}

void AICarController::resumeAt(int waypoint) {
    currentWaypoint = waypoint;
    stuckTime_ = flippedTime_ = reverseTime_ = 0.0f;
    reversed_ = false;
    offset_ = 0.0f;
    lastProgressPoint_ = gameObject().position();
    holdInputs();
}

void AICarController::FixedUpdate() {
    if (!car_) return;
    const glm::vec3 pos = gameObject().position();
    WaypointContainer* wp = waypoints.get();
    if (!car_->canControl || !wp || wp->count() == 0) {
        holdInputs();
        stuckTime_ = flippedTime_ = reverseTime_ = 0.0f;
        reversed_ = false;
        lastProgressPoint_ = pos;
        return;
    }
    const float dt = time().deltaTime();
    const int n = wp->count();
    currentWaypoint = wrapIndex(currentWaypoint, n);
    advance(*wp, pos);

    // Recovery: flipped, fallen off, or stuck against something.
    flippedTime_ = car_->upsideDown() ? flippedTime_ + dt : 0.0f;
    if (resetsItself &&
        (flippedTime_ >= kFlippedFor || pos.y < wp->position(currentWaypoint).y - kFellBelow)) {
        recover(*wp);
        return;
    }
    const float speed = car_->speed();
    if (glm::distance(pos, lastProgressPoint_) >= kProgressDistance) {
        lastProgressPoint_ = pos;
        stuckTime_ = 0.0f;
        reversed_ = false;
    } else if (speed < kStuckSpeed || stuckTime_ > 0.0f) {
        stuckTime_ += dt;
    }
    if (resetsItself && stuckTime_ >= kResetAfter) {
        recover(*wp);
        return;
    }
    if (stuckTime_ >= kReverseAfter && !reversed_) {
        reversed_ = true;
        reverseTime_ = kReverseFor;
        reverseSteer_ = lastSteer_ > 0.0f ? -1.0f : 1.0f;
    }
    if (reverseTime_ > 0.0f) {
        reverseTime_ -= dt;
        car_->throttle = -1.0f;
        car_->brake = 0.0f;
        car_->steer = reverseSteer_;
        car_->handbrake = false;
        return;
    }

    // Where to aim: a point ahead on the line, shifted to pass a quad in the way.
    // Then shifted again, if need be, to pass an obstacle on the path.
    glm::vec3 lineDir, beyondDir;
    const float reach = lookAhead + speed * kAimPerSpeed;
    glm::vec3 target = pointAlong(*wp, pos, reach, &lineDir);
    const glm::vec3 side = rightOf(lineDir);
    const float passWant = passingOffset(pos, lineDir);
    const float wantOffset = obstacleOffset(
        pos, target, pointAlong(*wp, pos, reach + kBeyondAim, &beyondDir), side, passWant);
    const float rate = wantOffset != passWant ? kSwerveRate : kOffsetRate;
    offset_ += std::clamp(wantOffset - offset_, -rate * dt, rate * dt);
    target += side * offset_;
    aim_ = target;

    // Steering: proportional to the angle to the aim, damped by how fast it changes.
    const glm::vec3 fwd = flat(gameObject().forward());
    const glm::vec3 to = flat(target - pos);
    float angle = 0.0f;
    if (glm::dot(fwd, fwd) > 1e-6f && glm::dot(to, to) > 1e-6f) {
        angle = headingDegrees(to) - headingDegrees(fwd);
        while (angle > 180.0f) angle -= 360.0f;
        while (angle < -180.0f) angle += 360.0f;
    }
    // Against the lock the quad has at this speed, so it steers as firmly when fast.
    const float lock = std::max(car_->steerLock(), 2.0f);
    const float turnRate = dt > 0.0f ? (angle - lastAngle_) / dt : 0.0f;
    lastAngle_ = angle;
    float steerCmd = std::clamp((angle + 0.08f * turnRate) / (0.8f * lock), -1.0f, 1.0f);
    if (car_->wheelsOnGround() == 0) steerCmd *= 0.2f;  // land straight
    lastSteer_ = steerCmd;

    // Speed: what the corners ahead allow, less when the aim is far off the nose, and
    // no faster than a quad it cannot get round yet.
    float want = safeSpeed(*wp, pos);
    followSpeed_ = followingSpeed(pos, target);
    want = std::min(want, followSpeed_);
    const float off = std::fabs(angle);
    if (off > 45.0f) want = std::min(want, std::max(kMinCornerSpeed, 22.0f - 0.15f * off));
    const float v = car_->forwardSpeed();
    const float error = want - v;
    float thr = 0.0f, brk = 0.0f;
    if (error > 0.0f)
        thr = std::clamp(0.35f + 0.4f * error, 0.0f, 1.0f);
    else if (error > -1.5f)
        thr = std::clamp(0.35f + 0.3f * error, 0.0f, 1.0f);
    else
        brk = std::clamp(-0.25f * error, 0.2f, 1.0f);
    if (followSpeed_ < 0.5f) {  // a quad it cannot pass, right in front: wait
        thr = 0.0f;
        brk = 1.0f;
    }
    car_->throttle = thr;
    car_->brake = brk;
    car_->steer = steerCmd;
    car_->handbrake = false;
}

void AICarController::OnTriggerEnter(eng::GameObject& other) {
    if (!reactsToPickups) return;
    float lowerAfter = 0.0f;
    if (other.tag == "coin") {
        if (other.activeInHierarchy()) other.setActive(false);  // nobody is paid for it
        return;
    }
    if (other.tag == "nos")
        lowerAfter = 1.5f;
    else if (other.tag == "nosyellow")
        lowerAfter = 3.0f;
    else
        return;
    if (!other.activeInHierarchy()) return;  // already taken
    other.setActive(false);
    raiseNitro();
    Invoke("lowerNitro", lowerAfter);
}

}  // namespace drive

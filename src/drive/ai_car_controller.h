#pragma once
// The computer driver: drives the car controller on its quad along a waypoint
// container from a starting index, only while can-control is set. It keeps speed
// for the corners, leaves room to overtake, steers round obstacles on its line, and
// recovers when stuck or flipped.
// Opponents carry a nitro flag that their own pickups raise; the same driver can
// drive the player's quad (the autopilot), then without pickup reactions.

#include <cstddef>
#include <glm/glm.hpp>
#include <vector>

#include "engine/component.h"

namespace eng {
class BoxCollider;
class SphereCollider;
}  // namespace eng

namespace drive {

class CarController;
class WaypointContainer;

class AICarController : public eng::Component {
  public:
    AICarController();

    // The container to follow; found by a scene search when the driver starts if
    // not set.
    eng::Ref<WaypointContainer> waypoints{this, "waypoints", eng::RefBase::Optional};
    // The waypoint being driven to: the driver's own progress index along the line
    // (not the race's standings). It moves on once the quad is within
    // kReachDistance of it or has gone past it.
    int currentWaypoint = 0;
    // How far ahead along the line the driver aims, in metres at a standstill; the
    // aim reaches further with speed.
    float lookAhead = 14.0f;
    float cornerCaution = 1.0f;   // 1 normal, higher brakes earlier
    float skill = 1.0f;           // 0.8..1.1: top-speed share the driver dares
    bool reactsToPickups = true;  // false when driving the player's quad
    // False when something else on the quad puts it back on the track (the race's
    // out-of-bounds reset): the driver then only backs off when stuck and leaves
    // the resets to it.
    bool resetsItself = true;

    // The nitro flag: raised by "nos" / "nosyellow" pickups, lowered by a delayed
    // call of its own 1.5 s / 3 s later (each pickup schedules its own lowering).
    bool nitro = false;
    void raiseNitro() { nitro = true; }
    void lowerNitro() { nitro = false; }

    static constexpr float kReachDistance = 12.0f;
    // Recovery: below kStuckSpeed for kReverseAfter seconds it backs off for
    // kReverseFor seconds, steering the other way; still stuck kResetAfter seconds
    // after it stopped, or on its side / upside down for kFlippedFor seconds, it is
    // put back on the nearest waypoint facing the next one.
    static constexpr float kStuckSpeed = 1.0f;
    static constexpr float kReverseAfter = 2.0f;
    static constexpr float kReverseFor = 1.2f;
    static constexpr float kResetAfter = 5.0f;
    static constexpr float kFlippedFor = 2.0f;
    // Sideways offset from the line while passing a slower quad, metres.
    static constexpr float kPassOffset = 2.6f;
    // Obstacles (active objects on the obstacle layer) within kObstacleLook metres
    // (more at speed) on the path to the aim point are passed on the free side, up to
    // kMaxSwerve metres either side of the line, keeping kObstacleClearance between
    // the quad's centre and the obstacle's edge.
    static constexpr float kObstacleLook = 32.0f;
    static constexpr float kMaxSwerve = 5.0f;
    static constexpr float kObstacleClearance = 1.6f;
    // Other quads ahead that hold it up (standing, or slower than this one) are passed
    // the same way, where they will be when this quad gets there; while its path still
    // runs into one it slows to keep kFollowGap metres behind it.
    static constexpr float kFollowGap = 4.0f;

    // The point the driver is steering at (for debugging and tests).
    glm::vec3 aimPoint() const { return aim_; }
    float passOffset() const { return offset_; }
    // The speed it allowed itself in the last step for a quad it could not pass yet
    // (or a very large number when nothing held it up).
    float followSpeed() const { return followSpeed_; }
    // After the quad was put back on the track from outside: drive on to waypoint
    // `waypoint`, with the recovery timers cleared.
    void resumeAt(int waypoint);
    int resets() const { return resets_; }

    void Start() override;
    void FixedUpdate() override;
    void OnDisable() override;
    void OnTriggerEnter(eng::GameObject& other) override;

  private:
    void advance(const WaypointContainer& wp, const glm::vec3& pos);
    glm::vec3 pointAlong(const WaypointContainer& wp, const glm::vec3& pos, float ahead,
                         glm::vec3* lineDir) const;
    float safeSpeed(const WaypointContainer& wp, const glm::vec3& pos) const;
    float passingOffset(const glm::vec3& pos, const glm::vec3& lineDir) const;
    // The offset nearest `want` (keeping to the side already taken) whose path from
    // `pos` past `aim` and `beyond` (both on the line) misses every obstacle ahead.
    float obstacleOffset(const glm::vec3& pos, const glm::vec3& aim, const glm::vec3& beyond,
                         const glm::vec3& side, float want);
    // The most this quad may go while its path from `pos` to `aim` runs into a quad
    // ahead that it has not got round yet.
    float followingSpeed(const glm::vec3& pos, const glm::vec3& aim) const;
    void recover(const WaypointContainer& wp);
    void holdInputs();

    CarController* car_ = nullptr;
    float stuckTime_ = 0.0f;
    float flippedTime_ = 0.0f;
    float reverseTime_ = 0.0f;
    glm::vec3 lastProgressPoint_{0.0f};
    bool reversed_ = false;  // backed off once in this stuck spell
    float reverseSteer_ = 0.0f;
    float lastSteer_ = 0.0f;
    float lastAngle_ = 0.0f;
    float offset_ = 0.0f;
    glm::vec3 aim_{0.0f};
    int resets_ = 0;
    // The scene's obstacles, gathered as objects appear (a scene never loses objects
    // before it unloads), and those near this step's path; kept to spare each step a
    // walk over the whole scene and an allocation.
    struct NearObstacle {
        glm::vec3 at;
        float reach;
        bool quad = false;
        float speed = 0.0f;  // a quad's speed along this quad's way
        float along = 0.0f;  // m ahead, now
    };
    // The collider that gives an obstacle's (or a quad's) size, looked up again only
    // when the object has gained a component since: components are only ever added,
    // so the first of a kind stays the first.
    struct Shape {
        const eng::GameObject* object = nullptr;
        std::size_t components = 0;  // how many it had at the last lookup
        const eng::SphereCollider* ball = nullptr;
        const eng::BoxCollider* box = nullptr;
    };
    static float radiusOf(Shape& shape);
    Shape& quadShape(const eng::GameObject& quad);
    float followSpeed_ = 1e9f;
    std::vector<Shape> obstacles_;
    std::vector<Shape> quadShapes_;
    std::size_t objectsSeen_ = 0;
    std::vector<NearObstacle> ahead_;
};

}  // namespace drive

#pragma once
// Out of bounds: on every racer, puts its quad back on the track when it has fallen
// below the world, has lain on its side or roof for 3 s, or has been stuck for a
// while in the race away from the grid; the player asks for it with R (or the
// controller's Y). The quad comes back behind the last waypoint its tracker passed,
// a little above the road, facing along the line, at rest.
//
// The player's quad counts as stuck only while someone is trying to drive it
// (throttle or brake held, whoever holds them: keys, a controller, the on-screen
// controls or the autopilot): a player who stands still, or whose standing quad is
// shoved about by rivals, is left where they are. Rivals always try to drive, so
// standing still for long is stuck for them. A reset never lands twice in a row on
// the spot of the one before for the same reason: it goes further back, and when
// there is no other spot a stuck or asked-for reset waits until the quad has moved.
//
// A reset never scores anything: the spot is far enough behind the waypoint being
// approached that the tracker does not count it, clear of every checkpoint, finish,
// pickup and obstacle, and never behind the racer's own grid spot (so never behind
// the finish line). A racer that has not passed a waypoint yet goes back to its grid
// spot. The computer driver on the quad leaves its own resets to this component.

#include <glm/glm.hpp>

#include "engine/component.h"

namespace drive {
class AICarController;
class CarController;
class WaypointContainer;
}  // namespace drive

namespace game {

class Dravik_AI;

class TrackReset : public eng::Component {
  public:
    enum class Reason { Fell, UpsideDown, Stuck, Asked };

    // Fallen: this far below the lowest waypoint of the line.
    static constexpr float kFallDepth = 25.0f;
    static constexpr float kUpsideDownFor = 3.0f;
    // Stuck: it has not got kStuckDistance from where it stalled for kStuckFor
    // seconds while it may drive, and it is not within kGridRadius of its grid spot.
    static constexpr float kStuckFor = 6.0f;
    static constexpr float kStuckDistance = 4.0f;
    static constexpr float kGridRadius = 12.0f;
    // Height above the road the quad is set down from.
    static constexpr float kLift = 0.4f;
    // Throttle or brake above this is trying to drive.
    static constexpr float kTryingInput = 0.1f;
    // Spots closer than this to the previous landing count as the same spot, and a
    // quad counts as moved once it has been this far from it.
    static constexpr float kSameSpot = 6.0f;

    int resets() const { return resets_; }
    // Resets refused because they would have landed on the previous spot again.
    int refused() const { return refused_; }
    // Puts the quad back now (the triggers above call this; so does R), unless the
    // spot would repeat the previous reset's (see above). Returns whether it did.
    bool resetNow(Reason why);

    void Start() override;
    void FixedUpdate() override;
    void Update() override;

  private:
    drive::WaypointContainer* line();
    // The spot and heading to come back to.
    // Spots within kSameSpot of `avoid` (when given) are passed over.
    void target(glm::vec3& at, float& heading, int& nextWaypoint, const glm::vec3* avoid);
    bool tryingToDrive() const;
    bool clearAt(const glm::vec3& at) const;
    void clearTimers(const glm::vec3& at);

    drive::CarController* car_ = nullptr;
    drive::AICarController* ai_ = nullptr;
    Dravik_AI* tracker_ = nullptr;
    glm::vec3 gridSpot_{0.0f};
    float gridHeading_ = 0.0f;
    float floorY_ = 0.0f;
    bool floorKnown_ = false;
    float upsideDown_ = 0.0f;
    float still_ = 0.0f;
    glm::vec3 stalledAt_{0.0f};
    bool asked_ = false;
    int resets_ = 0;
    int refused_ = 0;
    // The previous reset: where it landed, why, and whether the quad has got away
    // from there since.
    bool hasLast_ = false;
    glm::vec3 lastLanding_{0.0f};
    Reason lastReason_ = Reason::Asked;
    bool movedSinceLast_ = false;
};

std::string_view resetReasonName(TrackReset::Reason why);

}  // namespace game

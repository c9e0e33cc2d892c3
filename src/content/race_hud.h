#pragma once
// The race HUD's own readings, kept up every frame: the speed of the player's quad,
// the checkpoints passed in this lap, the wrong-way warning, and the live positions'
// rows fitted to the racers in the race.

#include <cstdint>
#include <glm/glm.hpp>
#include <vector>

#include "engine/component.h"

namespace drive {
class CarController;
class WaypointContainer;
}  // namespace drive
namespace eng {
class GameObject;
class RigidBody;
class Text;
}  // namespace eng

namespace content {

// On every checkpoint gate, beside its Checkpoint_Dravik: counts each entry of the
// player's quad, not only the first, so the HUD sees the gates again lap after lap.
class CheckpointCrossings : public eng::Component {
  public:
    int32_t playerEntries = 0;
    void OnTriggerEnter(eng::GameObject& other) override;
};

class RaceHud : public eng::Component {
  public:
    // Whole km/h of the player's quad ("87").
    eng::Ref<eng::Text> SpeedTxt{this, "SpeedTxt"};
    // Checkpoints passed in this lap over the checkpoints of the lap ("3/7").
    eng::Ref<eng::Text> CheckpointTxt{this, "CheckpointTxt"};
    // "WRONG WAY": shown after kWrongWaySeconds of driving against the track, hidden
    // as soon as the quad drives the right way again.
    eng::Ref<eng::GameObject> WrongWayTxt{this, "WrongWayTxt"};
    // The track directions; the race drives the one that is on. Each holds its
    // "Waypoints" line and its "Checkpoints" gates.
    eng::RefList<eng::GameObject> Directions{this, "Directions"};
    // The opponents' quads and their rows on the positions panel: the row of an
    // opponent not in the race is hidden and the rows below move up, and the panel
    // shrinks to the rows shown.
    eng::RefList<eng::GameObject> Opponents{this, "Opponents"};
    eng::RefList<eng::GameObject> PositionRows{this, "PositionRows"};
    eng::Ref<eng::GameObject> PositionsPanel{this, "PositionsPanel"};
    float rowHeight = 34.0f;

    static constexpr float kWrongWaySeconds = 1.5f;
    // Slower than this (m/s) the quad is not driving any way: nothing changes.
    static constexpr float kWrongWaySpeed = 2.5f;
    // Against the track: the velocity more than 120 degrees from the line's way.
    static constexpr float kAgainstCosine = -0.5f;

    void Start() override;
    void Update() override;

    // Seconds driven against the track so far (0 once driving the right way).
    float wrongWaySeconds() const { return against_; }

  private:
    void findTrack();
    void findPlayer();
    void updateSpeed();
    void updateCheckpoints();
    void updateWrongWay();
    void fitPositionRows();
    // The driving direction of the waypoint line nearest `p`, flat and of unit length
    // (zero without a line).
    glm::vec3 trackWayAt(const glm::vec3& p) const;

    eng::GameObject* player_ = nullptr;
    drive::CarController* car_ = nullptr;
    eng::RigidBody* body_ = nullptr;
    drive::WaypointContainer* line_ = nullptr;
    std::vector<CheckpointCrossings*> gates_;
    std::vector<int32_t> seenEntries_;
    std::vector<bool> passed_;
    int passedCount_ = 0;
    bool trackFound_ = false;
    int shownKmh_ = -1;
    int shownPassed_ = -1;
    float against_ = 0.0f;
    unsigned rowsMask_ = ~0u;
    float panelBottom_ = 0.0f;
    bool panelKnown_ = false;
};

}  // namespace content

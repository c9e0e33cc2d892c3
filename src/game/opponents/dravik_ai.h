#pragma once
// The waypoint progress tracker on every racer: counts the waypoints its racer has
// passed and its laps, for the live positions. It steers nothing. It counts only
// while the car controller on the same racer may drive (opponents from their
// release, 4 seconds after the race loads).

#include <cstdint>

#include "engine/component.h"

namespace drive {
class CarController;
class WaypointContainer;
}  // namespace drive

namespace game {

class Dravik_AI : public eng::Component {
  public:
    // Fields, in declaration order.
    // The car controller on this racer, found at the first run; gates the counting.
    eng::Ref<drive::CarController> carController{this, "carController", eng::RefBase::Optional};
    // The track's waypoints; when the scene sets none, the first active container.
    eng::Ref<drive::WaypointContainer> waypointsContainer{this, "waypointsContainer",
                                                          eng::RefBase::Optional};
    int32_t currentWaypoint = 0;          // index of the waypoint being approached
    int32_t lap = 0;                      // times the last waypoint of the list was passed
    int32_t totalWaypointPassed = 0;      // waypoints passed since the scene loaded; never wraps
    int32_t nextWaypointPassRadius = 40;  // horizontal distance under which a waypoint is passed

    void Start() override;
    void FixedUpdate() override;

  private:
    // One physics step of counting: at most one waypoint is passed.
    void Navigation();
};

}  // namespace game

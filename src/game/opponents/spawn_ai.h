#pragma once
// Puts one opponent on its starting spot: at its first activation (for a spawner under
// a track direction object: when the race controller switches that direction on),
// before the opponent's own components first run, the opponent's quad is moved onto
// this object's position and orientation and its computer driver is told the first
// waypoint to drive to.

#include <cstdint>

#include "engine/component.h"

namespace eng {
class GameObject;
}

namespace game {

class SpawnAI : public eng::Component {
  public:
    // The opponent quad; it carries the vehicle package's AI car controller.
    eng::Ref<eng::GameObject> Vehicle{this, "Vehicle"};
    // Index in the waypoint container of the driver's first waypoint.
    int32_t CurrentWayPointNumber = 0;

    void Awake() override;
};

}  // namespace game

#pragma once
// Puts the quad chosen in the garage on the start line: when the scene loads (for a
// spawner under a track direction object: when the race controller switches that
// direction on), the quad saved under "player" is switched on and moved onto this
// object's position and orientation.

#include <cstdint>
#include <string_view>

#include "engine/component.h"

namespace eng {
class GameObject;
}

namespace game {

// The index into `trucks` of the quad the player chose: saved "player", or 0 with an
// error in the log naming the saved value when that is not one of the quads (a
// damaged or foreign store). The saved key is left as it is. `who` names the caller.
int32_t chosenQuadIndex(const eng::RefList<eng::GameObject>& trucks, const eng::Component& who);

class SpawnTruck : public eng::Component {
  public:
    // The five player quads, in the garage's order.
    eng::RefList<eng::GameObject> Truck{this, "Truck"};

    void Awake() override;
};

}  // namespace game

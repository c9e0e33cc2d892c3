#pragma once
// The player's quad: what happens when it touches pickups, obstacles, rivals and the
// finish.

#include <cstdint>

#include "engine/component.h"

namespace game {

class Player : public eng::Component {
public:
    // 1 after a won race, 0 after a lost one; read by the end scene.
    static int32_t winlose;
};

}  // namespace game

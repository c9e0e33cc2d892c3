#pragma once
// The race's outcome flag `winlose`: 1 after a won race, 0 after a lost one. The
// race controller's and the player's quad's outcome handlers set it, the end scene
// reads it, and being static it outlives the "Race" scene. The player's quad carries
// it (Player derives from this, so Player::winlose is the same flag); it lives here so
// the race's components see it without knowing the quad's.

#include <cstdint>

namespace game {

struct RaceOutcome {
    static inline int32_t winlose = 0;
};

}  // namespace game

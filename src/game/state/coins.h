#pragma once
// Every coin the game pays or takes goes through here, so the balance saturates at
// the 32-bit limit instead of wrapping to a negative number.

#include <cstdint>

namespace eng {
class SavedStore;
}

namespace game {

// Adds `amount` (may be negative) to saved "coins", saturating; returns the new balance.
int32_t addCoins(eng::SavedStore& store, int32_t amount);

}  // namespace game

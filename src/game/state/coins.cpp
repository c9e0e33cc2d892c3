/*
 * Changes the saved coin balance by reading it, adding with saturation and writing it back.
 */
#include "game/state/coins.h"

#include "engine/math.h"
#include "engine/store.h"

namespace game {

int32_t addCoins(eng::SavedStore& store, int32_t amount) {
    int32_t balance = eng::mathx::satAdd(store.getInt("coins"), amount);
    store.setInt("coins", balance);
    return balance;
}

}  // namespace game

/*
 * Moves the saved level on and pays by finishing position; it keeps no record of having run, so
 * callers must apply it once per race.
 */
#include "game/race/win_reward.h"

#include "engine/store.h"
#include "game/state/coins.h"
#include "game/state/level_catalogue.h"

namespace game {

void applyWinReward(eng::SavedStore& store) {
    const int level = store.getInt("LevelNumber");
    if (level >= kProgressCap) return;
    store.setInt("LevelNumber", level + 1);
    switch (store.getInt("PlayerPosition")) {
        case 1:
            addCoins(store, 500);
            break;
        case 2:
            addCoins(store, 250);
            break;
        case 3:
            addCoins(store, 100);
            break;
        // Any other position still unlocks the next level but earns no coins.
        default:
            break;
    }
}

}  // namespace game

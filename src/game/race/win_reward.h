#pragma once
// The one rule for a won race, applied by every win handler: below level 30 the next
// level is unlocked for play and the position pays 500 / 250 / 100 coins for first,
// second and third; from level 30 on nothing changes.

namespace eng {
class SavedStore;
}

namespace game {

void applyWinReward(eng::SavedStore& store);

}  // namespace game

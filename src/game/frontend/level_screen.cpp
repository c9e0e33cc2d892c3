/*
 * Keeps the level select in step with the saved "LevelNumber" and "LockNumber". The handlers pass
 * values to each other through the store instead of arguments, so a value must be written before
 * the method that shows it is called. setUp corrects the lock number and redraws what depends on
 * it, both on Awake and after each purchase. Picking a level goes through levelNumber to
 * LevelStarter, and loadScene checks the same saved level again before the race.
 */
#include "game/frontend/level_screen.h"

#include <algorithm>
#include <string>

#include "engine/engine.h"
#include "engine/log.h"
#include "engine/store.h"
#include "engine/time.h"
#include "engine/ui.h"
#include "game/state/coins.h"
#include "game/state/level_catalogue.h"

namespace game {

LevelScreen::LevelScreen() {
    handler("SkipLevel", [this] { SkipLevel(); });
    handler("loadScene", [this] { loadScene(); });
    handler("LevelStarter", [this] { LevelStarter(); });
    handler("LevelBarFunc", [this] { LevelBarFunc(); });
}

void LevelScreen::Awake() {
    setUp();
}

void LevelScreen::setUp() {
    eng::SavedStore& saved = store();
    if (saved.getInt("LockNumber") > kLockCap) saved.setInt("LockNumber", kLockCap);
    // After the cap: a level above 30 takes the lock number with it.
    const int32_t level = saved.getInt("LevelNumber");
    // With 4 unlocked and level 7 saved, the lock number becomes 7. It is stored before the calls
    // below, which read it again.
    if (saved.getInt("LockNumber") < level) saved.setInt("LockNumber", level);

    LevelBarFunc();

    // Only as many buttons as the scene has: a lock number raised past them by the
    // level (31..50) unlocks them all and reaches no further.
    for (long long k = 0;
         k < std::min<long long>(saved.getInt("LockNumber"), static_cast<long long>(levels.size()));
         ++k)
        levels[k].interactable = true;

    updateSkipButton();
    levelidentity->text = std::to_string(saved.getInt("LockNumber"));
}

// With level 5 saved and 12 unlocked, the button shows at 2500 coins and hides at 2499. A negative
// level, with the lock number under the cap, leaves it as it was.
void LevelScreen::updateSkipButton() {
    eng::SavedStore& saved = store();
    const int32_t level = saved.getInt("LevelNumber");
    if (level == 0 || saved.getInt("LockNumber") >= kLockCap) {
        // Nothing left to buy once thirty are unlocked.
        SkipLevelBtn->setActive(false);
    } else if (level >= 1 && level < kLockCap) {
        SkipLevelBtn->setActive(saved.getInt("coins") >= kUnlockPrice);
    }
}

void LevelScreen::LevelBarFunc() {
    LevelPart1->setActive(false);
    LevelPart2->setActive(false);
    LevelPart3->setActive(false);
    const int32_t lock = store().getInt("LockNumber");
    // The upper bounds are inclusive: 10 still shows the first group, 11 the second. Zero falls in
    // the first as well.
    if (lock <= kGroupSize) {
        LevelPart1->setActive(true);
        log().info("1");
    } else if (lock <= 2 * kGroupSize) {
        LevelPart2->setActive(true);
        log().info("2");
    } else if (lock <= 3 * kGroupSize) {
        LevelPart3->setActive(true);
        log().info("3");
    }
}

void LevelScreen::SkipLevel() {
    eng::SavedStore& saved = store();
    const int32_t lock = saved.getInt("LockNumber");
    // Nothing to unlock at 30 (or at a damaged negative count): no charge.
    if (saved.getInt("coins") < kUnlockPrice || lock < 0 || lock >= kLockCap) return;
    // One purchase per frame: a press delivered twice in a frame buys once.
    const uint64_t frame = time().frameCount();
    // The field starts at UINT64_MAX so that the first purchase is not taken for a repeat. It is
    // set only once the checks above pass, so a refused press does not use up the frame.
    if (frame == lastPurchaseFrame_) return;
    lastPurchaseFrame_ = frame;

    // The coins go first, because setUp below decides on the skip button from the new balance:
    // 4000 coins leave 1500, too few for another unlock.
    CoinsTxt->text = std::to_string(addCoins(saved, -kUnlockPrice));
    // A stored 0 goes straight to 2; any other count rises by one, so 7 becomes 8.
    saved.setInt("LockNumber", lock == 0 ? 2 : lock + 1);
    setUp();
}

void LevelScreen::levelNumber(int32_t i) {
    store().setInt("LevelNumber", i);
    LevelStarter();
}

// Everything is reset before the level is looked up, so nothing from the previous pick stays on.
// For a level without an entry it stops there, with no mode text or field size shown and the level
// number text unchanged.
void LevelScreen::LevelStarter() {
    TwoPlayer->setActive(false);
    FivePlayer->setActive(false);
    secondbr->setActive(true);
    thirdbr->setActive(true);
    for (eng::Ref<eng::GameObject>* o :
         {&Classictxt, &TimeTrialtxt, &OnevsOnetxt, &Eliminationtxt, &ClassictxtD, &TimeTrialtxtD,
          &OnevsOnetxtD, &EliminationtxtD})
        (*o)->setActive(false);

    const int32_t level = store().getInt("LevelNumber");
    const LevelInfo* info = levelInfo(level);
    if (!info) return;

    eng::GameObject* title = nullptr;
    eng::GameObject* description = nullptr;
    // Each mode needs a case here, since both pointers start null and are used right after the
    // switch.
    switch (info->mode) {
        case RaceMode::Classic:
            title = &*Classictxt;
            description = &*ClassictxtD;
            break;
        case RaceMode::TimeTrial:
            title = &*TimeTrialtxt;
            description = &*TimeTrialtxtD;
            break;
        case RaceMode::Elimination:
            title = &*Eliminationtxt;
            description = &*EliminationtxtD;
            break;
        case RaceMode::OneVsOne:
            title = &*OnevsOnetxt;
            description = &*OnevsOnetxtD;
            break;
    }
    title->setActive(true);
    description->setActive(true);
    LevelNumbertxt->text = std::to_string(level);
    // One versus one swaps the five-player panel for the two-player one and hides secondbr and
    // thirdbr, which the reset above turned on.
    if (info->mode == RaceMode::OneVsOne) {
        TwoPlayer->setActive(true);
        secondbr->setActive(false);
        thirdbr->setActive(false);
    } else {
        FivePlayer->setActive(true);
    }
}

void LevelScreen::loadScene() {
    const int32_t level = store().getInt("LevelNumber");
    if (!levelInfo(level)) {
        // A fresh installation has no level chosen: the race would be empty.
        log().info("No level chosen yet: pick a level first.");
        return;
    }
    engine().loadScene("Race");
}

}  // namespace game

/*
 * Runs the scene shown after a race. Awake schedules func by name, and func picks the panel from
 * the static RaceOutcome::winlose, which the race set before this scene loaded. Update gathers
 * frame time and pays it out as coins. The buttons load "Menu" and set the static EndingBool,
 * which outlives this scene and tells the menu where to open.
 */
#include "game/race/end_screen.h"

#include "engine/audio.h"
#include "engine/engine.h"
#include "engine/input.h"
#include "engine/math.h"
#include "engine/store.h"
#include "engine/time.h"
#include "game/race/race_outcome.h"
#include "game/state/coins.h"
#include "game/state/level_catalogue.h"

namespace game {

bool endScreen::EndingBool = false;

namespace {
constexpr float kLoadingSeconds = 2.0f;
}

endScreen::endScreen() {
    handler("func", [this] { func(); });
}

void endScreen::Awake() {
    eng::SavedStore& saved = store();
    time().setTimeScale(1.0f);
    Loading->setActive(true);
    Invoke("func", kLoadingSeconds);
    engine().audio().setPaused(saved.getInt("Sound") != 0);
    backgrndMusic->gameObject().setActive(saved.getInt("Music") != 0);
}

void endScreen::Update() {
    // The quit panel only: nothing is paused here.
    if (input().getKey(eng::Key::Escape)) QuitSetting->setActive(true);
    coinCredit(time().deltaTime());
}

void endScreen::coinCredit(float frameTime) {
    StartTime += frameTime;
    if (StartTime >= 1.0f) {
        // Whole seconds are paid and the rest is dropped by the reset below: a frame that brings
        // StartTime to 2.3 pays 2 coins.
        totolcoins = addCoins(store(), eng::mathx::truncToInt(StartTime));
        StartTime = 0.0f;
    }
}

void endScreen::func() {
    Loading->setActive(false);
    if (RaceOutcome::winlose != 0) {
        losepanel->setActive(false);
        winpanel->setActive(true);
    } else {
        losepanel->setActive(true);
        winpanel->setActive(false);
    }
    MainPanel->setActive(true);
}

void endScreen::SkipBtn() {
    eng::SavedStore& saved = store();
    const int32_t level = saved.getInt("LevelNumber");
    // Level 0, a level at the cap and a balance under the price all leave the save untouched, so
    // the deduction below cannot take the balance under zero.
    if (level == 0 || level >= kProgressCap || saved.getInt("coins") < kSkipPrice) return;
    // Both keys are written in this frame, so the store commits them together.
    addCoins(saved, -kSkipPrice);
    saved.setInt("LevelNumber", level + 1);
    engine().loadScene("Menu");
    EndingBool = true;
}

void endScreen::RestartBtn() {
    engine().loadScene("Menu");
    Loading->setActive(true);
    EndingBool = true;  // the menu opens on the level select
}

void endScreen::MenuBtn() {
    engine().loadScene("Menu");
    Loading->setActive(true);
    EndingBool = false;
}

}  // namespace game

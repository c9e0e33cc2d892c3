// The end scene's controller on the real "Ending" scene: the loading screen, the
// outcome panels, the per-second coin credit, the skip purchase, the leave buttons
// and the Escape key.

#include <gtest/gtest.h>

#include "engine/audio.h"
#include "engine/ui.h"
#include "game/race/end_screen.h"
#include "game/vehicle/player.h"
#include "support/game_fixture.h"

namespace {

using testing_support::GameFixture;

class EndScreenTest : public GameFixture {
  protected:
    void SetUp() override {
        GameFixture::SetUp();
        game::endScreen::EndingBool = false;
        game::Player::winlose = 0;
    }
    void TearDown() override {
        game::endScreen::EndingBool = false;
        game::Player::winlose = 0;
    }

    game::endScreen& ending() {
        load("Ending");
        return *engine->scene()->findObjectOfType<game::endScreen>();
    }
    bool active(const std::string& path) { return object(path).activeInHierarchy(); }
    // A press as the player makes it: queued UI input, delivered in the next frame.
    void press(const std::string& name, int times = 1) {
        eng::Button& b = component<eng::Button>(name);
        for (int i = 0; i < times; ++i) engine->queueUi([&b] { b.click(); });
        frames(1);
    }
    std::string sceneName() { return engine->scene()->name(); }
};

TEST_F(EndScreenTest, LoadingForTwoSecondsThenThePanelOfTheOutcome) {
    for (int winlose : {0, 1}) {
        SCOPED_TRACE("winlose " + std::to_string(winlose));
        game::Player::winlose = winlose;
        ending();
        EXPECT_EQ(engine->time().timeScale(), 1.0f);
        EXPECT_TRUE(active("Loading"));
        EXPECT_FALSE(active("MainPanel"));
        run(1.9);
        EXPECT_TRUE(active("Loading"));
        EXPECT_FALSE(active("MainPanel"));
        run(0.2);
        EXPECT_FALSE(active("Loading"));
        EXPECT_TRUE(active("MainPanel"));
        EXPECT_EQ(active("winpanel"), winlose == 1);
        EXPECT_EQ(active("losepanel"), winlose == 0);
    }
}

TEST_F(EndScreenTest, AudioSettingsAppliedOnLoad) {
    struct Case {
        int sound, music;
    };
    for (Case c : {Case{0, 0}, Case{1, 0}, Case{0, 1}, Case{1, 1}}) {
        SCOPED_TRACE("sound " + std::to_string(c.sound) + " music " + std::to_string(c.music));
        store->setInt("Sound", c.sound);
        store->setInt("Music", c.music);
        ending();
        EXPECT_EQ(engine->audio().paused(), c.sound != 0);
        EXPECT_EQ(active("backgrndMusic"), c.music != 0);
    }
}

TEST_F(EndScreenTest, CoinCreditPaysWholeSecondsAndDropsTheFraction) {
    store->setInt("coins", 100);
    game::endScreen& e = ending();
    e.coinCredit(0.5f);
    EXPECT_EQ(store->getInt("coins"), 100);
    e.coinCredit(2.0f);  // 2.5 s gathered: 2 coins, the half second is gone
    EXPECT_EQ(store->getInt("coins"), 102);
    EXPECT_EQ(e.totolcoins, 102);
    EXPECT_EQ(e.StartTime, 0.0f);
    e.coinCredit(0.9f);
    EXPECT_EQ(store->getInt("coins"), 102);
}

TEST_F(EndScreenTest, CoinsCreditedWhileShownLoadingIncluded) {
    // A default store pays no board bonus (position 0, no time, no drift, no nitro),
    // so only the per-second credit moves the balance.
    store->setInt("coins", 50);
    ending();
    run(1.5);
    EXPECT_EQ(store->getInt("coins"), 51);  // during the loading screen
    // At 60 frames a second the float sum passes 1 on the 61st frame: a coin every 61
    // frames, 9 in 600 frames.
    run(10.0 - 1.5);
    EXPECT_EQ(store->getInt("coins"), 59);
}

TEST_F(EndScreenTest, SkipNeedsAPlayableLevelAnd2500Coins) {
    struct Case {
        int level, coins;
        bool skips;
    };
    for (Case c : {Case{5, 2499, false}, Case{5, 2500, true}, Case{0, 10000, false},
                   Case{29, 2500, true}, Case{30, 10000, false}, Case{31, 10000, false}}) {
        SCOPED_TRACE("level " + std::to_string(c.level) + " coins " + std::to_string(c.coins));
        game::endScreen::EndingBool = false;
        store->setInt("onlyone", 2);  // not the first start: the menu reads the request
        store->setInt("LevelNumber", c.level);
        game::endScreen& e = ending();
        run(2.1);  // the buttons show with the main panel
        store->setInt("coins", c.coins);
        e.StartTime = 0.0f;  // no per-second coin in the press's frame
        press("SkipBtn");
        if (c.skips) {
            EXPECT_EQ(store->getInt("coins"), c.coins - 2500);
            EXPECT_EQ(store->getInt("LevelNumber"), c.level + 1);
            // The menu opened on the level select, as the skip asked.
            EXPECT_EQ(sceneName(), "Menu");
            EXPECT_TRUE(object("LevelScr").activeSelf());
            EXPECT_FALSE(object("MenuScr").activeSelf());
        } else {
            EXPECT_EQ(store->getInt("coins"), c.coins);
            EXPECT_EQ(store->getInt("LevelNumber"), c.level);
            EXPECT_FALSE(game::endScreen::EndingBool);
            EXPECT_EQ(sceneName(), "Ending");
        }
    }
}

TEST_F(EndScreenTest, SkipAt2500LeavesZeroCoins) {
    store->setInt("LevelNumber", 12);
    game::endScreen& e = ending();
    store->setInt("coins", 2500);
    e.SkipBtn();
    EXPECT_EQ(store->getInt("coins"), 0);
    EXPECT_EQ(store->getInt("LevelNumber"), 13);
    EXPECT_EQ(engine->pendingScene(), "Menu");
}

TEST_F(EndScreenTest, ADoubleTapChargesTheSkipOnce) {
    store->setInt("LevelNumber", 4);
    store->setInt("coins", 10000);
    ending();
    run(2.1);
    const int before = store->getInt("coins");
    press("SkipBtn", 2);  // both presses queued in one frame
    EXPECT_EQ(store->getInt("coins"), before - 2500);
    EXPECT_EQ(store->getInt("LevelNumber"), 5);
    EXPECT_EQ(sceneName(), "Menu");
}

TEST_F(EndScreenTest, RestartOpensTheLevelSelectAndMenuTheMainScreen) {
    struct Case {
        const char* button;
        bool endingBool;
    };
    for (Case c : {Case{"RestartBtn", true}, Case{"MenuBtn", false}}) {
        SCOPED_TRACE(c.button);
        game::endScreen::EndingBool = !c.endingBool;
        ending();
        run(2.1);
        // The handler shows the loading screen as it leaves.
        engine->queueUi([this, &c] {
            component<eng::Button>(c.button).click();
            EXPECT_TRUE(active("Loading"));
            EXPECT_EQ(engine->pendingScene(), "Menu");
        });
        frames(1);
        EXPECT_EQ(game::endScreen::EndingBool, c.endingBool);
        EXPECT_EQ(sceneName(), "Menu");
    }
}

TEST_F(EndScreenTest, EscapeShowsTheQuitPanelWithoutPausing) {
    ending();
    run(2.1);
    EXPECT_FALSE(active("QuitSetting"));
    engine->input().queueKey(eng::Key::Escape, true);
    frames(1);
    engine->input().queueKey(eng::Key::Escape, false);
    frames(1);
    EXPECT_TRUE(active("QuitSetting"));
    EXPECT_EQ(engine->time().timeScale(), 1.0f);
    press("CloseBtn");
    EXPECT_FALSE(active("QuitSetting"));
    press("QuitBtn");
    EXPECT_FALSE(engine->quitRequested());  // the panel is hidden again
    engine->input().queueKey(eng::Key::Escape, true);
    frames(1);
    press("QuitBtn");
    EXPECT_TRUE(engine->quitRequested());
}

}  // namespace

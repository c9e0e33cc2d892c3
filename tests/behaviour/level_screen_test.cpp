// The level select on its real screen (content::buildLevelSelect) under a stand-in
// main menu, with the real engine loop: the set-up over saved progress, the unlock
// purchase, the picked level's panel, play, and the screen's own navigation.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "content/level_select.h"
#include "content/widgets.h"
#include "engine/ui.h"
#include "game/frontend/level_screen.h"
#include "support/engine_rig.h"

namespace {

using game::LevelScreen;

// Each test seeds the store and builds the menu through open(), drives the screen by queued clicks
// or by handler name, then compares the saved keys with what the scene objects show. The helpers
// look objects up again on every call, so a check after a reload reads the new scene.
class LevelScreenTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Play switches to a scene named "Race". This one holds only a marker, so the switch can
        // be checked without building a race.
        rig.engine->registerScene("Race", [](eng::Scene& s) { s.create("RaceMarker"); });
    }

    // Builds the menu stand-in with the level select, and opens the level select the
    // way the main menu's play button does, from saved progress set beforehand.
    LevelScreen& open(int lock, int level, int coins) {
        // All three keys are written on every call, so a table case never inherits progress from
        // the case before it. They must be in the store before the screen opens, because its
        // set-up reads them.
        rig.store->setInt("LockNumber", lock);
        rig.store->setInt("LevelNumber", level);
        rig.store->setInt("coins", coins);
        rig.load([](eng::Scene& s) {
            eng::GameObject& root = content::canvas(s, "MenuCanvas", 0);
            content::fullPanel(s, "MenuScr", root).setActive(false);
            content::buildLevelSelect(s, root);
        });
        object("LevelScr").setActive(true);
        rig.engine->frame(1.0f / 60.0f);
        return *object("LevelScr").get<LevelScreen>();
    }
    eng::GameObject& object(const std::string& path) {
        // Throwing makes a wrong name fail the test with the path in the message, where a null
        // pointer would crash it.
        eng::GameObject* o = rig.engine->scene()->find(path);
        if (!o) throw std::runtime_error("no object " + path);
        return *o;
    }
    bool active(const std::string& path) { return object(path).activeInHierarchy(); }
    std::string text(const std::string& path) { return object(path).require<eng::Text>().text; }
    bool unlocked(int level) {
        return object("Level" + std::to_string(level)).require<eng::Button>().interactable;
    }
    int unlockedCount() {
        int n = 0;
        // Buttons in hidden groups are counted too: with the lock at 30 only group 3 is on show,
        // yet all thirty count.
        for (int k = 1; k <= 30; ++k) n += unlocked(k) ? 1 : 0;
        return n;
    }
    // A press as the player makes it: queued UI input, delivered in the next frame.
    void press(const std::string& name, int times = 1) {
        // The click captures the button by reference, which holds because the frame that runs it
        // follows at once. All the clicks of one call land in that same frame.
        eng::Button& b = *object(name).get<eng::Button>();
        for (int i = 0; i < times; ++i) rig.engine->queueUi([&b] { b.click(); });
        rig.engine->frame(1.0f / 60.0f);
    }
    // Info lines that are exactly `line`.
    std::size_t exactLines(const std::string& line) {
        std::size_t n = 0;
        // The whole line must match. A search for "1" inside the text would also count lines that
        // merely contain that digit.
        for (const auto& l : rig.sink->lines()) n += l.text == line ? 1 : 0;
        return n;
    }
    int saved(const char* key) { return rig.store->getInt(key); }

    testing_support::EngineRig rig;
};

TEST_F(LevelScreenTest, SetUpFollowsSavedProgress) {
    struct Case {
        const char* name;
        int lock, level, coins;
        int lockAfter;
        int groupShown;  // 1..3, 0 for none
        bool skipShown;
        int unlockedButtons;
    };
    // The rows fit a lock capped at 30 and then raised to the saved level: 45 with level 20 gives
    // 30, 10 with level 12 gives 12, and 3 with level 40 gives 40, past the cap. The group follows
    // the resulting lock, not the level, so lock 30 with level 5 shows group 3.
    const std::vector<Case> cases = {
        // Nothing unlocked by code: level 1's button is open from the scene.
        {"fresh installation", 0, 0, 0, 0, 1, false, 1},
        {"level ahead of the lock", 10, 12, 0, 12, 2, false, 12},
        {"lock above the cap", 45, 20, 0, 30, 3, false, 30},
        {"one coin short", 5, 5, 2499, 5, 1, false, 5},
        {"exactly the price", 5, 5, 2500, 5, 1, true, 5},
        {"level 29 can still buy", 29, 29, 2500, 29, 3, true, 29},
        // Nothing left to buy: hidden whatever the balance.
        {"all thirty unlocked", 30, 5, 5000, 30, 3, false, 30},
        {"level 30", 12, 30, 5000, 30, 3, false, 30},
        // A level past the buttons takes the lock number with it; the loop stops at
        // the last button and no group holds it.
        {"level beyond the buttons", 3, 40, 5000, 40, 0, false, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The group numbers are counted over the whole log, so lines left by an earlier case would
        // spoil the count.
        rig.sink->clear();
        open(c.lock, c.level, c.coins);
        EXPECT_EQ(saved("LockNumber"), c.lockAfter);
        EXPECT_EQ(text("levelidentity"), std::to_string(c.lockAfter));
        for (int g = 1; g <= 3; ++g) {
            EXPECT_EQ(active("LevelPart" + std::to_string(g)), g == c.groupShown) << "group " << g;
            EXPECT_EQ(exactLines(std::to_string(g)), g == c.groupShown ? 1u : 0u) << "log " << g;
        }
        // The button needs both the price and something left to buy: 2500 coins show it at lock 5,
        // 2499 do not, and 5000 do not at lock 30.
        EXPECT_EQ(active("SkipLevelBtn"), c.skipShown);
        EXPECT_EQ(unlockedCount(), c.unlockedButtons);
        EXPECT_EQ(rig.errors(), 0u);
    }
}

TEST_F(LevelScreenTest, PurchaseUnlocksTheNextButton) {
    struct Case {
        const char* name;
        int lock, level, coins;
        int lockAfter, coinsAfter;
        bool skipAfter;
    };
    // The price is 2500, so 6000 coins leave 3500 and the lock goes from 7 to 8. Lock 0 goes
    // straight to 2, since level 1 is open already and a step to 1 would buy nothing.
    const std::vector<Case> cases = {
        {"lock 0 opens levels 1 and 2", 0, 0, 2500, 2, 0, false},
        {"one more level", 7, 1, 6000, 8, 3500, true},
        {"the last of the price", 7, 1, 2500, 8, 0, false},
        {"the thirtieth", 29, 1, 2600, 30, 100, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LevelScreen& ls = open(c.lock, c.level, c.coins);
        const std::string newLock = "Level" + std::to_string(c.lockAfter) + "Lock";
        // Checked before the purchase, so that the lock being gone afterwards is known to be the
        // purchase's doing.
        EXPECT_TRUE(object(newLock).activeSelf());
        ASSERT_TRUE(ls.callHandler("SkipLevel"));
        rig.engine->frame(1.0f / 60.0f);
        EXPECT_EQ(saved("LockNumber"), c.lockAfter);
        EXPECT_EQ(saved("coins"), c.coinsAfter);
        // Buying moves the lock only; the chosen level stays as it was.
        EXPECT_EQ(saved("LevelNumber"), c.level);
        EXPECT_EQ(text("LevelScr/CoinsTxt"), std::to_string(c.coinsAfter));
        EXPECT_EQ(text("levelidentity"), std::to_string(c.lockAfter));
        EXPECT_EQ(unlockedCount(), c.lockAfter);
        EXPECT_FALSE(object(newLock).activeSelf());
        // Only the 3500 coins left in the second case can pay for another level, so only there
        // does the button stay.
        EXPECT_EQ(active("SkipLevelBtn"), c.skipAfter);
    }
}

TEST_F(LevelScreenTest, PurchaseRefusedChargesNothing) {
    struct Case {
        const char* name;
        int lock, level, coins, lockAfter;
    };
    // In the last case it is the set-up that raises the lock from 12 to 30, before the refused
    // purchase.
    for (const Case& c :
         {Case{"one coin short", 5, 5, 2499, 5}, Case{"all thirty unlocked", 30, 5, 5000, 30},
          Case{"level 30", 12, 30, 5000, 30}}) {
        SCOPED_TRACE(c.name);
        LevelScreen& ls = open(c.lock, c.level, c.coins);
        const std::string shownBefore = text("LevelScr/CoinsTxt");
        EXPECT_FALSE(active("SkipLevelBtn"));
        ASSERT_TRUE(ls.callHandler("SkipLevel"));  // by name, past the hidden button
        rig.engine->frame(1.0f / 60.0f);
        EXPECT_EQ(saved("coins"), c.coins);
        EXPECT_EQ(saved("LockNumber"), c.lockAfter);
        EXPECT_EQ(text("LevelScr/CoinsTxt"), shownBefore);
        EXPECT_FALSE(active("SkipLevelBtn"));
    }
}

TEST_F(LevelScreenTest, PressDeliveredTwiceInOneFrameBuysOnce) {
    open(4, 1, 10000);
    // Two purchases would leave 5000 coins and lock 6; one leaves 7500 and lock 5.
    press("SkipLevelBtn", 2);
    EXPECT_EQ(saved("coins"), 7500);
    EXPECT_EQ(saved("LockNumber"), 5);
    // The next press, in a later frame, is a purchase of its own.
    press("SkipLevelBtn");
    EXPECT_EQ(saved("coins"), 5000);
    EXPECT_EQ(saved("LockNumber"), 6);
}

TEST_F(LevelScreenTest, PickedLevelShowsItsModeAndField) {
    struct Case {
        int level;
        const char* title;
        bool duel;
    };
    const char* titles[] = {"Classictxt", "TimeTrialtxt", "OnevsOnetxt", "Eliminationtxt"};
    // Lock 30 opens every level button, but the screen then starts on group 3, so each case first
    // switches to the group holding its button.
    open(30, 1, 0);
    // One vs One, then Classic: the bars come back with the five-racer panel.
    for (Case c : {Case{3, "OnevsOnetxt", true}, Case{1, "Classictxt", false},
                   Case{9, "TimeTrialtxt", false}, Case{7, "Eliminationtxt", false},
                   Case{22, "OnevsOnetxt", true}}) {
        SCOPED_TRACE("level " + std::to_string(c.level));
        // This covers levels 1 to 10 and 21 to 30. A case between 11 and 20 would need ShowGroup2.
        press(c.level <= 10 ? "ShowGroup1" : "ShowGroup3");
        press("Level" + std::to_string(c.level));
        EXPECT_EQ(saved("LevelNumber"), c.level);
        EXPECT_EQ(text("LevelNumbertxt"), std::to_string(c.level));
        for (const char* t : titles) {
            const bool shown = std::string(t) == c.title;
            EXPECT_EQ(active(t), shown) << t;
            EXPECT_EQ(active(std::string(t) + "D"), shown) << t << "D";
        }
        EXPECT_EQ(active("TwoPlayer"), c.duel);
        EXPECT_EQ(active("FivePlayer"), !c.duel);
        EXPECT_EQ(active("secondbr"), !c.duel);
        EXPECT_EQ(active("thirdbr"), !c.duel);
        EXPECT_TRUE(active("Selected" + std::to_string(c.level)));
    }
}

TEST_F(LevelScreenTest, NoLevelOutsideTheCatalogueShowsAMode) {
    LevelScreen& ls = open(5, 1, 0);
    // Level 3 is a One vs One level, so its titles and two-player panel are on show and the two
    // bars hidden. The first call below therefore has something to clear.
    press("Level3");
    for (int level : {0, 51, -1}) {
        SCOPED_TRACE("level " + std::to_string(level));
        // Called directly, because no button carries these numbers. The number is still saved as
        // given; only the mode display is withheld.
        ls.levelNumber(level);
        EXPECT_EQ(saved("LevelNumber"), level);
        for (const char* o : {"Classictxt", "OnevsOnetxtD", "TwoPlayer", "FivePlayer"})
            EXPECT_FALSE(active(o)) << o;
        EXPECT_TRUE(active("secondbr"));
        EXPECT_TRUE(active("thirdbr"));
    }
}

TEST_F(LevelScreenTest, PlayRacesTheChosenLevelOnly) {
    LevelScreen& ls = open(0, 0, 0);
    // A fresh installation has chosen nothing: play is greyed, and even called by
    // name it leaves the menu where it is.
    EXPECT_FALSE(object("loadScene").require<eng::Button>().interactable);
    // True means only that the handler was found and called, not that a race began; the scene name
    // below shows that.
    ASSERT_TRUE(ls.callHandler("loadScene"));
    rig.engine->frame(1.0f / 60.0f);
    EXPECT_EQ(rig.engine->scene()->name(), "Test");
    EXPECT_EQ(rig.lines(eng::LogLevel::Info, "No level chosen yet"), 1u);

    // Level 1 can be pressed even with the lock at 0, and picking it saves the level that play
    // asks for.
    press("Level1");
    press("loadScene");
    EXPECT_EQ(rig.engine->scene()->name(), "Race");
    EXPECT_EQ(saved("LevelNumber"), 1);
}

TEST_F(LevelScreenTest, EveryGroupStaysReachableAndBackShowsTheMenu) {
    // Lock 15 falls in the second group, levels 11 to 20, so that one opens first.
    open(15, 15, 0);
    EXPECT_TRUE(active("LevelPart2"));
    press("ShowGroup1");
    EXPECT_TRUE(active("LevelPart1"));
    EXPECT_FALSE(active("LevelPart2"));
    press("Level4");
    EXPECT_EQ(saved("LevelNumber"), 4);
    press("ShowGroup3");
    EXPECT_TRUE(active("LevelPart3"));
    EXPECT_TRUE(active("Level21Lock"));  // still locked at 15
    press("Back");
    EXPECT_FALSE(active("LevelScr"));
    EXPECT_TRUE(active("MenuScr"));
}

TEST_F(LevelScreenTest, KeyboardAndControllerFocusWalksTheGrid) {
    // Lock 10 opens the whole first group, and 3000 coins cover the price, so SkipLevelBtn is on
    // show and can take focus.
    open(10, 1, 3000);
    eng::Scene& scene = *rig.engine->scene();
    auto button = [this](const std::string& name) { return object(name).get<eng::Button>(); };
    // Every open tile and control is reachable: nothing drawn over them takes the press.
    const std::vector<eng::Button*> focusable = eng::ui::focusableButtons(scene);
    for (const char* name : {"Back", "VideoAdCoins", "ShowGroup1", "ShowGroup2", "ShowGroup3",
                             "Level1", "Level6", "Level10", "SkipLevelBtn", "loadScene"})
        EXPECT_NE(std::find(focusable.begin(), focusable.end(), button(name)), focusable.end())
            << name;

    eng::ui::UiFocus focus;
    focus.reveal();
    // The step count is bounded by the number of buttons, so if focus never reaches Level1 the
    // loop ends and the assertion fails instead of hanging.
    for (std::size_t i = 0; i < focusable.size() && focus.current(scene) != button("Level1"); ++i)
        focus.step(scene);
    ASSERT_EQ(focus.current(scene), button("Level1"));
    focus.move(scene, eng::ui::Direction::Right);
    EXPECT_EQ(focus.current(scene), button("Level2"));
    // The grid is five tiles wide, so down from Level2 is Level7.
    focus.move(scene, eng::ui::Direction::Down);
    EXPECT_EQ(focus.current(scene), button("Level7"));
    // The first move returns to Level2, the second leaves the grid for the group buttons above it.
    focus.move(scene, eng::ui::Direction::Up);
    focus.move(scene, eng::ui::Direction::Up);
    EXPECT_EQ(focus.current(scene), button("ShowGroup2"));
    focus.move(scene, eng::ui::Direction::Down);
    focus.move(scene, eng::ui::Direction::Down);
    EXPECT_EQ(focus.current(scene), button("Level7"));
    // Queued like a player's press, so the click is delivered inside the next frame and level 7 is
    // saved by the time it returns.
    rig.engine->queueUi([&] { focus.press(scene); });
    rig.engine->frame(1.0f / 60.0f);
    EXPECT_EQ(saved("LevelNumber"), 7);
}

}  // namespace

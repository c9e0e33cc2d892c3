// The main menu's controller on the real "Menu" scene: the opening sequence with its
// first-run states, the garage's stepping, buying and choosing, the settings handlers
// and the back key.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "content/scenes.h"
#include "engine/audio.h"
#include "engine/input.h"
#include "engine/ui.h"
#include "game/frontend/menu_screen.h"
#include "game/race/end_screen.h"
#include "support/game_fixture.h"

namespace {

using testing_support::GameFixture;

class MenuScreenTest : public GameFixture {
  protected:
    void SetUp() override {
        GameFixture::SetUp();
        game::endScreen::EndingBool = false;
    }
    void TearDown() override { game::endScreen::EndingBool = false; }

    game::MenuScreen& menu() {
        load("Menu");
        return *engine->scene()->findObjectOfType<game::MenuScreen>();
    }
    // A menu past its first-run tour.
    game::MenuScreen& laterMenu() {
        store->setInt("onlyone", 2);
        return menu();
    }
    bool active(const std::string& path) { return object(path).activeInHierarchy(); }
    bool shown(const std::string& path) { return object(path).activeSelf(); }
    std::string text(const std::string& path) { return component<eng::Text>(path).text; }
    // A press as the player makes it: queued UI input, delivered in the next frame.
    void press(const std::string& name, int times = 1) {
        eng::Button& b = component<eng::Button>(name);
        for (int i = 0; i < times; ++i) engine->queueUi([&b] { b.click(); });
        frames(1);
    }
    void key(eng::Key k, bool down) {
        engine->input().queueKey(k, down);
        frames(1);
    }
    std::string errors() const {
        std::string out;
        for (const auto& l : logged->lines())
            if (l.level == eng::LogLevel::Error) out += l.text + "\n";
        return out;
    }
    int shownQuad() {
        int which = -1;
        for (int i = 0; i < 5; ++i)
            if (shown("Turntable/Quad" + std::to_string(i + 1))) {
                if (which != -1) return -2;  // more than one on show
                which = i;
            }
        return which;
    }
};

const char* const kTourPointers[] = {"handLang", "hand1",      "hand3",      "hand4",
                                     "hand5",    "level1hand", "level2hand", "level3hand"};

TEST_F(MenuScreenTest, FirstStartRunsTheTourAndSetsQualityTwo) {
    store->setInt("Quality", 4);
    engine->setQuality(0);
    menu();
    EXPECT_EQ(store->getInt("onlyone"), 1);
    EXPECT_EQ(engine->quality(), 2);
    EXPECT_EQ(store->getInt("Quality"), 2);
    EXPECT_FALSE(shown("MenuScr"));
    EXPECT_TRUE(shown("SettingScr"));
    EXPECT_TRUE(shown("LanguageScr"));
    EXPECT_TRUE(shown("Letsplay"));
    EXPECT_TRUE(shown("PrivacyPanel"));
    EXPECT_FALSE(shown("LevelScr"));  // left as the scene has it
    for (const char* p : kTourPointers) EXPECT_TRUE(shown(p)) << p;
    EXPECT_FALSE(shown("hand2"));
    // A fresh install: music off, sound on, 0 coins.
    EXPECT_FALSE(shown("backgrndMusic"));
    EXPECT_TRUE(shown("MusicOFF"));
    EXPECT_FALSE(shown("MusicON"));
    EXPECT_TRUE(shown("SoundON"));
    EXPECT_FALSE(engine->audio().paused());
    EXPECT_EQ(text("CoinBar/CoinsTxt"), "0");
    // firstfunc runs by name ten seconds on, without an error.
    run(10.5);
    EXPECT_EQ(errors(), "");
}

TEST_F(MenuScreenTest, SecondStartEndsTheTourAndAppliesTheSavedQuality) {
    store->setInt("onlyone", 1);
    store->setInt("Quality", 3);
    engine->setQuality(0);
    menu();
    EXPECT_EQ(store->getInt("onlyone"), 2);
    EXPECT_EQ(engine->quality(), 3);
    for (const char* p : kTourPointers) EXPECT_FALSE(shown(p)) << p;
    EXPECT_FALSE(shown("hand2"));
    EXPECT_FALSE(shown("Letsplay"));
    EXPECT_FALSE(shown("PrivacyPanel"));
    EXPECT_TRUE(shown("MenuScr"));
    EXPECT_FALSE(shown("LevelScr"));
}

TEST_F(MenuScreenTest, LaterStartsApplyTheSavedQualityToo) {
    // A new run of the game, past the second start: the saved level comes back.
    store->setInt("Quality", 4);
    engine->setQuality(1);
    laterMenu();
    EXPECT_EQ(engine->quality(), 4);
    EXPECT_EQ(store->getInt("onlyone"), 2);
    EXPECT_TRUE(shown("MenuScr"));
}

TEST_F(MenuScreenTest, EndingBoolOpensTheLevelSelectOnce) {
    for (int onlyone : {1, 2}) {
        SCOPED_TRACE("onlyone " + std::to_string(onlyone));
        store->setInt("onlyone", onlyone);
        game::endScreen::EndingBool = true;
        menu();
        EXPECT_FALSE(shown("MenuScr"));
        EXPECT_TRUE(shown("LevelScr"));
        EXPECT_FALSE(game::endScreen::EndingBool);
        menu();
        EXPECT_TRUE(shown("MenuScr"));
        EXPECT_FALSE(shown("LevelScr"));
    }
}

TEST_F(MenuScreenTest, SavedSchemeIsHighlightedAndOneOutOfRangeHighlightsNothing) {
    for (int scheme : {0, 3, 7, -1}) {
        SCOPED_TRACE("controlN " + std::to_string(scheme));
        store->setInt("onlyone", 1);
        store->setInt("controlN", scheme);
        store->setInt("coins", 1234);
        store->setInt("Music", 1);
        store->setString("playername", "Rider");
        menu();
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(shown("ContBtnON" + std::to_string(i)), i == scheme) << i;
        EXPECT_EQ(store->getInt("controlN"), scheme);
        // The rest of the opening sequence still ran.
        EXPECT_EQ(text("playerNameSet"), "Rider");
        EXPECT_EQ(store->getInt("onlyone"), 2);
        EXPECT_EQ(text("CoinBar/CoinsTxt"), "1234");
        EXPECT_TRUE(shown("backgrndMusic"));
        EXPECT_TRUE(shown("MusicON"));
        EXPECT_EQ(errors(), "");
    }
}

TEST_F(MenuScreenTest, GarageStepsAndWrapsWithTheRightButtons) {
    game::MenuScreen& m = laterMenu();
    press("OpenGarage");
    EXPECT_EQ(shownQuad(), 0);
    EXPECT_TRUE(shown("QuadSpec1"));
    EXPECT_TRUE(shown("SelectBtn"));
    EXPECT_FALSE(shown("BuyBtn"));
    const char* labels[] = {"Buy in 5,000 coins", "Buy in 10,000 coins", "Buy in 15,000 coins",
                            "Buy in 20,000 coins"};
    for (int i = 1; i <= 4; ++i) {
        press("NextQuad");
        EXPECT_EQ(m.selectedIndex, i);
        EXPECT_EQ(shownQuad(), i);
        for (int k = 0; k < 5; ++k)
            EXPECT_EQ(shown("QuadSpec" + std::to_string(k + 1)), k == i) << k;
        EXPECT_FALSE(shown("SelectBtn"));
        EXPECT_TRUE(shown("BuyBtn"));
        EXPECT_EQ(text("BuyPrice"), labels[i - 1]);
    }
    press("NextQuad");
    EXPECT_EQ(m.selectedIndex, 0);
    EXPECT_EQ(shownQuad(), 0);
    press("PreviousQuad");
    EXPECT_EQ(m.selectedIndex, 4);
    EXPECT_EQ(shownQuad(), 4);

    // An index outside 0..4 stays put and changes nothing on show.
    m.selectedIndex = 9;
    m.NextQuad();
    m.PreviousQuad();
    EXPECT_EQ(m.selectedIndex, 9);
    EXPECT_EQ(shownQuad(), 4);
}

TEST_F(MenuScreenTest, BuyingAtThePriceAndRefusingOneCoinShort) {
    struct Case {
        int position, coins;
        bool owned;
        int coinsAfter;
        bool bought;
        std::string label;
    };
    const Case cases[] = {
        {1, 5000, false, 0, true, ""},
        {1, 4999, false, 4999, false, "Not Enough Coins! Buy in 5,000 coins"},
        {4, 20000, false, 0, true, ""},
        {4, 19999, false, 19999, false, "Not Enough Coins! Buy in 20,000 coins"},
        {1, 10000, true, 10000, true, ""},  // owned already: no second charge
    };
    const std::string keys[] = {"", "quad2", "quad3", "quad4", "quad5"};
    for (const Case& c : cases) {
        SCOPED_TRACE("position " + std::to_string(c.position) + " coins " +
                     std::to_string(c.coins));
        store->setInt("quad2", c.owned ? 1 : 0);
        store->setInt("quad5", 0);
        store->setInt("coins", c.coins);
        store->setInt("player", 0);
        game::MenuScreen& m = laterMenu();
        press("OpenGarage");
        m.selectedIndex = c.position;
        m.QuadFunction();
        press("BuyBtn");
        if (c.owned) m.QuadPurchaser();  // its buy button is not on show: a direct call
        EXPECT_EQ(store->getInt("coins"), c.coinsAfter);
        EXPECT_EQ(store->getInt(keys[c.position]), c.bought ? 1 : 0);
        EXPECT_EQ(shown("SelectBtn"), c.bought);
        EXPECT_EQ(shown("BuyBtn"), !c.bought);
        if (!c.bought) {
            EXPECT_EQ(text("BuyPrice"), c.label);
        }
        EXPECT_EQ(text("CoinBar/CoinsTxt"), std::to_string(c.coinsAfter));
        // Buying does not choose the quad: only the select button does.
        EXPECT_EQ(store->getInt("player"), 0);
        if (c.bought) {
            press("SelectBtn");
            EXPECT_EQ(store->getInt("player"), c.position);
        }
    }
}

TEST_F(MenuScreenTest, MusicAndSoundToggleWithOppositeSenses) {
    laterMenu();
    press("OpenSettings");
    press("MusicBtn");
    EXPECT_EQ(store->getInt("Music"), 1);
    EXPECT_TRUE(shown("backgrndMusic"));
    EXPECT_TRUE(shown("MusicON"));
    EXPECT_FALSE(shown("MusicOFF"));
    press("SoundBtn");
    EXPECT_EQ(store->getInt("Sound"), 1);
    EXPECT_TRUE(engine->audio().paused());
    EXPECT_TRUE(shown("SoundOFF"));
    EXPECT_FALSE(shown("SoundON"));
    // With sound off the music still toggles, and the pause holds.
    press("MusicBtn");
    EXPECT_EQ(store->getInt("Music"), 0);
    EXPECT_FALSE(shown("backgrndMusic"));
    EXPECT_TRUE(engine->audio().paused());
    press("SoundBtn");
    EXPECT_EQ(store->getInt("Sound"), 0);
    EXPECT_FALSE(engine->audio().paused());
    EXPECT_TRUE(shown("SoundON"));
    EXPECT_EQ(store->getInt("Music"), 0);

    // The saved settings come back on the next start: sound off pauses everything.
    store->setInt("Sound", 1);
    laterMenu();
    EXPECT_TRUE(engine->audio().paused());
    EXPECT_TRUE(shown("SoundOFF"));
}

TEST_F(MenuScreenTest, QualityFromTheSliderIsCutTowardsZero) {
    struct Case {
        float value;
        int level;
        std::string label;
    };
    const Case cases[] = {{2.7f, 2, "Medium"},
                          {0.0f, 0, "Too Low"},
                          {4.0f, 4, "Ultra"},
                          {5.0f, 5, "Ultra"}};  // 5: applied and saved, the label stays
    game::MenuScreen& m = laterMenu();
    eng::Slider& slider = component<eng::Slider>("QualitySlider");
    slider.wholeNumbers = false;
    slider.maxValue = 10.0f;  // a scene that lets the slider past the top
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        slider.setValueWithoutNotify(c.value);
        m.GraphicBtn();
        EXPECT_EQ(store->getInt("Quality"), c.level);
        EXPECT_EQ(engine->quality(), std::min(c.level, 4));
        EXPECT_EQ(text("QualityTxt"), c.label);
    }
}

TEST_F(MenuScreenTest, ControlSchemeButtonsMoveTheHighlight) {
    laterMenu();
    press("OpenSettings");
    press("ControlerNumber2");
    EXPECT_EQ(store->getInt("controlN"), 2);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(shown("ContBtnON" + std::to_string(i)), i == 2) << i;
}

TEST_F(MenuScreenTest, PlayerNameIsSavedShownAndLoggedEscaped) {
    laterMenu();
    press("OpenSettings");
    struct Case {
        std::string field;
        std::string kept;    // saved and shown
        std::string logged;  // after "Player String :  "
    };
    const std::vector<Case> cases = {
        {"Dusty", "Dusty", "Dusty"},
        {"", "", ""},
        {"Bad\nLine", "Bad\nLine", "Bad\\nLine"},
        // Put in the field past its limit (not typed): saved cut, as it is shown.
        {"Abcdefghijklmnopqrstuvwxyz", "Abcdefghijklmnopqrst", "Abcdefghijklmnopqrst"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        logged->clear();
        component<eng::TextEntry>("playerNametxt").text = c.field;
        press("PlayerName");
        EXPECT_EQ(store->getString("playername"), c.kept);
        EXPECT_EQ(text("playerNameSet"), c.kept);
        EXPECT_TRUE(logged->contains("Player String :  " + c.logged)) << errors();
    }
    EXPECT_EQ(component<eng::TextEntry>("playerNametxt").characterLimit,
              game::MenuScreen::kNameCharacters);
}

// Names a player (or anything typing for one) may give, typed into the field as the
// keyboard and the script's `type` deliver them, saved to a real store file and
// read back after the game closes it.
TEST_F(MenuScreenTest, HostileNamesRoundTripThroughAStoreFileExactlyOrCutAtTheLimit) {
    namespace fs = std::filesystem;
    const fs::path dir =
        fs::temp_directory_path() / ("mudline-menu-names-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    const fs::path file = dir / "progress.db";
    std::string why;
    engine.reset();
    store = eng::SavedStore::openFile(file, log, &why);
    ASSERT_TRUE(store) << why;
    engine = std::make_unique<eng::Engine>(log, *store);
    content::registerScenes(*engine);
    store->setInt("coins", 4321);
    store->setInt("LevelNumber", 17);
    store->setFloat("playertime", 83.5f);

    struct Case {
        std::string typed;
        std::string kept;    // what is saved and shown
        std::string logged;  // how the log line shows it
    };
    std::string emojiCut(19, 'a');
    const std::vector<Case> cases = {
        {"O'Brien \"Mud\" Rider", "O'Brien \"Mud\" Rider", "O'Brien \"Mud\" Rider"},
        {"Line\nTwo\tEsc\x1b[31m\x7f", "Line\nTwo\tEsc\x1b[31m\x7f",
         "Line\\nTwo\\tEsc\\x1b[31m\\x7f"},
        {"';DROP TABLE saved--", "';DROP TABLE saved--", "';DROP TABLE saved--"},
        {"'; DROP TABLE saved; --", "'; DROP TABLE saved;", "'; DROP TABLE saved;"},
        {"Zo\u00eb \u00d1and\u00fa \u6771\u4eac \U0001F3CD\uFE0F \u043c\u043e\u0442o",
         "Zo\u00eb \u00d1and\u00fa \u6771\u4eac \U0001F3CD\uFE0F \u043c\u043e\u0442o",
         "Zo\u00eb \u00d1and\u00fa \u6771\u4eac \U0001F3CD\uFE0F \u043c\u043e\u0442o"},
        {std::string(10000, 'x'), std::string(20, 'x'), std::string(20, 'x')},
        // Cut after the twentieth character, whatever its length in bytes.
        {[] {
             std::string s;
             for (int i = 0; i < 10000; ++i) s += "\u00e9";
             return s;
         }(),
         [] {
             std::string s;
             for (int i = 0; i < 20; ++i) s += "\u00e9";
             return s;
         }(),
         ""},
        {emojiCut + "\U0001F3CD" + "b", emojiCut + "\U0001F3CD", emojiCut + "\U0001F3CD"},
    };
    laterMenu();
    press("OpenSettings");
    eng::TextEntry* entry = &component<eng::TextEntry>("playerNametxt");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kept);
        logged->clear();
        engine->queueUi([entry, &c] { entry->type(c.typed); });
        frames(1);
        press("PlayerName");
        EXPECT_EQ(store->getString("playername"), c.kept);
        EXPECT_EQ(text("playerNameSet"), c.kept);
        const std::string logLine = "Player String :  " + (c.logged.empty() ? c.kept : c.logged);
        int lines = 0;
        for (const auto& l : logged->lines()) {
            EXPECT_EQ(l.text.find('\n'), std::string::npos) << l.text;
            lines += l.text == logLine;
        }
        EXPECT_EQ(lines, 1) << errors();
        EXPECT_EQ(errors(), "");

        // Closed and opened again: the same bytes, the table and every other key there.
        engine.reset();
        store.reset();
        store = eng::SavedStore::openFile(file, log, &why);
        ASSERT_TRUE(store) << why;
        EXPECT_TRUE(store->setAsidePath().empty());
        EXPECT_EQ(store->getString("playername"), c.kept);
        EXPECT_EQ(store->getInt("coins"), 4321);
        EXPECT_EQ(store->getInt("LevelNumber"), 17);
        EXPECT_EQ(store->getFloat("playertime"), 83.5f);
        engine = std::make_unique<eng::Engine>(log, *store);
        content::registerScenes(*engine);
        laterMenu();
        EXPECT_EQ(text("playerNameSet"), c.kept);
        press("OpenSettings");
        entry = &component<eng::TextEntry>("playerNametxt");
    }
    engine.reset();
    store.reset();
    fs::remove_all(dir);
}

// A saved name longer than the field takes (an older or edited store) is shown cut
// at a character boundary, with a line in the log, and stays stored as it is until
// the player saves another. One over the store's limit never gets in at all.
TEST_F(MenuScreenTest, ALongSavedNameIsShownCutAndKeptUntilANewOneIsSaved) {
    auto repeat = [](const std::string& piece, int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += piece;
        return s;
    };
    struct Case {
        std::string saved;
        std::string shown;
        std::size_t characters;  // 0: not cut
    };
    const std::vector<Case> cases = {
        {repeat("ab", 10), repeat("ab", 10), 0},
        {"Abcdefghijklmnopqrstuvwxyz", "Abcdefghijklmnopqrst", 26},
        {repeat("\u00e9", 2048), repeat("\u00e9", 20), 2048},
        {"a" + repeat("\U0001F3CD", 30), "a" + repeat("\U0001F3CD", 19), 31},
        // A stray byte counts as one character; a broken sequence is not split further.
        {std::string(19, 'a') + "\xe6\x9d" + "zz", std::string(19, 'a') + "\xe6\x9d", 22},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        logged->clear();
        store->setInt("onlyone", 2);
        store->setString("playername", c.saved);
        menu();
        EXPECT_EQ(text("playerNameSet"), c.shown);
        EXPECT_EQ(store->getString("playername"), c.saved);
        EXPECT_EQ(logged->contains("The saved player name is " + std::to_string(c.characters) +
                                   " characters long; using its first 20."),
                  c.characters != 0);
        EXPECT_EQ(errors(), "");
    }

    logged->clear();
    store->setString("playername", "Rider");
    store->setString("playername", std::string(10000, 'n'));
    EXPECT_NE(errors().find("Refused to save playername: the text is 10000 bytes long"),
              std::string::npos)
        << errors();
    menu();
    EXPECT_EQ(text("playerNameSet"), "Rider");
}

TEST_F(MenuScreenTest, EscapeAsksToQuitOnTheMainMenuAndGoesBackElsewhere) {
    laterMenu();
    EXPECT_FALSE(shown("QuitScr"));
    // A sub-screen: back to the main menu on release, no quit prompt.
    press("OpenSettings");
    key(eng::Key::Escape, true);
    EXPECT_FALSE(shown("QuitScr"));
    key(eng::Key::Escape, false);
    EXPECT_FALSE(shown("SettingScr"));
    EXPECT_TRUE(shown("MenuScr"));
    frames(2);
    EXPECT_FALSE(shown("QuitScr"));
    // The main menu: held Escape shows the confirmation, a second Escape closes it.
    key(eng::Key::Escape, true);
    EXPECT_TRUE(shown("QuitScr"));
    key(eng::Key::Escape, false);
    EXPECT_TRUE(shown("QuitScr"));
    key(eng::Key::Escape, true);
    key(eng::Key::Escape, false);
    EXPECT_FALSE(shown("QuitScr"));
}

}  // namespace

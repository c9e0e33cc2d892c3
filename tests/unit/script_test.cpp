// The automation script: the parser (a table of good and bad lines) and the player on a
// small fixture scene driven by the headless runner.

#include "app/script.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "app/exit_codes.h"
#include "app/runner.h"
#include "app/script_player.h"
#include "drive/car_controller.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/store.h"
#include "engine/ui.h"

namespace {

using app::CommandKind;
using app::parseScript;

// ---------------------------------------------------------------------------
// Parser

struct GoodLine {
    // Held as raw script text, so a backslash in a raw string literal reaches the parser as a
    // backslash and not as the character it stands for.
    const char* source;
    CommandKind kind;
    const char* name;  // object, scene, key, saved key or file
    const char* text;  // unescaped quoted text
};

// Each case is parsed as a script of its own and must give exactly one command. A command that has
// no use for `name` or `text` is expected to leave it empty. `key up w` must come back as "W", so
// key names are normalised, and `expect number` carries its comparison sign in `text`.
TEST(ScriptParser, ReadsEveryCommand) {
    // In the `type` case the script holds backslash escapes and the expected text holds what they
    // stand for: `\"` becomes a quote, `\n` a line break and `\\` one backslash. Cases with a
    // trailing `#` remark, a leading tab or trailing blanks must give the same command as the bare
    // line.
    const GoodLine cases[] = {
        {"wait 1.5", CommandKind::Wait, "", ""},
        {"wait until active WinTxt true 120", CommandKind::WaitUntilActive, "WinTxt", ""},
        {"wait until scene Ending 400", CommandKind::WaitUntilScene, "Ending", ""},
        {"frames 10", CommandKind::Frames, "", ""},
        {"load Race", CommandKind::Load, "Race", ""},
        {"key down Escape", CommandKind::KeyDown, "Escape", ""},
        {"key up w", CommandKind::KeyUp, "W", ""},
        {"click LevelScr/CoinsTxt", CommandKind::Click, "LevelScr/CoinsTxt", ""},
        {R"(click "Play Button")", CommandKind::Click, "Play Button", ""},
        {"slider MusicSlider 0.25", CommandKind::Slider, "MusicSlider", ""},
        {R"(type NameInput "Al \"Ace\"\n2\\")", CommandKind::Type, "NameInput", "Al \"Ace\"\n2\\"},
        {"autopilot on", CommandKind::Autopilot, "", ""},
        {"set coins int -500", CommandKind::Set, "coins", ""},
        {R"(expect text timer "01:30"   # the count-down starts)", CommandKind::ExpectText, "timer",
         "01:30"},
        {R"(expect text TimesText "Times Up\nYou Win")", CommandKind::ExpectText, "TimesText",
         "Times Up\nYou Win"},
        {"expect active PauseSetting true", CommandKind::ExpectActive, "PauseSetting", ""},
        {"expect canControl OppQuad1 false", CommandKind::ExpectCanControl, "OppQuad1", ""},
        {"expect saved coins 500", CommandKind::ExpectSaved, "coins", ""},
        {"expect scene Ending", CommandKind::ExpectScene, "Ending", ""},
        {R"(expect log "a # is not a comment in quotes")", CommandKind::ExpectLog, "",
         "a # is not a comment in quotes"},
        {"dump out/state.json", CommandKind::Dump, "out/state.json", ""},
        {R"(screenshot "my shot.png")", CommandKind::Screenshot, "my shot.png", ""},
        {"\tquit  ", CommandKind::Quit, "", ""},
        {"stats  # memory, files, threads", CommandKind::Stats, "", ""},
        {"place Barrel at PlayerQuad1", CommandKind::Place, "Barrel", ""},
        {"expect number SpeedTxt > 20", CommandKind::ExpectNumber, "SpeedTxt", ">"},
        {"expect number CheckpointTxt = -1.5", CommandKind::ExpectNumber, "CheckpointTxt", "="},
        {"tap 1175 490", CommandKind::Tap, "", ""},
    };
    for (const GoodLine& g : cases) {
        SCOPED_TRACE(g.source);
        const app::ParsedScript p = parseScript(g.source);
        // ASSERT and not EXPECT, because `commands[0]` is read below and a refused script has no
        // commands. The message after `<<` is evaluated only when the check fails, so an empty
        // `error` is not dereferenced on the good path.
        ASSERT_FALSE(p.error) << p.error->message;
        ASSERT_EQ(p.commands.size(), 1u);
        const app::Command& c = p.commands[0];
        EXPECT_EQ(c.kind, g.kind);
        EXPECT_EQ(c.line, 1);
        EXPECT_EQ(c.name, g.name);
        EXPECT_EQ(c.text, g.text);
    }
}

// Covers the fields the table above leaves out: numbers, counts, keys, flags, stored values and
// offsets. All twelve commands come from one script, so the index into `c` follows the line order:
// `c[0]` is the wait and `c[11]` the place.
TEST(ScriptParser, KeepsTypedArguments) {
    // A new line has to go at the end, or every index below it shifts.
    const app::ParsedScript p = parseScript(
        "wait 2.5\nframes 7\nslider S -0.5\nkey down Space\nautopilot off\n"
        "expect active X true\nset a int 42\nset b float 0.1\nset c string \"x y\"\n"
        "expect saved a -3.25\nexpect saved c \"\"\n"
        "place World/Barrel at \"PlayerQuad1\" 0 1.5 -2\n");
    ASSERT_FALSE(p.error) << p.error->message;
    ASSERT_EQ(p.commands.size(), 12u);
    const auto& c = p.commands;
    EXPECT_DOUBLE_EQ(c[0].number, 2.5);
    EXPECT_EQ(c[1].count, 7);
    EXPECT_DOUBLE_EQ(c[2].number, -0.5);
    EXPECT_EQ(c[3].key, eng::Key::Space);
    EXPECT_FALSE(c[4].flag);
    EXPECT_TRUE(c[5].flag);
    // `std::get` throws when the variant holds another type, so these three lines check the type
    // named in the script as well as the value.
    EXPECT_EQ(std::get<int32_t>(c[6].value), 42);
    // An exact comparison: the parsed value has to be the very float that the literal 0.1f gives,
    // not merely a close one.
    EXPECT_EQ(std::get<float>(c[7].value), 0.1f);
    EXPECT_EQ(std::get<std::string>(c[8].value), "x y");
    // `quoted` records whether the expected value was written as text or as a number, and so which
    // of `text` and `number` counts. It is what sets the empty text `""` in `c[10]` apart from
    // having no text at all.
    EXPECT_FALSE(c[9].expected.quoted);
    EXPECT_DOUBLE_EQ(c[9].expected.number, -3.25);
    EXPECT_TRUE(c[10].expected.quoted);
    EXPECT_EQ(c[10].expected.text, "");
    EXPECT_EQ(c[11].name, "World/Barrel");
    EXPECT_EQ(c[11].target, "PlayerQuad1");
    // The outer parentheses are needed: without them the preprocessor would take the commas in the
    // template arguments and the braces as separators between macro arguments.
    EXPECT_EQ(c[11].offset, (std::array<float, 3>{0.0f, 1.5f, -2.0f}));
}

TEST(ScriptParser, SkipsCommentsAndBlankLinesAndCountsLines) {
    const app::ParsedScript p =
        parseScript("# a menu flow\n\n   \nwait 1 # settle\r\n#frames 3\nquit");
    ASSERT_FALSE(p.error) << p.error->message;
    ASSERT_EQ(p.commands.size(), 2u);
    EXPECT_EQ(p.commands[0].line, 4);
    EXPECT_EQ(p.commands[1].line, 6);
}

// One refused line with a fragment of its error. Only a fragment is compared, so the rest of the
// wording can change without touching the table.
struct BadLine {
    const char* source;
    const char* message;  // part of the error
};

// Covers unknown words, missing and surplus arguments, quoting mistakes and values of the wrong
// kind. Several cases also pin the usage hint or the offending word that the message quotes back,
// since that is what a script's writer has to go by.
TEST(ScriptParser, RejectsBadLinesWithAReason) {
    const BadLine cases[] = {
        {"jump 3", "unknown command \"jump\""},
        {"\"wait\" 1", "must start with a command"},
        {"wait", "missing SECONDS: usage is wait SECONDS"},
        {"wait -1", "the time must be a number from 0 to 86400 seconds, found \"-1\""},
        {"wait soon", "the time must be a number"},
        {"wait nan", "the time must be a number"},
        {"wait 1 2", "unexpected \"2\""},
        {"wait until active WinTxt true", "missing SECONDS"},
        {"wait until shown WinTxt true 5", "waits for \"active\""},
        {"wait until active WinTxt maybe 5", "true"},
        {"wait until active WinTxt true -1", "the time limit must be a number from 0 to 86400"},
        {"wait until scene Ending", "missing SECONDS: usage is wait until scene SCENE SECONDS"},
        {"wait until scene Ending soon", "the time limit must be a number"},
        {"wait until scene Ending -1", "the time limit must be a number from 0 to 86400"},
        {"stats all", "unexpected \"all\": usage is stats"},
        {"frames 1.5", "whole number"},
        {"frames -2", "whole number"},
        {"load", "missing SCENE"},
        {"key press Escape", "expected down or up"},
        {"key down Q", "unknown key \"Q\""},
        {"click", "missing OBJECT"},
        {"click A B", "unexpected \"B\""},
        {"click \"\"", "the object is empty"},
        {"slider S loud", "the slider value must be a number"},
        {"type Name hello", "must be in double quotes, found \"hello\""},
        {"autopilot yes", "expected on or off"},
        {"set coins int 2147483648", "whole number"},
        {"set coins int 1.5", "whole number"},
        {"set nos float 1e39", "must be a number"},
        {"set name string bob", "must be in double quotes"},
        {"set x bool 1", "the type must be int, float or string"},
        {"set x int", "missing VALUE"},
        {"expect", "expect needs what to check"},
        {"expect size 5", "unknown check \"size\""},
        {"expect active X maybe", "expected true or false"},
        {"expect saved coins lots", "a number or a quoted text"},
        {"expect text timer 01:30", "must be in double quotes"},
        {"expect text timer \"01:30", "unterminated quoted text"},
        {R"(expect text timer "a\tb")", "unknown escape \"\\t\""},
        {R"(expect text timer "x"y)", "followed by a space"},
        {"expect log", "missing \"TEXT\""},
        {"dump", "missing FILE"},
        {"quit now", "unexpected \"now\": usage is quit"},
        {"ab\"c", "a quote inside the word"},
        {"place Barrel", "missing at"},
        {"place Barrel on Quad", "expected at, found \"on\""},
        {"place Barrel at Quad 1 2", "missing DZ"},
        {"place Barrel at Quad 1 up 2", "the offset must be a number"},
        {"place Barrel at Quad 0 1e39 0", "the offset must be a number"},  // past a float
        {"place Barrel at Quad 1 2 3 4", "unexpected \"4\""},
        {"expect number SpeedTxt >= 20", "the comparison must be <, = or >, found \">=\""},
        {"expect number SpeedTxt \">\" 20", "the comparison must be <, = or >"},
        {"expect number SpeedTxt > fast", "the value must be a number"},
        {"expect number SpeedTxt >", "missing VALUE"},
        {"tap 100", "missing Y: usage is tap X Y"},
        {"tap left 100", "x must be a number"},
        {"tap 100 1e39", "y must be a number"},
    };
    for (const BadLine& b : cases) {
        SCOPED_TRACE(b.source);
        const app::ParsedScript p = parseScript(b.source);
        // Stops here if the line was taken, since the next two checks read through `p.error`.
        ASSERT_TRUE(p.error);
        EXPECT_EQ(p.error->line, 1);
        EXPECT_NE(p.error->message.find(b.message), std::string::npos) << p.error->message;
        // A refused script hands back no commands, so a caller cannot play part of it by mistake.
        EXPECT_TRUE(p.commands.empty());
    }
}

// Every duration, count and number has an upper bound: at it the line is taken, just
// past it (or anywhere up to a double's end) it is refused with the range it names.
TEST(ScriptParser, EveryNumberHasAStatedBound) {
    struct Case {
        const char* source;
        const char* error;  // part of it; nullptr when the line is taken
    };
    // Pairs sit on both sides of a limit: 86400 is taken and 86400.001 refused, 5184000 is taken
    // and 5184001 refused. 9223372036854775807 is the largest signed 64-bit number and
    // 99999999999999999999 does not fit in 64 bits, yet both must get the ordinary range message.
    // A `float` to store has to fit a float, while the number in `expect number` may go up to
    // 1e300 because it is kept as a double.
    const Case cases[] = {
        {"wait 86400", nullptr},
        {"wait 0", nullptr},
        {"wait 86400.001",
         "the time must be a number from 0 to 86400 seconds, found \"86400.001\""},
        {"wait 1e308", "the time must be a number from 0 to 86400 seconds, found \"1e308\""},
        {"wait inf", "the time must be a number from 0 to 86400 seconds"},
        {"wait until scene Ending 86400", nullptr},
        {"wait until scene Ending 1e308",
         "the time limit must be a number from 0 to 86400 seconds"},
        {"wait until active WinTxt true 86401", "the time limit must be a number from 0 to 86400"},
        {"wait until active WinTxt true 1e308", "the time limit must be a number from 0 to 86400"},
        {"frames 5184000", nullptr},
        {"frames 5184001", "the frame count must be a whole number from 0 to 5184000"},
        {"frames 9223372036854775807", "from 0 to 5184000"},
        {"frames 99999999999999999999", "from 0 to 5184000"},
        {"slider S 1000000", nullptr},
        {"slider S -1e300", "the slider value must be a number from -1000000 to 1000000"},
        {"tap 10000 -10000", nullptr},
        {"tap 10001 0", "x must be a number from -10000 to 10000"},
        {"tap 0 1e30", "y must be a number from -10000 to 10000"},
        {"place Barrel at Quad 0 -100000 0", nullptr},
        {"place Barrel at Quad 0 0 1e20",
         "the offset must be a number from -100000 to 100000 metres"},
        {"set nos float 3.4e38", nullptr},
        {"set nos float -1e300",
         "the value must be a number from -3.40282347e+38 to 3.40282347e+38"},
        {"set coins int -2147483648", nullptr},
        {"set coins int 1e3", "whole number from -2147483648 to 2147483647"},
        {"expect number SpeedTxt < 1e300", nullptr},
        {"expect number SpeedTxt < 1e309", "the value must be a number, found"},
        {"expect saved coins -1e300", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        const app::ParsedScript p = parseScript(c.source);
        // A null `error` marks a line at or inside its bound: it has to parse, and there is no
        // message to look for, so the rest of the loop body is skipped.
        if (!c.error) {
            EXPECT_FALSE(p.error) << p.error->message;
            continue;
        }
        ASSERT_TRUE(p.error);
        EXPECT_NE(p.error->message.find(c.error), std::string::npos) << p.error->message;
    }
}

TEST(ScriptParser, AnErrorAnywhereFailsTheWholeScriptWithItsLine) {
    const app::ParsedScript p = parseScript("wait 1\n# fine so far\nfrobnicate\nquit\n");
    ASSERT_TRUE(p.error);
    EXPECT_EQ(p.error->line, 3);
    EXPECT_TRUE(p.commands.empty());
}

// `quoteText` and the parser have to agree on the escapes. Each text goes out through one and back
// in through the other, including the empty text, line breaks, quotes, backslashes and a `#` that
// must not start a comment.
TEST(ScriptParser, QuotedTextReadsBackAsTheSameText) {
    for (const std::string s : {"", "plain", "Times Up\nYou Win", "a \"b\" \\c", "# x"}) {
        const app::ParsedScript p = parseScript("expect log " + app::quoteText(s));
        ASSERT_FALSE(p.error) << p.error->message;
        EXPECT_EQ(p.commands.at(0).text, s);
    }
    // A control character is written as a two-digit hex escape. This checks the written form
    // alone; it is not read back.
    EXPECT_EQ(app::quoteText("a\x01"), "\"a\\x01\"");
}

// ---------------------------------------------------------------------------
// Player

// Counts what reaches the scene from the script.
class Probe : public eng::Component {
  public:
    // Counts presses, not frames: a Space held over several frames adds one.
    int spaceDowns = 0;
    void Update() override {
        if (input().getKeyDown(eng::Key::Space)) ++spaceDowns;
    }
};

// Asks for the Race scene on its `frames`th update.
class LoadsRaceAfter : public eng::Component {
  public:
    // Counted down before it is compared, so 1 asks on the first update and 30 on the thirtieth.
    // Once past 0 it goes on into negative numbers and does not ask again; a start of 0 or less
    // would miss the mark.
    int frames = 1;
    void Update() override {
        if (--frames == 0) engine().loadScene("Race");
    }
};

// A small engine with two scenes, Menu and Race, an in-memory store and a log that the script
// player can search. The constructor leaves Menu loaded and runs no frames. Tests hand script text
// to `play`, then look at the returned status, the messages in `out` and the state of the engine,
// which lives on between several `play` calls in one test.
class ScriptPlayerTest : public ::testing::Test {
  protected:
    ScriptPlayerTest() {
        // Attached before the store and the engine are built, so anything they log from the start
        // is caught too. The player gets this same sink and searches it for `expect log`.
        log.addSink(recent);
        store = eng::SavedStore::inMemory(log);
        engine = std::make_unique<eng::Engine>(log, *store);
        // The builder runs again on every load of Menu, which is how a test gets back to untouched
        // widgets. Both scenes have to be registered before the load below.
        engine->registerScene("Menu", [this](eng::Scene& s) { buildMenu(s); });
        engine->registerScene("Race", [](eng::Scene& s) { s.create("Track"); });
        engine->loadSceneNow("Menu");
    }

    // Besides the working widgets there is an object for each way a command can fail: a label
    // without a button, a button that takes no clicks, a button under an inactive parent and a
    // name that occurs twice.
    void buildMenu(eng::Scene& s) {
        s.create("Title").add<eng::Text>().text = "Hello";
        // Speed reads as a number as a whole. Ratio merely begins with one, so it shows that "3/7"
        // is not taken for 3.
        s.create("Speed").add<eng::Text>().text = "87";
        s.create("Ratio").add<eng::Text>().text = "3/7";
        auto& play = s.create("PlayBtn").add<eng::Button>();
        // Leaves three traces a script or test can check: the count, the log line and the scene
        // change. `loadScene` only asks for the change, which lands at the end of the frame,
        // unlike `loadSceneNow` in the constructor.
        play.onClick = [this] {
            ++plays;
            log.info("Play pressed");
            engine->loadScene("Race");
        };
        s.create("QuitBtn").add<eng::Button>().onClick = [this] { engine->quit(); };
        s.create("Locked").add<eng::Button>().interactable = false;
        // Only the parent is switched off. Inner keeps its own active flag but counts as inactive
        // through the panel, a difference that the click and dump tests both rely on.
        eng::GameObject& panel = s.create("Hidden");
        s.create("Inner", &panel).add<eng::Button>();
        panel.setActive(false);
        // Two objects share the name Dup, so the bare name is ambiguous and a path is needed. Only
        // the one under A has a button, and that button has no handler: clicking it succeeds and
        // changes nothing in the scene.
        s.create("Dup", &s.create("A")).add<eng::Button>();
        s.create("Dup", &s.create("B"));
        s.create("Volume").add<eng::Slider>();
        s.create("Name").add<eng::TextEntry>();
        s.create("Car").add<drive::CarController>().canControl = false;
        // Set again whenever Menu is built, so it refers to the newest Menu's probe. Read it while
        // that scene is still the loaded one.
        probe = &s.create("Probe").add<Probe>();
    }

    // Parses and plays `source` as "t.mud"; the messages land in `out`.
    int play(const std::string& source) {
        const app::ParsedScript p = parseScript(source);
        // Throws because a mistake in the test's own script must not look like one of the exit
        // statuses under test. GoogleTest's ASSERT macros cannot be used here, as they need a
        // function that returns void.
        if (p.error) throw std::runtime_error("bad test script: " + p.error->message);
        // A fixed step of 1/60 s makes the frame counts exact: `wait 1` is 60 frames. The runner
        // and the player are new for each call, while the engine, the store, the log and `out`
        // carry over.
        app::HeadlessRunner runner(*engine, 1.0f / 60.0f);
        app::ScriptPlayer player(*engine, runner, *recent, "t.mud", out);
        return player.play(p.commands);
    }

    // The order of these members matters. They are destroyed from the bottom up, so the engine
    // goes before the store and the log it was given references to.
    eng::Log log;
    std::shared_ptr<eng::RecentLogSink> recent = std::make_shared<eng::RecentLogSink>();
    std::unique_ptr<eng::SavedStore> store;
    std::unique_ptr<eng::Engine> engine;
    // Collects the messages of every `play` call in a test. A test that needs the output of one
    // call alone empties it first with `out.str("")`.
    std::ostringstream out;
    Probe* probe = nullptr;
    int plays = 0;
};

struct Outcome {
    const char* script;
    int status;
    const char* message;  // part of what is printed; "" when nothing must be
};

// A check that does not hold, or a widget that is there but cannot be used, ends with
// `kExitFailed`. A name that matches no object, matches two, or asks to load or wait for an
// unregistered scene ends with `kExitUsage`. `expect scene Nope` is merely a failed check,
// although no such scene exists. A screenshot without a display gives a note and the script goes
// on.
TEST_F(ScriptPlayerTest, ChecksAndErrorsEndTheRunWithTheirStatus) {
    const Outcome cases[] = {
        {"expect text Title \"Hello\"\nexpect scene Menu", app::kExitOk, ""},
        {"wait 0\nexpect text Title \"Bye\"", app::kExitFailed,
         "t.mud:2: expected text \"Bye\" in Title, found \"Hello\""},
        {"expect scene Nope", app::kExitFailed, "t.mud:1: expected scene Nope, found Menu"},
        {"click Nothing", app::kExitUsage, "t.mud:1: error: no object named \"Nothing\""},
        {"click Dup", app::kExitUsage,
         "\"Dup\" is ambiguous (2 objects in scene \"Menu\"), use a path"},
        {"click A/Dup", app::kExitOk, ""},
        {"click Locked", app::kExitFailed, "cannot click Locked: its button does not take clicks"},
        {"click Hidden/Inner", app::kExitFailed, "cannot click Hidden/Inner: it is not active"},
        {"click Title", app::kExitFailed, "cannot click Title: it has no button"},
        {"slider Title 1", app::kExitFailed, "it has no slider"},
        {"type Title \"x\"", app::kExitFailed, "it has no text entry"},
        {"expect active Hidden false\nexpect active Hidden/Inner false", app::kExitOk, ""},
        {"expect active Title false", app::kExitFailed,
         "expected active false in Title, found true"},
        {"expect canControl Car false", app::kExitOk, ""},
        {"expect canControl Title true", app::kExitFailed, "found no car controller"},
        {"expect text Car \"x\"", app::kExitFailed, "found no text label"},
        {"expect log \"never said\"", app::kExitFailed,
         "expected log \"never said\", never logged"},
        {"screenshot shot.png\nexpect scene Menu", app::kExitOk, "t.mud:1: note: screenshot"},
        // An unknown scene is found before anything runs: line 1 never plays.
        {"expect scene Nope\nload Nowhere", app::kExitUsage,
         "t.mud:2: error: no scene named \"Nowhere\""},
        {"wait until scene Nowhere 1", app::kExitUsage, "t.mud:1: error: no scene named"},
        {"wait until scene Race 0.5", app::kExitFailed,
         "t.mud:1: expected scene Race within 0.500000 s, found Menu"},
        // A label read as a number: the whole text must be one.
        {"expect number Speed > 20\nexpect number Speed < 88\nexpect number Speed = 87",
         app::kExitOk, ""},
        {"expect number Speed > 87", app::kExitFailed,
         "t.mud:1: expected a number > 87 in Speed, found \"87\""},
        {"expect number Speed < 87", app::kExitFailed, "expected a number < 87"},
        {"expect number Title > 0", app::kExitFailed, "found \"Hello\", not a number"},
        {"expect number Ratio = 3", app::kExitFailed, "found \"3/7\", not a number"},
        {"expect number Car > 0", app::kExitFailed, "found no text label"},
    };
    for (const Outcome& o : cases) {
        SCOPED_TRACE(o.script);
        out.str("");
        // Builds Menu afresh, so a slider, label or scene changed by one case cannot decide the
        // next.
        engine->loadSceneNow("Menu");
        EXPECT_EQ(play(o.script), o.status);
        EXPECT_NE(out.str().find(o.message), std::string::npos) << out.str();
        // Searching for an empty text succeeds on any output, so silence needs a check of its own.
        // The screenshot case also passes but prints a note, which is why its message is not empty
        // and this is skipped.
        if (o.status == app::kExitOk && *o.message == '\0') {
            EXPECT_EQ(out.str(), "");
        }
    }
}

// The way the expected value is written has to fit the stored type: a quoted "5" does not match
// the int 5, nor a bare 5 the string "5". Floats are compared with some slack: against a stored
// 1000, 1000.05 passes and 1000.2 fails. Strings have to match to the letter, including case.
TEST_F(ScriptPlayerTest, SavedValuesCompareAsTheirStoredType) {
    const Outcome cases[] = {
        {"set coins int 5\nexpect saved coins 5", app::kExitOk, ""},
        {"set coins int 5\nexpect saved coins 6", app::kExitFailed,
         "expected saved coins 6, found 5"},
        {"set coins int 5\nexpect saved coins \"5\"", app::kExitFailed, "found int 5"},
        {"set nos float 0.1\nexpect saved nos 0.10000001", app::kExitOk, ""},
        {"set nos float 1000\nexpect saved nos 1000.05", app::kExitOk, ""},
        {"set nos float 1000\nexpect saved nos 1000.2", app::kExitFailed,
         "expected saved nos 1000.2, found 1000"},
        {"set who string \"Al\"\nexpect saved who \"Al\"", app::kExitOk, ""},
        {"set who string \"Al\"\nexpect saved who \"al\"", app::kExitFailed, "found \"Al\""},
        {"set who string \"5\"\nexpect saved who 5", app::kExitFailed, "found string \"5\""},
        // A key never written reads as the default, as the game sees it.
        {"expect saved never 0\nexpect saved never \"\"", app::kExitOk, ""},
        {"expect saved never 1", app::kExitFailed, "found nothing (the key is not set)"},
    };
    // The store is not emptied between cases. That does no harm because a case either sets its key
    // first or reads `never`, which none of them sets.
    for (const Outcome& o : cases) {
        SCOPED_TRACE(o.script);
        out.str("");
        EXPECT_EQ(play(o.script), o.status);
        // An empty message matches any output, so the passing cases here are judged by their
        // status alone.
        EXPECT_NE(out.str().find(o.message), std::string::npos) << out.str();
    }
}

// The click runs one frame, in which the handler is called and the scene change it asked for
// lands. The two checks after it run no frame, so the total stays at 1.
TEST_F(ScriptPlayerTest, ClickRunsTheHandlerInOneFrame) {
    const uint64_t before = engine->time().frameCount();
    EXPECT_EQ(play("click PlayBtn\nexpect scene Race\nexpect log \"Play pressed\""), app::kExitOk)
        << out.str();
    EXPECT_EQ(plays, 1);
    EXPECT_EQ(engine->time().frameCount() - before, 1u);
}

TEST_F(ScriptPlayerTest, WaitUntilSceneStopsOnTheFrameTheSceneChanges) {
    // The play button's scene change lands at the end of the click's frame: the wait
    // then runs no frame at all.
    const uint64_t before = engine->time().frameCount();
    EXPECT_EQ(play("click PlayBtn\nwait until scene Race 5\nexpect scene Race"), app::kExitOk)
        << out.str();
    EXPECT_EQ(engine->time().frameCount() - before, 1u);
    // A change thirty frames on: the wait ends on that frame.
    engine->loadSceneNow("Menu");
    // Added after the load, since loading replaces the scene the timer has to live in.
    engine->scene()->create("Timer").add<LoadsRaceAfter>().frames = 30;
    const uint64_t start = engine->time().frameCount();
    // The limit of 5 s would be 300 frames at 1/60 s. A count of 30 therefore shows that the wait
    // ended on the change and not on its limit.
    EXPECT_EQ(play("wait until scene Race 5"), app::kExitOk) << out.str();
    EXPECT_EQ(engine->time().frameCount() - start, 30u);
}

// The numbers of a stats line, by field name; fails the test on a malformed line.
std::map<std::string, long long> statsFields(const std::string& line) {
    std::map<std::string, long long> fields;
    std::istringstream in(line);
    std::string word;
    in >> word;
    // EXPECT rather than ASSERT, as this function returns a value. A bad line is marked as a
    // failure and reading goes on.
    EXPECT_EQ(word, "stats") << line;
    while (in >> word) {
        const std::size_t eq = word.find('=');
        EXPECT_NE(eq, std::string::npos) << line;
        // Without this skip, `eq + 1` would wrap round to 0 and the whole word would go to
        // `stoll`, which throws when no number is at the front.
        if (eq == std::string::npos) continue;
        fields[word.substr(0, eq)] = std::stoll(word.substr(eq + 1));
    }
    return fields;
}

// Builds its own runner and player instead of calling `play`, because the stats lines go to a
// separate report stream passed as the last argument. Scripts can then print figures without
// disturbing the messages.
TEST_F(ScriptPlayerTest, StatsPrintsMemoryFilesThreadsAndTheFrame) {
    std::ostringstream report;
    const app::ParsedScript p = parseScript("frames 3\nstats\nstats");
    ASSERT_FALSE(p.error);
    app::HeadlessRunner runner(*engine, 1.0f / 60.0f);
    app::ScriptPlayer player(*engine, runner, *recent, "t.mud", out, report);
    const uint64_t frame = engine->time().frameCount();
    ASSERT_EQ(player.play(p.commands), app::kExitOk) << out.str();
    EXPECT_EQ(out.str(), "");  // nothing on the message stream

    std::istringstream lines(report.str());
    std::string first, second, extra;
    ASSERT_TRUE(std::getline(lines, first));
    ASSERT_TRUE(std::getline(lines, second));
    // Two `stats` commands must give two lines and nothing more.
    EXPECT_FALSE(std::getline(lines, extra));
    const auto f = statsFields(first);
    const std::vector<std::string> names = {"rss_kb", "peak_kb", "fds", "threads", "frame"};
    // The count together with the name checks below pins the exact set of fields: one added,
    // dropped or renamed fails the test.
    ASSERT_EQ(f.size(), names.size()) << first;
    for (const std::string& n : names) EXPECT_TRUE(f.count(n)) << n << " in " << first;
    EXPECT_GT(f.at("rss_kb"), 1000);
    EXPECT_GE(f.at("peak_kb"), f.at("rss_kb"));
    EXPECT_GE(f.at("threads"), 1);
    // `stats` reports the engine's running frame count. The three frames of the script are added
    // to whatever had run before it.
    EXPECT_EQ(f.at("frame"), static_cast<long long>(frame + 3));

    // The descriptors counted are the process's own: one more open file shows up, and
    // the listing's own descriptor never does.
    const long long fds = f.at("fds");
    EXPECT_GE(fds, 3);  // stdin, stdout, stderr at least
    // Kept open on purpose until the end of the test, so that the count taken on the next lines
    // includes one more descriptor. The path is part of Linux's proc file system.
    std::ifstream held("/proc/self/status");
    ASSERT_TRUE(held);
    EXPECT_EQ(statsFields(app::processStatsLine(0)).at("fds"), fds + 1);
    // Both lines were taken in the same run, before `held` was opened. Equal counts show that
    // producing a stats line leaves no descriptor open behind it.
    EXPECT_EQ(statsFields(second).at("fds"), fds);
}

TEST_F(ScriptPlayerTest, KeysTapsAndClicksAreTheDeviceUsedLast) {
    using D = eng::InputDevice;
    ASSERT_EQ(play("key down Space\nframes 1"), app::kExitOk);
    EXPECT_EQ(engine->input().lastDevice(), D::Keyboard);
    ASSERT_EQ(play("tap 10 10"), app::kExitOk);
    EXPECT_EQ(engine->input().lastDevice(), D::Pointer);
    // The first script does not let Space go, so this one releases it before the new press. The
    // key steps are followed by a frame; the tap and the click need no `frames` line for the
    // device to change.
    ASSERT_EQ(play("key up Space\nkey down Space\nframes 1"), app::kExitOk);
    EXPECT_EQ(engine->input().lastDevice(), D::Keyboard);
    ASSERT_EQ(play("click A/Dup"), app::kExitOk);
    EXPECT_EQ(engine->input().lastDevice(), D::Pointer);
}

TEST_F(ScriptPlayerTest, PlaceMovesAnObjectOntoAnotherWithAnOffset) {
    // Values that a float holds exactly, so the results can be compared with `==`. Title at (10,
    // 2, -4) plus the offset (0, 1.5, -2) puts Car at (10, 3.5, -6); Probe, placed without an
    // offset, lands on Title's own position.
    engine->scene()->find("Title")->setPosition({10.0f, 2.0f, -4.0f});
    EXPECT_EQ(play("place Car at Title 0 1.5 -2\nplace Probe at Title"), app::kExitOk) << out.str();
    EXPECT_EQ(engine->scene()->find("Car")->position(), glm::vec3(10.0f, 3.5f, -6.0f));
    EXPECT_EQ(engine->scene()->find("Probe")->position(), glm::vec3(10.0f, 2.0f, -4.0f));
    // An unknown target is an error in the script, with the same status as a click on an object
    // that does not exist.
    EXPECT_EQ(play("place Car at Nowhere"), app::kExitUsage);
    EXPECT_NE(out.str().find("no object named \"Nowhere\""), std::string::npos) << out.str();
}

TEST_F(ScriptPlayerTest, WidgetsAndKeysReachTheScene) {
    // The first press is seen in one frame, the release in the next, and the second press is held
    // for two frames. That makes two presses for the probe to count, not three, which would be the
    // number of frames with Space down.
    EXPECT_EQ(play("slider Volume 0.25\ntype Name \"Bob\"\nkey down Space\nframes 1\n"
                   "key up Space\nframes 1\nkey down Space\nframes 2\nautopilot on"),
              app::kExitOk)
        << out.str();
    eng::Scene& s = *engine->scene();
    EXPECT_FLOAT_EQ(s.find("Volume")->require<eng::Slider>().value(), 0.25f);
    EXPECT_EQ(s.find("Name")->require<eng::TextEntry>().text, "Bob");
    EXPECT_EQ(probe->spaceDowns, 2);
    EXPECT_TRUE(engine->autopilot);
}

// `wait` is measured in real seconds and is not stretched by the time scale. Only the game clock
// slows down.
TEST_F(ScriptPlayerTest, WaitCountsRealTimeSoGameTimeFollowsTheScale) {
    const uint64_t before = engine->time().frameCount();
    ASSERT_EQ(play("wait 1"), app::kExitOk);
    EXPECT_EQ(engine->time().frameCount() - before, 60u);
    // Sixty steps of 1/60 s add up with small rounding errors, hence the tolerance. The clock is
    // compared with 1.0 directly because no frame has run before this script.
    EXPECT_NEAR(engine->time().time(), 1.0, 1e-4);

    engine->time().setTimeScale(0.5f);
    const double t0 = engine->time().time();
    ASSERT_EQ(play("wait 2\nframes 3"), app::kExitOk);
    // At half speed the 120 frames of `wait 2` add 1 s of game time, and three more frames add 3 ×
    // 0.5 / 60 = 0.025 s, so 1.025 s in all.
    EXPECT_NEAR(engine->time().time() - t0, 1.0 + 1.5 / 60.0, 1e-4);
    EXPECT_EQ(engine->time().frameCount() - before, 60u + 120u + 3u);
}

// The line after `quit` would fail if it were played. A good status with no output shows that it
// was not, and that a script's own `quit` needs no note.
TEST_F(ScriptPlayerTest, QuittingEndsTheScriptWithoutFailure) {
    EXPECT_EQ(play("quit\nexpect scene Nope"), app::kExitOk);
    EXPECT_TRUE(engine->quitRequested());
    EXPECT_EQ(out.str(), "");
}

// Here the game asks to quit through a button and not the script. The remaining lines are skipped
// in the same way, but a note names the line, so a run cut short can be told from one that
// finished.
TEST_F(ScriptPlayerTest, TheGameQuittingSkipsTheRestWithANote) {
    EXPECT_EQ(play("click QuitBtn\nexpect scene Nope"), app::kExitOk);
    EXPECT_NE(out.str().find("t.mud:1: note: the game quit here"), std::string::npos) << out.str();
}

TEST_F(ScriptPlayerTest, DumpWritesTheSceneTheStoreAndTheLog) {
    // The process id keeps test runs going on at the same time from writing to the same file.
    const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                       ("mudline-dump-" + std::to_string(getpid()) + ".json");
    ASSERT_EQ(play("set coins int 7\nslider Volume 0.5\ndump " + file.string()), app::kExitOk)
        << out.str();
    std::ifstream in(file);
    const nlohmann::json j = nlohmann::json::parse(in);
    // Removed as soon as it is parsed, so a failing check below does not leave the file behind.
    std::filesystem::remove(file);
    EXPECT_EQ(j["scene"], "Menu");
    EXPECT_EQ(j["saved"]["coins"], 7);
    // All start as false, so an object missing from the dump fails the test just like one with
    // wrong values.
    bool sawTitle = false, sawVolume = false, sawCar = false, sawInner = false;
    for (const auto& o : j["objects"]) {
        if (o["path"] == "Title") sawTitle = o["text"] == "Hello" && o["color"].size() == 4;
        if (o["path"] == "Volume") sawVolume = o["value"] == 0.5;
        if (o["path"] == "Car") sawCar = o["canControl"] == false;
        // Inner shows both flags side by side: `active` is false because of its parent, while
        // `activeSelf` still holds its own setting.
        if (o["path"] == "Hidden/Inner")
            sawInner = o["active"] == false && o["activeSelf"] == true && o["interactable"] == true;
    }
    EXPECT_TRUE(sawTitle && sawVolume && sawCar && sawInner) << j.dump(2);
    EXPECT_TRUE(j["log"].is_array());
}

// The directory does not exist, so the file cannot be opened. That counts as a mistake in the
// script, not as a failed check.
TEST_F(ScriptPlayerTest, AnUnwritableDumpIsAScriptError) {
    EXPECT_EQ(play("dump /nonexistent-dir/x.json"), app::kExitUsage);
    EXPECT_NE(out.str().find("t.mud:1: error: cannot write the dump file"), std::string::npos);
}

}  // namespace

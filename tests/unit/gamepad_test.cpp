// Game controllers: the readings as pure functions (dead zones, triggers, d-pad,
// buttons, the stick as focus steps), and a virtual controller plugged into a real
// race through SDL's hot-plug events: it drives, its loss pauses the race, and the
// next one plugged in takes over and resumes through the pause panel.

#include "app/gamepad.h"

#include <gtest/gtest.h>

#include <SDL2/SDL.h>  // virtual controllers (the tests are built without SDL's paths)
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "engine/physics.h"
#include "engine/ui.h"
#include "game/race/pause.h"
#include "support/case_name.h"
#include "support/engine_rig.h"
#include "support/game_fixture.h"

namespace {

using app::PadPress;
using eng::Key;
using eng::ui::Direction;

// Checks controller input at two levels. The pure functions that turn raw readings into axes, key
// presses and focus steps run against tables and short sequences. The GamepadRace tests then plug
// SDL virtual controllers into a loaded race, where a change travels from SDL's events through
// Gamepads into the engine's input and takes effect when play() runs frames. Setting a virtual
// axis or button therefore does nothing visible until play() is called. The last test reads a
// mapping file from disk.
struct AxisCase {
    const char* name;
    int16_t raw;
    float stick;    // stickValue(raw)
    float trigger;  // triggerValue(raw), for raw >= 0
};

class PadAxes : public ::testing::TestWithParam<AxisCase> {};

TEST_P(PadAxes, DeadZoneThenRescaled) {
    const AxisCase& c = GetParam();
    // The tolerance covers the uneven raw range: 16384 / 32767 is slightly more than a half.
    EXPECT_NEAR(app::stickValue(c.raw), c.stick, 1e-3f);
    // A trigger's travel starts at 0, so negative readings are checked for the stick alone.
    if (c.raw >= 0) {
        EXPECT_NEAR(app::triggerValue(c.raw), c.trigger, 1e-3f);
    }
}

// The stick's dead zone is 0.2 and the trigger's 0.06, with the rest stretched back to 1: half
// travel gives (0.5 - 0.2) / 0.8 = 0.375 on the stick and 0.44 / 0.94 = 0.468 on the trigger. 6553
// is just under 0.2, so the stick still rests. -32768 is one step longer than the positive side
// and must still end at -1.
INSTANTIATE_TEST_SUITE_P(
    Readings, PadAxes,
    ::testing::Values(AxisCase{"Rest", 0, 0.0f, 0.0f},
                      // 6% of travel: past the trigger's dead zone, inside the stick's.
                      AxisCase{"Drift", 1966, 0.0f, 0.0f},
                      AxisCase{"LightTouch", 3277, 0.0f, (0.1f - 0.06f) / 0.94f},
                      AxisCase{"StickEdge", 6553, 0.0f, (0.2f - 0.06f) / 0.94f},
                      AxisCase{"Half", 16384, 0.375f, (0.5f - 0.06f) / 0.94f},
                      AxisCase{"Full", 32767, 1.0f, 1.0f},
                      AxisCase{"HalfLeft", -16384, -0.375f, 0.0f},
                      AxisCase{"FullLeft", -32768, -1.0f, 0.0f}),
    testing_support::CaseName());

TEST(PadDrive, DpadSteersAtFullLockOverTheStickAndTriggersArePedals) {
    app::PadState s;
    s.leftX = 16384;
    s.rightTrigger = 32767;
    s.leftTrigger = 16384;
    app::PadDrive d = app::driveFrom(s);
    EXPECT_NEAR(d.steer, 0.375f, 1e-3f);
    EXPECT_FLOAT_EQ(d.throttle, 1.0f);
    EXPECT_NEAR(d.brake, (0.5f - 0.06f) / 0.94f, 1e-3f);
    // The d-pad replaces the stick's 0.375 and is not added to it.
    s.dpadLeft = true;
    EXPECT_FLOAT_EQ(app::driveFrom(s).steer, -1.0f);
    s.dpadRight = true;  // both at once cancel, and the stick steers again
    EXPECT_NEAR(app::driveFrom(s).steer, 0.375f, 1e-3f);
}

struct ButtonCase {
    const char* name;
    app::PadButton button;
    // The same button can mean two things: false gives the driving action, true the one for moving
    // through menus.
    bool navigating;
    PadPress::Kind kind;
    Key key;            // for Kind::Key
    Direction towards;  // for Kind::Navigate
};

class PadButtons : public ::testing::TestWithParam<ButtonCase> {};

TEST_P(PadButtons, DoWhatTheKeyboardDoes) {
    const ButtonCase& c = GetParam();
    const PadPress p = app::pressOf(c.button, c.navigating);
    // Stops here on a wrong kind, because the key and the direction mean something for their own
    // kind only.
    ASSERT_EQ(p.kind, c.kind);
    if (c.kind == PadPress::Kind::Key) {
        EXPECT_EQ(p.key, c.key);
    }
    if (c.kind == PadPress::Kind::Navigate) {
        EXPECT_EQ(p.direction, c.towards);
    }
}

using K = PadPress::Kind;
// A gives F while driving but presses the focused item in a menu; B gives Space or Escape in the
// same way. The d-pad yields no press while driving, since its steering goes through driveFrom.
INSTANTIATE_TEST_SUITE_P(
    Mapping, PadButtons,
    ::testing::Values(
        ButtonCase{"ANitro", app::PadButton::A, false, K::Key, Key::F, {}},
        ButtonCase{"APresses", app::PadButton::A, true, K::Press, {}, {}},
        ButtonCase{"ShoulderNitro", app::PadButton::RightShoulder, false, K::Key, Key::F, {}},
        ButtonCase{"BHandbrake", app::PadButton::B, false, K::Key, Key::Space, {}},
        ButtonCase{"BBack", app::PadButton::B, true, K::Key, Key::Escape, {}},
        ButtonCase{"StartPauses", app::PadButton::Start, false, K::Key, Key::Escape, {}},
        ButtonCase{"DpadSteersOnly", app::PadButton::DpadLeft, false, K::None, {}, {}},
        ButtonCase{"DpadMoves", app::PadButton::DpadLeft, true, K::Navigate, {}, Direction::Left},
        ButtonCase{"DpadDown", app::PadButton::DpadDown, true, K::Navigate, {}, Direction::Down},
        ButtonCase{"XUnused", app::PadButton::X, true, K::None, {}, {}}),
    testing_support::CaseName());

TEST(StickNavigator, OneStepPerPushThenRepeatsWhileHeld) {
    // One navigator serves the whole test, as it remembers the current push and how long it has
    // lasted.
    app::StickNavigator nav;
    const float dt = 1.0f / 60.0f;
    EXPECT_FALSE(nav.update(0.5f, 0.0f, dt));  // not far enough
    // The larger axis decides: 0.9 to the right outweighs 0.2 on the other axis.
    EXPECT_EQ(nav.update(0.9f, 0.2f, dt), Direction::Right);
    // Counts the steps given over a stretch of frames with the stick held right. Calls add up,
    // since the navigator keeps its timer between them.
    auto hold = [&](float seconds) {
        int steps = 0;
        for (float t = 0.0f; t < seconds; t += dt) steps += nav.update(0.9f, 0.0f, dt) ? 1 : 0;
        return steps;
    };
    // One frame plus 0.4 s is about 0.417 s, still short of the first repeat at 0.45 s. The next
    // stretch brings the hold to about 2 s, where 1 + 1.55 / 0.16 = 10.7 steps are expected, give
    // or take one.
    EXPECT_EQ(hold(0.4f), 0) << "no repeat before the first delay";
    // Held for 2 s in all: the first repeat at 0.45 s, then one every 0.16 s.
    EXPECT_NEAR(hold(1.6f), 1 + (2.0f - 0.45f) / 0.16f, 1.0f);
    EXPECT_FALSE(nav.update(0.5f, 0.0f, dt)) << "easing back does not step";
    // Near the centre the stick counts as released, so the push upwards that follows steps at once
    // without waiting for a repeat.
    EXPECT_FALSE(nav.update(0.1f, 0.0f, dt));
    EXPECT_EQ(nav.update(0.0f, -0.8f, dt), Direction::Up);
}

TEST(GamepadMappings, DataDirThenTheConfigDir) {
    const char* old = std::getenv("XDG_CONFIG_HOME");
    // Copied before setenv is called, which may invalidate the pointer from getenv.
    const std::string saved = old ? old : "";
    setenv("XDG_CONFIG_HOME", "/cfg", 1);
    EXPECT_EQ(app::mappingFiles("/data"),
              (std::vector<std::filesystem::path>{"/data/gamecontrollerdb.txt",
                                                  "/cfg/mudline/gamecontrollerdb.txt"}));
    setenv("XDG_CONFIG_HOME", "relative", 1);  // ignored, as the base directories say
    // Makes sure HOME is set, keeping its value if it has one, because the fallback path is built
    // from it.
    setenv("HOME", getenv("HOME") ? getenv("HOME") : "/home/x", 1);
    EXPECT_EQ(app::mappingFiles("/data").back(),
              std::filesystem::path(getenv("HOME")) / ".config/mudline/gamecontrollerdb.txt");
    if (old)
        setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
}

// A real race with a controller plugged in through SDL's virtual joysticks, which
// raise the same hot-plug events as hardware and need no display.
class GamepadRace : public testing_support::GameFixture {
  protected:
    void SetUp() override {
        GameFixture::SetUp();
        // Saved before the load, so the race scene finds these values when it is built.
        store->setInt("LevelNumber", 1);
        store->setInt("gameplaystart", 1);  // the start counter, no instruction panel
        load("Race");
    }
    void TearDown() override {
        // Holds just what the test left plugged in, since unplug() takes its entry out. Virtual
        // devices belong to SDL and not to the fixture, so one left attached would turn up in the
        // next test.
        for (int index : attached_) SDL_JoystickDetachVirtual(index);
        pads.reset();
    }

    // Plugs a virtual controller in; its device index.
    int plug(const char* name) {
        // Zeroed first, so the fields not set below, callbacks among them, are null.
        SDL_VirtualJoystickDesc d{};
        d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        d.naxes = SDL_CONTROLLER_AXIS_MAX;
        d.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        d.name = name;
        const int index = SDL_JoystickAttachVirtualEx(&d);
        // A failed attach gives a negative index, which is returned to the test but not kept for
        // detaching.
        if (index >= 0) attached_.push_back(index);
        return index;
    }
    void unplug(int index) {
        // Taken off the list first, so TearDown doesn't detach it a second time.
        std::erase(attached_, index);
        SDL_JoystickDetachVirtual(index);
    }
    // SDL's handle on the virtual device, to move its sticks and press its buttons.
    static SDL_Joystick* device(int index) {
        // SDL finds a joystick by instance id only once it has been opened, so play() must run
        // after plug() before this handle is used.
        return SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(index));
    }

    // Frames as the window runs them: SDL's events, the controllers, the engine.
    void play(int n) {
        const float dt = 1.0f / 60.0f;
        // The order matters: events first, so a controller just plugged in or lost is known to
        // update(), and the engine last, so its frame sees the input set in the same round.
        for (int i = 0; i < n; ++i) {
            SDL_Event e;
            while (SDL_PollEvent(&e)) pads->handle(e);
            pads->update(dt);
            engine->frame(dt);
        }
    }

    // Handed to Gamepads, so it is declared before pads and destroyed after it.
    eng::ui::UiFocus focus;
    std::unique_ptr<app::Gamepads> pads;

  private:
    std::vector<int> attached_;
};

TEST_F(GamepadRace, DrivesThenUnpluggedPausesAndTheNextOneTakesOver) {
    pads = std::make_unique<app::Gamepads>(*engine, focus, std::vector<std::filesystem::path>{});
    play(60);  // past the loading screen
    ASSERT_TRUE(app::raceDriving(*engine->scene()));

    const int first = plug("Test Pad One");
    ASSERT_GE(first, 0) << SDL_GetError();
    play(2);
    ASSERT_EQ(pads->connected(), 1u);
    EXPECT_EQ(pads->driverName(), "Test Pad One");
    EXPECT_EQ(logged->count("Game controller connected: Test Pad One"), 1u);

    // Full throttle, and A for nitro.
    eng::GameObject* quad = engine->scene()->findWithTag("Player");
    ASSERT_NE(quad, nullptr);
    SDL_JoystickSetVirtualAxis(device(first), SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    SDL_JoystickSetVirtualButton(device(first), SDL_CONTROLLER_BUTTON_A, 1);
    play(120);
    EXPECT_FLOAT_EQ(engine->input().axis(eng::Axis::Throttle), 1.0f);
    EXPECT_GT(glm::length(quad->require<eng::RigidBody>().velocity()), 3.0f);
    auto* pause = engine->scene()->findObjectOfType<game::Pause>();
    ASSERT_NE(pause, nullptr);
    auto& race = *pause;
    EXPECT_TRUE(race.isNitro);

    unplug(first);
    play(2);
    EXPECT_EQ(pads->connected(), 0u);
    EXPECT_TRUE(race.PauseSetting->activeInHierarchy());
    EXPECT_FLOAT_EQ(engine->time().timeScale(), 0.001f);
    EXPECT_FLOAT_EQ(engine->input().axis(eng::Axis::Throttle), 0.0f);
    EXPECT_FALSE(race.isNitro) << "the nitro key is let go with the controller";
    EXPECT_EQ(logged->count("the race is paused"), 1u);

    // Another one, at once: A shows the focus on the pause panel, then presses RESUME.
    const int second = plug("Test Pad Two");
    play(2);
    EXPECT_EQ(pads->driverName(), "Test Pad Two");
    for (int press = 0; press < 2; ++press) {
        SDL_JoystickSetVirtualButton(device(second), SDL_CONTROLLER_BUTTON_A, 1);
        play(1);
        SDL_JoystickSetVirtualButton(device(second), SDL_CONTROLLER_BUTTON_A, 0);
        play(1);
    }
    EXPECT_FALSE(race.PauseSetting->activeInHierarchy());
    EXPECT_FLOAT_EQ(engine->time().timeScale(), 1.0f);
    EXPECT_TRUE(app::raceDriving(*engine->scene()));
    EXPECT_FALSE(race.isNitro) << "A pressed the button, not the nitro";
}

TEST_F(GamepadRace, StartPausesAndLosingItThenOrOutsideARaceChangesNothing) {
    pads = std::make_unique<app::Gamepads>(*engine, focus, std::vector<std::filesystem::path>{});
    play(60);
    const int pad = plug("Test Pad");
    play(2);
    auto* pause = engine->scene()->findObjectOfType<game::Pause>();
    ASSERT_NE(pause, nullptr);
    auto& race = *pause;
    SDL_JoystickSetVirtualButton(device(pad), SDL_CONTROLLER_BUTTON_START, 1);
    play(1);
    SDL_JoystickSetVirtualButton(device(pad), SDL_CONTROLLER_BUTTON_START, 0);
    play(1);
    ASSERT_TRUE(race.PauseSetting->activeInHierarchy());
    EXPECT_FALSE(engine->input().getKey(Key::Escape));
    focus.mark(*engine->scene(), app::navigationAllowed(*engine->scene()));
    EXPECT_EQ(focus.current(*engine->scene())->gameObject().name(), "ResumeBtn")
        << "Start shows the focus on the pause panel at once";

    unplug(pad);
    play(2);
    EXPECT_EQ(logged->count("the race is paused"), 0u);
    EXPECT_EQ(logged->count("Game controller disconnected: Test Pad."), 1u);

    engine->loadScene("Menu");
    play(2);
    unplug(plug("Menu Pad"));
    play(2);
    EXPECT_EQ(logged->count("the race is paused"), 0u);
    EXPECT_EQ(engine->scene()->name(), "Menu");
}

TEST(GamepadFiles, ExtraMappingsAreRead) {
    testing_support::EngineRig rig;
    const auto dir =
        std::filesystem::temp_directory_path() / ("mudline-pads-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    {
        // The stream has its own scope, so the file is closed and complete before Gamepads reads
        // it.
        std::ofstream f(dir / "gamecontrollerdb.txt");
        f << "# made-up controller\n"
             "03000000aaaa0000bbbb000000000000,Mud Test Wheel,a:b0,b:b1,leftx:a0,"
             "righttrigger:a1,lefttrigger:a2,platform:Linux,\n";
    }
    eng::ui::UiFocus focus;
    {
        app::Gamepads pads(*rig.engine, focus, app::mappingFiles(dir));
        // One mapping is reported for two lines of text: the comment line doesn't count. The entry
        // names the Linux platform, and SDL skips mappings meant for another one.
        EXPECT_EQ(rig.lines(eng::LogLevel::Info, "gamecontrollerdb.txt: 1"), 1u);
        EXPECT_EQ(rig.errors(), 0u);
    }
    std::filesystem::remove_all(dir);
}

TEST(GamepadFiles, MappingsPastTheLineCapAreCut) {
    struct Case {
        const char* text;
        std::size_t max;
        const char* kept;
        std::size_t lines, keptLines;
    };
    const Case cases[] = {
        {"", 2, "", 0, 0},
        {"a\nb\n", 2, "a\nb\n", 2, 2},
        {"# head\na\n\nb\n# tail\n", 2, "# head\na\n\nb\n# tail\n", 2, 2},
        {"a\n# note\nb\nc\nd", 2, "a\n# note\nb\n", 4, 2},
        {"a\nb\nc", 0, "", 3, 0},
        {"  \t\r\na", 1, "  \t\r\na", 1, 1},  // a blank line is no mapping
    };
    for (const Case& c : cases) {
        const app::KeptMappings k = app::keptMappings(c.text, c.max);
        EXPECT_EQ(k.text, c.kept) << c.text;
        EXPECT_EQ(k.lines, c.lines) << c.text;
        EXPECT_EQ(k.kept, c.keptLines) << c.text;
    }
}

// A database with more mappings than the cap gives SDL only the first ones, and one
// that is no regular file or too large is refused, each with a line naming it.
TEST(GamepadFiles, LargeOrOddMappingFilesAreCutOrRefused) {
    testing_support::EngineRig rig;
    const auto dir =
        std::filesystem::temp_directory_path() / ("mudline-pads-big-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "mudline");
    const std::string file = (dir / "gamecontrollerdb.txt").string();
    {
        std::ofstream f(file);
        char guid[33];
        for (std::size_t i = 0; i < app::kMaxMappingLines + 3; ++i) {
            std::snprintf(guid, sizeof guid, "03000000%08zx0000000000000000", i);
            f << guid << ",Pad " << i << ",a:b0,b:b1,platform:Linux,\n";
        }
    }
    // The player's copy: a FIFO that no one writes, which must not hold start-up.
    const std::string fifo = (dir / "mudline" / "gamecontrollerdb.txt").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    eng::ui::UiFocus focus;
    {
        app::Gamepads pads(
            *rig.engine, focus,
            {dir / "gamecontrollerdb.txt", dir / "mudline" / "gamecontrollerdb.txt"});
        EXPECT_EQ(rig.errors("Game controller mappings " + file +
                             ": kept the first 5000 of 5003 "
                             "lines; the rest are not used."),
                  1u);
        EXPECT_EQ(rig.lines(eng::LogLevel::Info, file + ": 5000"), 1u);
        EXPECT_EQ(rig.errors("Game controller mappings " + fifo +
                             " is a FIFO, not a regular file; its mappings are not used."),
                  1u);
    }
    // Past the size cap the file is not read at all.
    std::filesystem::resize_file(file, app::kMaxMappingBytes + 1);
    {
        app::Gamepads pads(*rig.engine, focus, {dir / "gamecontrollerdb.txt"});
        EXPECT_EQ(rig.errors(file + " is larger than 2 MiB; its mappings are not used."), 1u);
    }
    std::filesystem::remove_all(dir);
}

}  // namespace

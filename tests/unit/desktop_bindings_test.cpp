// Key and controller bindings: the defaults, the path from a physical key to what the
// quad reads, conflicts, and the settings file (round trip, damaged file kept aside).
#include "engine/bindings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/desktop_settings.h"
#include "app/gamepad.h"
#include "drive/driving_controls.h"
#include "engine/input.h"
#include "engine/log.h"

namespace {

using eng::Action;
using eng::Key;
namespace fs = std::filesystem;

TEST(DesktopBindings, DefaultsAreTodaysKeysAndButtons) {
    const eng::Bindings b = eng::Bindings::defaults();
    struct Row {
        Action action;
        std::string key0, key1, button;
        Key gameKey;
    };
    const Row rows[] = {
        {Action::SteerLeft, "Left", "A", "", Key::Left},
        {Action::SteerRight, "Right", "D", "", Key::Right},
        {Action::Throttle, "Up", "W", "", Key::Up},
        {Action::Brake, "Down", "S", "", Key::Down},
        {Action::Handbrake, "Space", "", "B", Key::Space},
        {Action::Nitro, "F", "", "A", Key::F},
        {Action::Pause, "Escape", "", "Start", Key::Escape},
        {Action::Reset, "R", "", "Y", Key::R},
        {Action::Camera, "C", "", "Back", Key::C},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(eng::actionId(r.action)));
        EXPECT_EQ(b.of(r.action).keys[0], r.key0);
        EXPECT_EQ(b.of(r.action).keys[1], r.key1);
        EXPECT_EQ(b.of(r.action).button, r.button);
        EXPECT_EQ(eng::gameKeyOf(r.action), r.gameKey);
    }
    EXPECT_TRUE(b.conflicts().empty());
}

// Physical keys through BoundKeys into the engine's input, read as the quad reads it.
struct KeyPath {
    // The key handler below is given this member's address, so the bindings are declared first and
    // a rebind in the middle of a test takes effect at once. A copy of the struct would still
    // point at the original's bindings.
    eng::Bindings bindings = eng::Bindings::defaults();
    eng::Input input;
    eng::BoundKeys keys{&bindings};
    // One key event makes one frame: the event goes in first, beginFrame() takes it up, and only
    // then are the controls read. Keys pressed in earlier calls stay down until they are released.
    drive::DrivingControls::Reading press(std::string_view name, bool down) {
        keys.key(input, name, down);
        input.beginFrame();
        return drive::DrivingControls::readDevices(input);
    }
};

TEST(DesktopBindings, ARebindDrivesThroughTheRealInputPath) {
    KeyPath p;
    // Both slots have to change, because W sits in the second one; replacing only the first would
    // leave W driving.
    p.bindings.setKey(Action::Throttle, 0, "I");
    p.bindings.setKey(Action::Throttle, 1, "");
    EXPECT_EQ(p.press("W", true).throttle, 0.0f) << "W no longer drives";
    EXPECT_EQ(p.press("W", false).throttle, 0.0f);
    EXPECT_EQ(p.press("I", true).throttle, 1.0f);
    EXPECT_EQ(p.press("I", false).throttle, 0.0f);

    // Two keys of one action: letting go of one keeps the action held.
    EXPECT_EQ(p.press("Left", true).steer, -1.0f);
    EXPECT_EQ(p.press("A", true).steer, -1.0f);
    // Left and A both lead to the same engine key, so the release of one must not lift that key
    // while the other is still down. Only the next release brings the steering back to 0.
    EXPECT_EQ(p.press("Left", false).steer, -1.0f);
    EXPECT_EQ(p.press("A", false).steer, 0.0f);

    // A binding changed while its old key is held still lets go on release.
    p.press("Space", true);
    // When Space is released it is no longer bound to the handbrake. The release therefore has to
    // undo what the press did, not what the bindings say now, or the handbrake would stay on.
    p.bindings.setKey(Action::Handbrake, 0, "H");
    EXPECT_FALSE(p.press("Space", false).handbrake);

    // The UI's own keys reach the game as themselves whatever is bound.
    p.bindings.setKey(Action::Pause, 0, "P");
    // Pause now sits on P, yet Escape still arrives as itself. P in turn produces the engine's
    // Escape key, as that is the key the pause action stands for.
    p.press("Escape", true);
    EXPECT_TRUE(p.input.getKey(Key::Escape));
    p.press("Escape", false);
    p.press("P", true);
    EXPECT_TRUE(p.input.getKey(Key::Escape));
}

TEST(DesktopBindings, ControllerButtonsFollowTheBindings) {
    eng::Bindings b = eng::Bindings::defaults();
    using app::PadButton;
    EXPECT_EQ(app::drivingKeysOf(PadButton::A, b), std::vector<Key>{Key::F});
    EXPECT_EQ(app::drivingKeysOf(PadButton::RightShoulder, b), std::vector<Key>{Key::F});
    EXPECT_EQ(app::drivingKeysOf(PadButton::Back, b), std::vector<Key>{Key::C});
    b.setButton(Action::Nitro, "X");
    b.setButton(Action::Reset, "RightShoulder");
    EXPECT_TRUE(app::drivingKeysOf(PadButton::A, b).empty());
    EXPECT_EQ(app::drivingKeysOf(PadButton::X, b), std::vector<Key>{Key::F});
    EXPECT_EQ(app::drivingKeysOf(PadButton::RightShoulder, b), std::vector<Key>{Key::R});
    // Start pauses even when pause is bound elsewhere.
    b.setButton(Action::Pause, "Back");
    EXPECT_EQ(app::drivingKeysOf(PadButton::Start, b), std::vector<Key>{Key::Escape});
}

// Sharing an input is allowed: it is listed as a conflict, but the key still works for both of its
// actions.
TEST(DesktopBindings, AConflictIsReportedAndDoesBoth) {
    KeyPath p;
    // Up is throttle's first key and B is the handbrake's button by default, so these two calls
    // make one key conflict and one button conflict.
    p.bindings.setKey(Action::Nitro, 1, "Up");
    p.bindings.setButton(Action::Reset, "B");
    const auto c = p.bindings.conflicts();
    ASSERT_EQ(c.size(), 2u);
    // The order is part of the check: the key conflict comes before the button one, and within
    // each pair the action that held the input by default comes first.
    EXPECT_EQ(c[0].first, Action::Throttle);
    EXPECT_EQ(c[0].second, Action::Nitro);
    EXPECT_EQ(c[0].input, "Up");
    EXPECT_FALSE(c[0].button);
    EXPECT_EQ(c[1].first, Action::Handbrake);
    EXPECT_EQ(c[1].second, Action::Reset);
    EXPECT_TRUE(c[1].button);
    EXPECT_TRUE(p.bindings.inConflict(Action::Nitro));
    EXPECT_FALSE(p.bindings.inConflict(Action::Brake));
    p.press("Up", true);
    EXPECT_TRUE(p.input.getKey(Key::Up));
    EXPECT_TRUE(p.input.getKey(Key::F));
}

// A capture takes a single input and then ends; deliver() tells whether a capture was waiting to
// take it.
TEST(DesktopBindings, CaptureHandsOverOnceAndEscapeCancels) {
    eng::Desktop d;
    std::vector<std::string> got;
    d.beginCapture(
        [&](const std::string& n, bool button) { got.push_back(n + (button ? "*" : "")); });
    // Escape counts as delivered, but the callback receives an empty name instead of "Escape",
    // which is how it learns of the cancel.
    EXPECT_TRUE(d.deliver("Escape", false));
    EXPECT_FALSE(d.deliver("K", false)) << "one capture, one key";
    d.beginCapture(
        [&](const std::string& n, bool button) { got.push_back(n + (button ? "*" : "")); });
    EXPECT_TRUE(d.deliver("Y", true));
    // K is missing because no capture was open when it arrived. The star shows that the second
    // input was reported as a button.
    EXPECT_EQ(got, (std::vector<std::string>{"", "Y*"}));
}

// Each test gets a folder of its own, made in the constructor and removed in the destructor, and a
// log whose lines are kept so that tests can look for complaints.
class DesktopSettingsFile : public ::testing::Test {
  protected:
    DesktopSettingsFile() {
        // The process id and the test's name together keep tests that run at the same time out of
        // each other's folders.
        dir = fs::temp_directory_path() /
              ("mudline-desk-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A folder left by an earlier run that had the same process id is cleared first, because
        // the tests check exactly which files exist.
        fs::remove_all(dir);
        fs::create_directories(dir);
        log.addSink(sink);
    }
    ~DesktopSettingsFile() override { fs::remove_all(dir); }
    // The stream is a temporary, so it is closed at the end of the statement and the text is in
    // the file before a test loads it.
    void write(const std::string& text) { std::ofstream(dir / "desktop.conf") << text; }
    static std::string read(const fs::path& f) {
        std::ifstream in(f);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    fs::path dir;
    eng::Log log;
    std::shared_ptr<eng::MemoryLogSink> sink = std::make_shared<eng::MemoryLogSink>();
};

TEST_F(DesktopSettingsFile, SavedSettingsComeBack) {
    eng::Desktop a;
    a.bindings.setKey(Action::Nitro, 0, "Left Shift");
    a.bindings.setKey(Action::SteerLeft, 1, "");
    a.bindings.setButton(Action::Reset, "");
    a.bindings.setKey(Action::Camera, 1, "V");
    a.display = {true, 0, 0, 80};
    a.cameraView = eng::CameraView::Bumper;
    app::DesktopSettingsFile file(dir / "desktop.conf", log);
    ASSERT_TRUE(file.save(a));
    eng::Desktop b;
    file.load(b);
    EXPECT_EQ(b.bindings, a.bindings);
    EXPECT_EQ(b.display, a.display);
    EXPECT_EQ(b.cameraView, eng::CameraView::Bumper);
    for (const auto& l : sink->lines()) ADD_FAILURE() << l.text;
    // Nothing but the file itself is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(DesktopSettingsFile, ADamagedFileIsKeptAsideAndTheRestStillApplies) {
    const std::string text =
        "ui-scale = 90\n"
        "key.throttle = Up, Nowhere\n"  // not a key: line ignored, default kept
        "key.nitro = Return\n"          // the menus' key
        "window = 12x12\n"
        "button.pause = Z\n"
        "gibberish\n"
        "key.reset = T\n"
        "camera = sideways\n";  // not a view: the chase view stays
    write(text);
    eng::Desktop d;
    app::DesktopSettingsFile file(dir / "desktop.conf", log);
    file.load(d);
    const eng::Bindings defaults = eng::Bindings::defaults();
    EXPECT_EQ(d.display.uiScale, 90);
    EXPECT_EQ(d.display.width, 1280);
    EXPECT_EQ(d.bindings.of(Action::Throttle).keys, defaults.of(Action::Throttle).keys);
    EXPECT_EQ(d.bindings.of(Action::Nitro).keys, defaults.of(Action::Nitro).keys);
    EXPECT_EQ(d.bindings.of(Action::Pause).button, "Start");
    EXPECT_EQ(d.bindings.of(Action::Reset).keys[0], "T");
    EXPECT_EQ(d.cameraView, eng::CameraView::Chase);
    std::size_t errors = 0;
    for (const auto& l : sink->lines()) errors += l.level == eng::LogLevel::Error;
    EXPECT_EQ(errors, 6u);
    EXPECT_FALSE(fs::exists(dir / "desktop.conf"));
    EXPECT_EQ(read(dir / "desktop.conf.bad"), text) << "the player's file is kept as it was";

    // Not text at all: the defaults, the file kept aside too.
    write(std::string("\x89PNG\0\0\x01", 7));
    eng::Desktop e;
    e.display.uiScale = 90;
    file.load(e);
    EXPECT_EQ(e.bindings, defaults);
    EXPECT_EQ(e.display.uiScale, 90);
    EXPECT_EQ(read(dir / "desktop.conf.bad").size(), 7u);

    // A folder where the copy would go is not ours to clear: it stays as it is, and so
    // does the damaged file, with an error saying it could not be kept aside.
    fs::remove(dir / "desktop.conf.bad");
    fs::create_directory(dir / "desktop.conf.bad");
    std::ofstream(dir / "desktop.conf.bad" / "notes.txt") << "mine";
    write("gibberish\n");
    sink->clear();
    eng::Desktop f;
    file.load(f);
    EXPECT_EQ(read(dir / "desktop.conf.bad" / "notes.txt"), "mine");
    EXPECT_EQ(read(dir / "desktop.conf"), "gibberish\n");
    EXPECT_TRUE(sink->contains("Cannot keep the damaged settings as " +
                               (dir / "desktop.conf.bad").string()));
}

// A file saved by an earlier build and then edited by hand
// (tests/support/conf/desktop.conf): tabs, no spaces, a repeated setting, a CRLF line
// and no line break at the end. It loads whole, stays where it is and logs nothing.
TEST_F(DesktopSettingsFile, AnEarlierSavedFileLoadsAsItAlwaysDid) {
    const fs::path fixture =
        fs::path(__FILE__).parent_path().parent_path() / "support" / "conf" / "desktop.conf";
    fs::copy_file(fixture, dir / "desktop.conf");
    eng::Desktop d;
    app::DesktopSettingsFile file(dir / "desktop.conf", log);
    file.load(d);
    EXPECT_EQ(d.display, (eng::DisplayPrefs{true, 0, 0, 90}));
    EXPECT_EQ(d.cameraView, eng::CameraView::NearChase);
    eng::Bindings want = eng::Bindings::defaults();
    want.setButton(Action::Throttle, "RightShoulder");
    want.setButton(Action::Brake, "LeftShoulder");
    want.setKey(Action::Nitro, 0, "Left Shift");
    want.setKey(Action::Nitro, 1, "N");
    want.setKey(Action::Reset, 1, "Home");
    want.setButton(Action::Reset, "");
    EXPECT_EQ(d.bindings, want);
    for (const auto& l : sink->lines()) ADD_FAILURE() << l.text;
    EXPECT_TRUE(fs::exists(dir / "desktop.conf"));
    EXPECT_FALSE(fs::exists(dir / "desktop.conf.bad"));
}

TEST(DesktopSettingsText, BadLinesAreNamedByTheirNumber) {
    const app::DesktopSettingsText t = app::parseDesktopSettings(
        "fullscreen\n\n  # a comment\nwindow = 12x12\n= yes\nui-scale = 80 # small\n"
        "key.nitro = F=G\ncamera = near\n");
    EXPECT_EQ(t.problems, (std::vector<std::string>{
                              "line 1: expected \"name = value\"",
                              "line 4: window is WIDTHxHEIGHT (at least 320x240) or desktop",
                              "line 5: unknown setting \"\"",
                              "line 6: ui-scale is a percentage from 75 to 100",
                              "line 7: unknown or reserved key \"F=G\"",
                          }));
    EXPECT_EQ(t.cameraView, eng::CameraView::NearChase);
}

}  // namespace

namespace {

// The window a run opens: the command line's size and mode win over desktop.conf for
// that run; what it does not give comes from the saved settings.
struct RunCase {
    std::vector<std::string> args;
    eng::DisplayPrefs saved;
    int width, height;
    bool fullscreen, desktopSize;
};

TEST(WindowForRun, TheCommandLineWinsOverTheSavedSettings) {
    const RunCase cases[] = {
        // --size equal to the default size still wins (it used to be taken for "not given").
        {{"--size", "1280x720"}, {false, 1600, 900, 100}, 1280, 720, false, false},
        {{"--size=800x600"}, {true, 1600, 900, 100}, 800, 600, true, false},
        {{}, {false, 1600, 900, 100}, 1600, 900, false, false},
        {{"--windowed"}, {true, 1600, 900, 100}, 1600, 900, false, false},
        {{"--fullscreen"}, {false, 1600, 900, 100}, 1600, 900, true, false},
        // The last of the two mode options counts.
        {{"--fullscreen", "--windowed"}, {true, 1024, 768, 100}, 1024, 768, false, false},
        {{"--windowed", "--fullscreen"}, {false, 1024, 768, 100}, 1024, 768, true, false},
        // A saved "window = desktop" takes the desktop's size, unless --size is given.
        {{}, {false, 0, 0, 100}, 1280, 720, false, true},
        {{"--size", "2560x1080"}, {false, 0, 0, 100}, 2560, 1080, false, false},
    };
    for (const RunCase& c : cases) {
        std::string line;
        for (const auto& a : c.args) line += a + " ";
        const app::ParsedOptions p = app::parseOptions(c.args);
        ASSERT_EQ(p.error, "") << line;
        const app::RunWindow w = app::windowForRun(p.options, c.saved);
        EXPECT_EQ(w.width, c.width) << line;
        EXPECT_EQ(w.height, c.height) << line;
        EXPECT_EQ(w.fullscreen, c.fullscreen) << line;
        EXPECT_EQ(w.desktopSize, c.desktopSize) << line;
    }
}

// A change made on the settings screen reaches the window only in what it changed, so
// a run's --size survives a new key binding or UI scale.
TEST(WindowForRun, OnlyWhatTheSettingsChangedReachesTheWindow) {
    const eng::DisplayPrefs saved{false, 1600, 900, 100};
    eng::DisplayPrefs after = saved;
    after.uiScale = 90;
    app::WindowChange c = app::windowChange(saved, after);
    EXPECT_FALSE(c.size);
    EXPECT_FALSE(c.fullscreen);
    after.width = 1920;
    after.height = 1080;
    c = app::windowChange(saved, after);
    EXPECT_TRUE(c.size);
    EXPECT_FALSE(c.fullscreen);
    after = saved;
    after.fullscreen = true;
    c = app::windowChange(saved, after);
    EXPECT_FALSE(c.size);
    EXPECT_TRUE(c.fullscreen);
}

}  // namespace

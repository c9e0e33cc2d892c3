// The on-screen driving controls as drawn on the real "Race" HUD: presses reach the
// controls or the HUD's buttons the way the window sends them, the chosen scheme's
// widgets alone show, and the drawn controls follow what the fingers hold.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "content/race_controls.h"
#include "drive/driving_controls.h"
#include "engine/ui.h"
#include "game/race/pause.h"
#include "support/case_name.h"
#include "support/game_fixture.h"

namespace {

using content::PointerPhase;
using drive::DrivingControls;
using testing_support::GameFixture;

glm::vec2 centre(const eng::UiBox& b) {
    return {b.x + 0.5f * b.w, b.y + 0.5f * b.h};
}

class RaceControlsTest : public GameFixture {
  protected:
    // A race past its loading screen, with the first-race instructions already seen.
    void race(int scheme = 0) {
        store->setInt("LevelNumber", 1);
        store->setInt("gameplaystart", 1);
        store->setInt("controlN", scheme);
        load("Race");
        run(0.5);
    }
    DrivingControls& controls() { return component<DrivingControls>("RMB"); }
    game::Pause& pause() { return component<game::Pause>("RaceController"); }
    // One pointer event as the window delivers it, then a frame to draw it. A press
    // is a use of the pointer, as the window notes it.
    void pointer(PointerPhase phase, int finger, glm::vec2 p) {
        if (phase == PointerPhase::Down) engine->input().notePointer();
        engine->queueUi([this, phase, finger, p] {
            content::routePointer(*engine->scene(), router, phase, finger, p);
        });
        frames(1);
    }
    glm::vec2 at(const std::string& name) { return centre(eng::ui::boxOf(object(name))); }
    bool shown(const std::string& name) { return eng::ui::visible(object(name)); }

    eng::ui::PointerRouter router;
};

TEST_F(RaceControlsTest, GasPedalDrivesWhileHeldAndLooksPressed) {
    race();
    const glm::vec4 idle = component<eng::Image>("GasPedal").color;
    EXPECT_EQ(idle, content::kControlIdle);
    EXPECT_LT(idle.a, 0.5f);  // the track shows through

    pointer(PointerPhase::Down, 0, centre(DrivingControls::kAccelerate));
    EXPECT_EQ(controls().throttle(), 1.0f);
    EXPECT_EQ(component<eng::Image>("GasPedal").color, content::kControlPressed);
    EXPECT_EQ(component<eng::Image>("BrakePedal").color, content::kControlIdle);
    EXPECT_EQ(router.heldButton(*engine->scene()), nullptr);  // handled once, by the controls

    pointer(PointerPhase::Up, 0, centre(DrivingControls::kAccelerate));
    EXPECT_EQ(controls().throttle(), 0.0f);
    EXPECT_EQ(component<eng::Image>("GasPedal").color, content::kControlIdle);
}

// On a window of any shape the controls sit in the bottom corners, the steering on
// the left and the pedals on the right, and a press where one is drawn drives it
// (a wheel dragged across the middle keeps turning).
TEST_F(RaceControlsTest, ControlsSitInTheWindowsBottomCornersAndTakePressesWhereDrawn) {
    const struct { int w, h; } shapes[] = {{800, 600}, {1280, 800}, {1280, 720}, {2560, 1080}};
    for (const auto& shape : shapes) {
        SCOPED_TRACE(std::to_string(shape.w) + "x" + std::to_string(shape.h));
        engine->setUiView(shape.w, shape.h);
        race();
        const float cw = engine->uiCanvasWidth(), ch = engine->uiCanvasHeight();
        const eng::UiBox gas = eng::ui::boxOf(object("GasPedal"));
        const eng::UiBox left = eng::ui::boxOf(object("SteerLeft"));
        EXPECT_NEAR(cw - (gas.x + gas.w),
                    1280.0f - (DrivingControls::kAccelerate.x + DrivingControls::kAccelerate.w),
                    0.5f);
        EXPECT_NEAR(ch - (left.y + left.h),
                    720.0f - (DrivingControls::kSteerLeft.y + DrivingControls::kSteerLeft.h), 0.5f);
        EXPECT_NEAR(left.x, DrivingControls::kSteerLeft.x, 0.5f);

        pointer(PointerPhase::Down, 0, at("GasPedal"));
        pointer(PointerPhase::Down, 1, at("SteerLeft"));
        EXPECT_EQ(controls().throttle(), 1.0f);
        EXPECT_EQ(controls().steer(), -1.0f);
        pointer(PointerPhase::Up, 0, at("GasPedal"));
        pointer(PointerPhase::Up, 1, at("SteerLeft"));
        EXPECT_EQ(controls().throttle(), 0.0f);
        EXPECT_EQ(controls().steer(), 0.0f);
    }
    engine->setUiView(2560, 1080);
    race(DrivingControls::SteeringWheel);
    const glm::vec2 hub = at("WheelHub");
    pointer(PointerPhase::Down, 0, hub + glm::vec2(0.0f, -100.0f));
    // Dragged far across the middle of the wide window, the finger still turns the
    // wheel about its own hub: an eighth of a turn.
    ASSERT_GT(hub.x + 700.0f, engine->uiCanvasWidth() * 0.5f);
    pointer(PointerPhase::Move, 0, hub + glm::vec2(700.0f, -700.0f));
    EXPECT_NEAR(controls().wheelTurn(), 45.0f, 0.5f);
    pointer(PointerPhase::Up, 0, hub);
    engine->setUiView(1280, 720);
}

TEST_F(RaceControlsTest, FingersHoldControlsAndButtonsTogether) {
    race();
    // The nitro meter sits clear of the pedals, beside the nitro button.
    const eng::UiBox meter = eng::ui::boxOf(object("NosMeter"));
    for (const eng::UiBox& pedal : {DrivingControls::kBrake, DrivingControls::kAccelerate})
        EXPECT_TRUE(meter.y >= pedal.y + pedal.h || meter.x + meter.w <= pedal.x)
            << "the nitro meter covers a pedal";
    pointer(PointerPhase::Down, 1, centre(DrivingControls::kBrake));
    pointer(PointerPhase::Down, 2, centre(DrivingControls::kSteerLeft));
    // The mouse on the nitro button presses the button, not the gas beside it.
    pointer(PointerPhase::Down, 0, at("NitroDown"));
    EXPECT_EQ(controls().brake(), 1.0f);
    EXPECT_EQ(controls().steer(), -1.0f);
    EXPECT_EQ(controls().throttle(), 0.0f);
    EXPECT_TRUE(pause().isNitro);
    EXPECT_FALSE(controls().holds(0));

    // Lifting the steering finger leaves the rest held; lifting the mouse ends the nitro.
    pointer(PointerPhase::Up, 2, centre(DrivingControls::kSteerLeft));
    EXPECT_EQ(controls().steer(), 0.0f);
    EXPECT_EQ(controls().brake(), 1.0f);
    EXPECT_TRUE(pause().isNitro);
    pointer(PointerPhase::Up, 0, at("NitroDown"));
    EXPECT_FALSE(pause().isNitro);
    EXPECT_EQ(controls().brake(), 1.0f);
}

TEST_F(RaceControlsTest, PausePanelCoversTheControls) {
    race();
    pointer(PointerPhase::Down, 0, at("PauseBtn"));
    pointer(PointerPhase::Up, 0, at("PauseBtn"));
    ASSERT_TRUE(object("PauseSetting").activeInHierarchy());
    pointer(PointerPhase::Down, 1, centre(DrivingControls::kAccelerate));
    EXPECT_EQ(controls().throttle(), 0.0f);
    EXPECT_FALSE(controls().holds(1));
}

struct SchemeCase {
    std::string name;
    int scheme;
    bool pedals, steer, tilt, wheel, stick;
};

class SchemeWidgets : public RaceControlsTest, public ::testing::WithParamInterface<SchemeCase> {};

TEST_P(SchemeWidgets, OnlyTheChosenSchemeShowsAndTheButtonSwitchesLive) {
    const SchemeCase& c = GetParam();
    race((c.scheme + 3) % 4);  // the scheme before it: one press of CONTROLS reaches it
    pointer(PointerPhase::Down, 0, at("ControlGameply"));
    pointer(PointerPhase::Up, 0, at("ControlGameply"));
    ASSERT_EQ(controls().scheme(), c.scheme);
    EXPECT_EQ(shown("GasPedal"), c.pedals);
    EXPECT_EQ(shown("BrakePedal"), c.pedals);
    EXPECT_EQ(shown("SteerLeft"), c.steer);
    EXPECT_EQ(shown("SteerRight"), c.steer);
    EXPECT_EQ(shown("TiltMarker"), c.tilt);
    EXPECT_EQ(shown("WheelRim"), c.wheel);
    EXPECT_EQ(shown("StickKnob"), c.stick);
}

INSTANTIATE_TEST_SUITE_P(
    Schemes, SchemeWidgets,
    ::testing::Values(SchemeCase{"TouchButtons", 0, true, true, false, false, false},
                      SchemeCase{"Tilt", 1, true, false, true, false, false},
                      SchemeCase{"SteeringWheel", 2, true, false, false, true, false},
                      SchemeCase{"Joystick", 3, false, false, false, false, true}),
    testing_support::CaseName());

TEST_F(RaceControlsTest, WheelMarkTurnsWithTheWheelAndSpringsBack) {
    race(DrivingControls::SteeringWheel);
    const glm::vec2 hub{DrivingControls::kWheelX, DrivingControls::kWheelY};
    const glm::vec2 top = at("WheelSpoke0");
    EXPECT_NEAR(top.x, hub.x, 0.01f);
    EXPECT_LT(top.y, hub.y);

    // A quarter turn clockwise: the top mark goes to three o'clock.
    pointer(PointerPhase::Down, 0, hub + glm::vec2(0.0f, -100.0f));
    pointer(PointerPhase::Move, 0, hub + glm::vec2(100.0f, 0.0f));
    EXPECT_NEAR(controls().wheelTurn(), 90.0f, 0.01f);
    EXPECT_GT(controls().steer(), 0.5f);
    const glm::vec2 turned = at("WheelSpoke0");
    EXPECT_NEAR(turned.x, hub.x + (hub.y - top.y), 0.5f);
    EXPECT_NEAR(turned.y, hub.y, 0.5f);
    EXPECT_EQ(component<eng::Image>("WheelRim").color, content::kControlPressed);

    pointer(PointerPhase::Up, 0, hub + glm::vec2(100.0f, 0.0f));
    EXPECT_NEAR(at("WheelSpoke0").x, hub.x, 0.01f);
}

TEST_F(RaceControlsTest, JoystickKnobFollowsTheFinger) {
    race(DrivingControls::Joystick);
    const glm::vec2 base{DrivingControls::kStickX, DrivingControls::kStickY};
    pointer(PointerPhase::Down, 3, base);
    pointer(PointerPhase::Move, 3, base + glm::vec2(40.0f, -60.0f));
    const glm::vec2 knob = at("StickKnob");
    EXPECT_NEAR(knob.x, base.x + 40.0f, 0.5f);
    EXPECT_NEAR(knob.y, base.y - 60.0f, 0.5f);
    EXPECT_GT(controls().throttle(), 0.3f);
    // Dragged past its reach, the knob stops at the base's edge.
    pointer(PointerPhase::Move, 3, base + glm::vec2(-400.0f, 0.0f));
    EXPECT_NEAR(at("StickKnob").x, base.x - DrivingControls::kStickRadius, 0.5f);
    pointer(PointerPhase::Up, 3, base);
    EXPECT_NEAR(at("StickKnob").x, base.x, 0.01f);
}

TEST_F(RaceControlsTest, MouseTiltsOnlyInTheTiltScheme) {
    race(DrivingControls::TouchButtons);
    content::tiltFromMouse(*engine->scene(), {1100.0f, 300.0f});
    EXPECT_EQ(controls().tilt(), 0.0f);

    race(DrivingControls::Tilt);
    const float markerX = at("TiltMarker").x;
    content::tiltFromMouse(*engine->scene(), {640.0f + content::kMouseTiltReach * 0.5f, 300.0f});
    frames(1);
    EXPECT_FLOAT_EQ(controls().tilt(), 0.5f);
    EXPECT_GT(controls().steer(), 0.3f);
    EXPECT_GT(at("TiltMarker").x, markerX);
    content::tiltFromMouse(*engine->scene(), {0.0f, 300.0f});
    EXPECT_EQ(controls().tilt(), -1.0f);
}

// How a player drives with a device other than the screen, for one frame.
struct DeviceCase {
    std::string name;
    eng::Key key;  // pressed with `from`; Count for none
    eng::InputDevice from;
    float steerAxis;  // a controller's stick
};
void PrintTo(const DeviceCase& c, std::ostream* os) {
    *os << c.name;
}

class DevicesDriving : public RaceControlsTest, public ::testing::WithParamInterface<DeviceCase> {
  protected:
    void drive(const DeviceCase& c, bool down) {
        if (c.key != eng::Key::Count) engine->input().queueKey(c.key, down, c.from);
        if (c.steerAxis != 0.0f)
            engine->input().setAxis(eng::Axis::SteerX, down ? c.steerAxis : 0.0f);
        frames(1);
    }
};

TEST_P(DevicesDriving, HideTheControlsUntilAPressWhereTheyAre) {
    const DeviceCase& c = GetParam();
    race();
    // A key that does not drive (the pause panel's Tab) leaves them.
    engine->input().queueKey(eng::Key::Tab, true);
    frames(2);
    ASSERT_TRUE(object("RaceControls").activeSelf());

    drive(c, true);
    EXPECT_FALSE(object("RaceControls").activeSelf());
    EXPECT_FALSE(controls().shown());
    // Hidden, they take nothing: a press on the open road, or where the HUD's
    // buttons are, is not theirs and does not bring them back.
    pointer(PointerPhase::Down, 1, {640.0f, 300.0f});
    EXPECT_FALSE(controls().holds(1));
    pointer(PointerPhase::Up, 1, {640.0f, 300.0f});
    pointer(PointerPhase::Down, 0, at("NitroDown"));
    pointer(PointerPhase::Up, 0, at("NitroDown"));
    EXPECT_FALSE(object("RaceControls").activeSelf());

    // A press on the gas, with the device still held: back, and pressing.
    pointer(PointerPhase::Down, 2, centre(DrivingControls::kAccelerate));
    frames(2);
    EXPECT_TRUE(object("RaceControls").activeSelf());
    EXPECT_TRUE(controls().holds(2));
    EXPECT_EQ(controls().screenThrottle(), 1.0f);
    EXPECT_EQ(component<eng::Image>("GasPedal").color, content::kControlPressed);
    pointer(PointerPhase::Up, 2, centre(DrivingControls::kAccelerate));

    // Driving with the device again hides them again, and lets go of any finger.
    drive(c, false);
    pointer(PointerPhase::Down, 3, centre(DrivingControls::kBrake));
    drive(c, true);
    EXPECT_FALSE(object("RaceControls").activeSelf());
    EXPECT_FALSE(controls().holds(3));
    EXPECT_EQ(controls().screenBrake(), 0.0f);
}

INSTANTIATE_TEST_SUITE_P(
    Devices, DevicesDriving,
    ::testing::Values(
        DeviceCase{"KeyboardThrottle", eng::Key::Up, eng::InputDevice::Keyboard, 0.0f},
        DeviceCase{"KeyboardNitro", eng::Key::F, eng::InputDevice::Keyboard, 0.0f},
        DeviceCase{"ControllerNitroButton", eng::Key::F, eng::InputDevice::Controller, 0.0f},
        DeviceCase{"ControllerStick", eng::Key::Count, eng::InputDevice::Controller, -0.6f}),
    testing_support::CaseName());

TEST_F(RaceControlsTest, ARaceAfterTheKeyboardStartsWithTheControlsHiddenAndTiltDead) {
    // The menu was left with the keyboard.
    store->setInt("onlyone", 2);
    load("Menu");
    engine->input().queueKey(eng::Key::Enter, true);
    frames(1);
    engine->input().queueKey(eng::Key::Enter, false);
    race(DrivingControls::Tilt);
    EXPECT_FALSE(object("RaceControls").activeSelf());
    // The mouse standing in for the tilt steers nothing while the controls are hidden.
    content::tiltFromMouse(*engine->scene(), {1100.0f, 300.0f});
    frames(1);
    EXPECT_EQ(controls().steer(), 0.0f);
    // A press on the brake pedal (the tilt scheme's pedals) brings them back, tilt and all.
    pointer(PointerPhase::Down, 0, centre(DrivingControls::kBrake));
    EXPECT_TRUE(object("RaceControls").activeSelf());
    EXPECT_GT(controls().steer(), 0.3f);
}

TEST_F(RaceControlsTest, ScenesWithoutControlsTakePointersAsBefore) {
    store->setInt("onlyone", 2);  // a returning player: the menu opens on the main menu
    load("Menu");
    frames(1);
    content::tiltFromMouse(*engine->scene(), {100.0f, 100.0f});
    pointer(PointerPhase::Down, 0, at("OpenLevels"));
    pointer(PointerPhase::Up, 0, at("OpenLevels"));
    frames(1);
    EXPECT_TRUE(object("LevelScr").activeSelf());
}

}  // namespace

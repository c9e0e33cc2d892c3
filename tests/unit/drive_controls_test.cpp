// The driving controls: each on-screen scheme's hit areas and what dragging gives,
// the keyboard and controller mapping, and the strongest source winning per axis.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "drive/driving_controls.h"
#include "engine/engine.h"
#include "engine/input.h"
#include "engine/log.h"
#include "engine/store.h"

namespace {

using drive::DrivingControls;
using eng::Axis;
using eng::Key;

// Turns touches, tilt, key presses and controller axes into steer, throttle, brake and handbrake
// values and checks the results. A test builds a Rig, whose scene factory adds the component and
// hands back a raw pointer to it, then calls the pointer methods directly and reads the outcome
// without running a frame. Keys are different: they are queued as events, so a frame has to follow
// them. A pointer id ties a drag to whatever its finger grabbed when it went down, so one id must
// be used from press to release.
struct Rig {
    eng::Log log;
    // Members are built from top to bottom: the store needs the log and the engine needs both, so
    // this order has to stay.
    std::unique_ptr<eng::SavedStore> store = eng::SavedStore::inMemory(log);
    eng::Engine engine{log, *store};
    DrivingControls* controls = nullptr;
    // The scene factory captures this, so a Rig must stay where it was built.
    Rig() {
        engine.registerScene(
            "Race", [this](eng::Scene& s) { controls = &s.create("RMB").add<DrivingControls>(); });
        // Tests dereference controls right after construction, so the scene has to be built here
        // and not on a later frame.
        engine.loadSceneNow("Race");
    }
    // Queues the presses together and lets one frame apply them. No release is queued, so the keys
    // stay down for the rest of the test.
    void keys(const std::vector<Key>& down) {
        for (Key k : down) engine.input().queueKey(k, true);
        engine.frame(1.0f / 60.0f);
    }
};

glm::vec2 centre(const eng::UiBox& b) {
    return {b.x + 0.5f * b.w, b.y + 0.5f * b.h};
}

TEST(DrivingControls, TouchButtonsPressWhileHeldAndFollowTheFinger) {
    Rig rig;
    DrivingControls& c = *rig.controls;
    ASSERT_EQ(c.scheme(), DrivingControls::TouchButtons);
    c.pointerDown(1, centre(DrivingControls::kSteerLeft));
    c.pointerDown(2, centre(DrivingControls::kAccelerate));
    EXPECT_EQ(c.steer(), -1.0f);
    EXPECT_EQ(c.throttle(), 1.0f);
    EXPECT_EQ(c.brake(), 0.0f);
    c.pointerMove(1, centre(DrivingControls::kSteerRight));  // slid across
    EXPECT_EQ(c.steer(), 1.0f);
    // The two fingers are tracked apart: moving the pedal finger swaps throttle for brake and
    // leaves the steering finger where it is.
    c.pointerMove(2, centre(DrivingControls::kBrake));
    EXPECT_EQ(c.throttle(), 0.0f);
    EXPECT_EQ(c.brake(), 1.0f);
    c.pointerUp(1);
    c.pointerUp(2);
    EXPECT_EQ(c.steer(), 0.0f);
    EXPECT_EQ(c.brake(), 0.0f);
    // A touch outside every button presses nothing, even when it slides on to one.
    c.pointerDown(3, {640.0f, 300.0f});
    c.pointerMove(3, centre(DrivingControls::kSteerLeft));
    EXPECT_EQ(c.steer(), 0.0f);
}

TEST(DrivingControls, EachSchemeAnswersOnlyToItsOwnControls) {
    // A finger on the accelerate button, another on the left-steer button, the
    // device tilted right by half.
    const struct {
        int scheme;
        float throttle;
        float steer;  // with the left-steer button pressed
    } cases[] = {
        {DrivingControls::TouchButtons, 1.0f, -1.0f},
        {DrivingControls::Tilt, 1.0f,
         (0.5f - DrivingControls::kDeadZone) / (1.0f - DrivingControls::kDeadZone)},
        {DrivingControls::SteeringWheel, 1.0f, 0.0f},  // grabs the wheel, not turned yet
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.scheme);
        Rig rig;
        DrivingControls& c = *rig.controls;
        ASSERT_TRUE(c.selectScheme(k.scheme));
        // The tilt is set in every case, so the wheel row's 0 shows that scheme leaves it out. The
        // touch buttons' -1 would outweigh 0.5 either way.
        c.setTilt(0.5f);
        c.pointerDown(1, centre(DrivingControls::kAccelerate));
        c.pointerDown(2, centre(DrivingControls::kSteerLeft));
        EXPECT_EQ(c.throttle(), k.throttle);
        EXPECT_NEAR(c.steer(), k.steer, 1e-5f);
    }
    // Under the joystick scheme both pedal areas are pressed, and neither may answer.
    Rig rig;
    DrivingControls& c = *rig.controls;
    c.selectScheme(DrivingControls::Joystick);
    c.pointerDown(1, centre(DrivingControls::kAccelerate));
    c.pointerDown(2, centre(DrivingControls::kBrake));
    EXPECT_EQ(c.throttle(), 0.0f) << "the joystick scheme has no pedals";
    EXPECT_EQ(c.brake(), 0.0f);
}

TEST(DrivingControls, SchemeOutsideTheRangeChangesNothingAndSwitchingLetsGo) {
    Rig rig;
    DrivingControls& c = *rig.controls;
    c.pointerDown(1, centre(DrivingControls::kAccelerate));
    // Valid schemes run from 0 to 3, so these are the nearest values outside at each end. A
    // refusal must keep both the scheme and the finger that is holding the throttle.
    EXPECT_FALSE(c.selectScheme(4));
    EXPECT_FALSE(c.selectScheme(-1));
    EXPECT_EQ(c.scheme(), 0);
    EXPECT_EQ(c.throttle(), 1.0f);
    // The accelerate button works under Tilt too, so a finger kept across the switch would still
    // give throttle 1.
    EXPECT_TRUE(c.selectScheme(DrivingControls::Tilt));
    EXPECT_EQ(c.throttle(), 0.0f) << "the old scheme's finger is let go";
}

TEST(DrivingControls, JoystickDragGivesSteerAndPedals) {
    Rig rig;
    DrivingControls& c = *rig.controls;
    c.selectScheme(DrivingControls::Joystick);
    const glm::vec2 mid(DrivingControls::kStickX, DrivingControls::kStickY);
    const float r = DrivingControls::kStickRadius;
    c.pointerDown(1, mid);
    EXPECT_EQ(c.steer(), 0.0f);
    EXPECT_EQ(c.throttle(), 0.0f);
    // Screen y grows downwards, so a negative offset pushes the stick up, which means throttle.
    c.pointerMove(1, mid + glm::vec2(0.5f * r, -0.5f * r));  // up and right
    EXPECT_NEAR(c.stick().x, 0.5f, 1e-5f);
    // The stick reads 0.5 but steer comes out lower, as it does when a dead zone is cut off and
    // the rest rescaled: with 0.1 cut, (0.5 - 0.1) / 0.9 = 0.444.
    EXPECT_GT(c.steer(), 0.4f);
    EXPECT_LT(c.steer(), 0.5f);
    EXPECT_GT(c.throttle(), 0.4f);
    EXPECT_EQ(c.brake(), 0.0f);
    c.pointerMove(1, mid + glm::vec2(-3.0f * r, 0.0f));  // beyond the rim: full left
    EXPECT_FLOAT_EQ(c.steer(), -1.0f);
    c.pointerMove(1, mid + glm::vec2(0.0f, 2.0f * r));  // pulled back
    EXPECT_FLOAT_EQ(c.brake(), 1.0f);
    EXPECT_EQ(c.throttle(), 0.0f);
    c.pointerUp(1);
    EXPECT_EQ(c.stick(), glm::vec2(0.0f));
    EXPECT_EQ(c.brake(), 0.0f);
    // Grabbed away from the stick it does nothing.
    c.pointerDown(2, mid + glm::vec2(3.0f * r, 0.0f));
    // This point lies on the rim and would give full right, had the earlier touch counted as a
    // grab.
    c.pointerMove(2, mid + glm::vec2(r, 0.0f));
    EXPECT_EQ(c.steer(), 0.0f);
}

TEST(DrivingControls, SteeringWheelTurnsWithTheDragAndSpringsBack) {
    Rig rig;
    DrivingControls& c = *rig.controls;
    c.selectScheme(DrivingControls::SteeringWheel);
    const glm::vec2 mid(DrivingControls::kWheelX, DrivingControls::kWheelY);
    // At 0.8 of the radius the finger is on the wheel but far from its centre, where a small move
    // would swing the angle wildly.
    const float r = 0.8f * DrivingControls::kWheelRadius;
    c.pointerDown(1, mid + glm::vec2(0.0f, -r));  // the top of the rim
    c.pointerMove(1, mid + glm::vec2(r, 0.0f));   // a quarter turn clockwise
    EXPECT_NEAR(c.wheelTurn(), 90.0f, 0.01f);
    EXPECT_NEAR(c.steer(), 90.0f / DrivingControls::kWheelLock, 1e-4f);
    // The drag goes round in quarter turns because the change of angle between two points is
    // ambiguous from half a turn up. The steps add up: 90, 180, 270 degrees, held at the lock.
    c.pointerMove(1, mid + glm::vec2(0.0f, r));  // and on round: past full lock
    c.pointerMove(1, mid + glm::vec2(-r, 0.0f));
    EXPECT_FLOAT_EQ(c.steer(), 1.0f);
    // The turn past the lock is not stored, so steering back answers at once. Had it been kept,
    // the wheel would now stand at 270 - 90 = 180 degrees.
    c.pointerMove(1, mid + glm::vec2(0.0f, r));  // back a quarter
    EXPECT_NEAR(c.wheelTurn(), DrivingControls::kWheelLock - 90.0f, 0.01f);
    c.pointerUp(1);
    EXPECT_EQ(c.steer(), 0.0f);
}

TEST(DrivingControls, KeyboardMapping) {
    const struct {
        std::vector<Key> keys;
        float steer, throttle, brake;
        bool handbrake;
    } cases[] = {
        {{}, 0, 0, 0, false},          {{Key::Up}, 0, 1, 0, false},
        {{Key::W}, 0, 1, 0, false},    {{Key::Down}, 0, 0, 1, false},
        {{Key::S}, 0, 0, 1, false},    {{Key::Left}, -1, 0, 0, false},
        {{Key::A}, -1, 0, 0, false},   {{Key::Right}, 1, 0, 0, false},
        {{Key::D}, 1, 0, 0, false},    {{Key::Left, Key::Right}, 0, 0, 0, false},
        {{Key::Space}, 0, 0, 0, true}, {{Key::W, Key::D, Key::Space}, 1, 1, 0, true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.keys.size() << " keys, steer " << k.steer);
        // A new rig for each row, since keys() leaves its keys pressed.
        Rig rig;
        rig.keys(k.keys);
        const DrivingControls& c = *rig.controls;
        EXPECT_EQ(c.steer(), k.steer);
        EXPECT_EQ(c.throttle(), k.throttle);
        EXPECT_EQ(c.brake(), k.brake);
        EXPECT_EQ(c.handbrake(), k.handbrake);
        // The static reader needs no component, just the engine's input.
        const auto devices = DrivingControls::readDevices(rig.engine.input());
        EXPECT_EQ(devices.steer, k.steer) << "the same without on-screen controls";
    }
}

TEST(DrivingControls, StrongestSourceWinsPerAxis) {
    Rig rig;
    DrivingControls& c = *rig.controls;
    eng::Input& in = rig.engine.input();
    in.setAxis(Axis::SteerX, 0.3f);
    in.setAxis(Axis::Throttle, 0.6f);
    EXPECT_FLOAT_EQ(c.steer(), 0.3f);
    EXPECT_FLOAT_EQ(c.throttle(), 0.6f);
    // Sources are compared by size without their sign and are not added: 1 beats 0.3, so the
    // result is -1 and not -0.7.
    c.pointerDown(1, centre(DrivingControls::kSteerLeft));  // stronger, the other way
    EXPECT_EQ(c.steer(), -1.0f);
    c.pointerUp(1);
    c.selectScheme(DrivingControls::Tilt);
    c.setTilt(-0.2f);  // weaker than the stick
    EXPECT_FLOAT_EQ(c.steer(), 0.3f);
    // The controller axis still holds 0.3 from the start of the test, and the key at full size
    // outranks it.
    rig.keys({Key::Left});
    EXPECT_EQ(c.steer(), -1.0f);
    c.pointerDown(2, centre(DrivingControls::kAccelerate));
    EXPECT_EQ(c.throttle(), 1.0f);
    // Controller readings are kept in range.
    in.setAxis(Axis::Brake, 7.0f);
    // Pedals are held to 0..1 and steering to -1..1, so 7 reads 1, a throttle of -1 reads 0 and a
    // steer of -3 reads -1.
    EXPECT_EQ(in.axis(Axis::Brake), 1.0f);
    in.setAxis(Axis::Throttle, -1.0f);
    EXPECT_EQ(in.axis(Axis::Throttle), 0.0f);
    in.setAxis(Axis::SteerX, -3.0f);
    EXPECT_EQ(in.axis(Axis::SteerX), -1.0f);
}

}  // namespace

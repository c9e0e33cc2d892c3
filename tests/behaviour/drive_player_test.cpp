// The player's driver: keys (or the on-screen controls, when the scene has them)
// reach the quad's car controller every frame; the autopilot hands the quad to its
// computer driver, without pickups, and takes it back.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "drive/ai_car_controller.h"
#include "drive/car_controller.h"
#include "drive/driving_controls.h"
#include "drive/player_driver.h"
#include "drive/waypoints.h"
#include "engine/engine.h"
#include "engine/input.h"
#include "engine/log.h"
#include "engine/physics.h"
#include "engine/store.h"

namespace {

using drive::AICarController;
using drive::CarController;
using drive::DrivingControls;
using drive::PlayerDriver;
using eng::Key;

// Puts a player's quad on flat ground beside a waypoint loop, feeds it key events, touches or the
// autopilot flag, and reads what arrives at its car controller. Input is queued or pressed first
// and takes effect when a frame runs, so checks come after at least one frame. The two constructor
// flags choose whether on-screen controls and a computer driver exist; without them `controls` and
// `ai` stay null. Where the quad's position is checked, the physics has to carry the command
// through to real movement.
struct Rig {
    eng::Log log;
    std::unique_ptr<eng::SavedStore> store = eng::SavedStore::inMemory(log);
    eng::Engine engine{log, *store};
    eng::GameObject* quad = nullptr;
    CarController* car = nullptr;
    AICarController* ai = nullptr;
    PlayerDriver* driver = nullptr;
    DrivingControls* controls = nullptr;

    Rig(bool withControls, bool withAi) {
        // The flags are captured by value, so the registered builder does not depend on the
        // constructor's arguments, while `this` lets it fill the rig's pointers.
        engine.registerScene("Race", [=, this](eng::Scene& s) {
            eng::GameObject& ground = s.create("Ground");
            ground.layer = eng::layers::Ground;
            auto& box = ground.add<eng::BoxCollider>();
            box.size = {400.0f, 2.0f, 400.0f};
            // Two metres thick and centred at -1, so the top face lies at y = 0, where the quad is
            // placed.
            box.center = {0.0f, -1.0f, 0.0f};
            auto& line = s.create("Waypoints").add<drive::WaypointContainer>();
            line.points = {{0, 0, 0}, {0, 0, 60}, {60, 0, 60}, {60, 0, 0}};
            if (withControls) controls = &s.create("RMB").add<DrivingControls>();
            quad = &s.create("PlayerQuad1");
            quad->tag = "Player";
            car = &drive::equipQuad(*quad, drive::kQuadSpecs[0]);
            if (withAi) {
                ai = &quad->add<AICarController>();
                // The quad starts on waypoint 0 facing +z, so its first goal is waypoint 1, 60 m
                // straight ahead.
                ai->currentWaypoint = 1;
            }
            driver = &quad->add<PlayerDriver>();
        });
        engine.loadSceneNow("Race");
    }
    // Queues one change for each key and runs a single frame. Keys stay down until a second call
    // with `pressed` false, so a test must release one set before pressing an opposing one.
    void keys(const std::vector<Key>& down, bool pressed = true) {
        for (Key k : down) engine.input().queueKey(k, pressed);
        engine.frame(1.0f / 60.0f);
    }
    void run(double seconds) {
        // The small slack in the loop below keeps rounding in the summed frame times from adding a
        // frame: 0.1 s is six frames.
        const double end = engine.time().time() + seconds;
        while (engine.time().time() + 1e-6 < end) engine.frame(1.0f / 60.0f);
    }
};

TEST(PlayerDriver, KeysReachTheCarEveryFrame) {
    for (bool withControls : {false, true}) {
        SCOPED_TRACE(withControls ? "with on-screen controls" : "keyboard only");
        Rig rig(withControls, false);
        rig.keys({Key::W, Key::D});
        EXPECT_EQ(rig.car->throttle, 1.0f);
        EXPECT_EQ(rig.car->steer, 1.0f);
        EXPECT_FALSE(rig.car->handbrake);
        rig.keys({Key::W, Key::D}, false);
        rig.keys({Key::S, Key::A, Key::Space});
        EXPECT_EQ(rig.car->throttle, -1.0f) << "the brake pedal brakes, then reverses";
        EXPECT_EQ(rig.car->brake, 0.0f);
        EXPECT_EQ(rig.car->steer, -1.0f);
        EXPECT_TRUE(rig.car->handbrake);
        rig.keys({Key::S, Key::A, Key::Space}, false);
        EXPECT_EQ(rig.car->throttle, 0.0f);
        EXPECT_EQ(rig.car->steer, 0.0f);
        // Up is a second key for the throttle, queued without a frame because the run that follows
        // supplies them.
        rig.engine.input().queueKey(Key::Up, true);
        rig.run(2.0);
        EXPECT_GT(rig.quad->position().z, 5.0f) << "and the quad drives";
    }
}

TEST(PlayerDriver, OnScreenControlsDriveTheQuad) {
    Rig rig(true, false);
    // The touch lands ten units in from the control's x and y, and is held until pointerUp is
    // called with the same pointer id.
    rig.controls->pointerDown(
        1, {DrivingControls::kAccelerate.x + 10.0f, DrivingControls::kAccelerate.y + 10.0f});
    rig.run(0.1);
    EXPECT_EQ(rig.car->throttle, 1.0f);
    rig.controls->pointerUp(1);
    rig.controls->pointerDown(
        2, {DrivingControls::kSteerRight.x + 10.0f, DrivingControls::kSteerRight.y + 10.0f});
    rig.run(0.1);
    // The first touch was lifted before the second began, so the throttle must fall back to zero
    // while the steering is held.
    EXPECT_EQ(rig.car->throttle, 0.0f);
    EXPECT_EQ(rig.car->steer, 1.0f);
}

TEST(PlayerDriver, AutopilotHandsTheQuadToItsComputerDriverAndBack) {
    Rig rig(false, true);
    rig.run(0.5);
    EXPECT_FALSE(rig.ai->enabled()) << "waits switched off";
    EXPECT_FALSE(rig.driver->autopiloting());

    rig.engine.autopilot = true;
    rig.run(3.0);
    EXPECT_TRUE(rig.ai->enabled());
    EXPECT_FALSE(rig.ai->reactsToPickups);
    EXPECT_TRUE(rig.driver->autopiloting());
    EXPECT_GT(rig.quad->position().z, 10.0f) << "driving with no key down";
    EXPECT_GT(rig.car->throttle, 0.0f);

    rig.engine.autopilot = false;
    // Six frames are enough for the switch back; the throttle left by the computer driver must not
    // linger.
    rig.run(0.1);
    EXPECT_FALSE(rig.ai->enabled());
    EXPECT_EQ(rig.car->throttle, 0.0f) << "the keys again, and none is down";
}

TEST(PlayerDriver, AutopilotGivesAQuadWithoutAComputerDriverOne) {
    Rig rig(false, false);
    rig.engine.autopilot = true;
    rig.run(3.0);
    // Looked up on the quad because the rig's own `ai` is null here: the component is added while
    // the scene runs.
    auto* ai = rig.quad->get<AICarController>();
    ASSERT_NE(ai, nullptr);
    EXPECT_TRUE(ai->enabled());
    EXPECT_FALSE(ai->reactsToPickups);
    // No starting waypoint was set for this driver, so the distance is measured in whatever
    // direction it went, not along +z.
    EXPECT_GT(glm::length(rig.quad->position()), 10.0f);
}

}  // namespace

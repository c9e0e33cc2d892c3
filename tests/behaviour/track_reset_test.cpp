// Out of bounds: each trigger (a fall below the world, 3 s upside down, stuck away
// from the grid, the R key) puts the quad back behind the last waypoint it passed,
// upright, at rest and facing along the line, without counting a waypoint or entering
// a checkpoint; before the first waypoint it goes back to its grid spot. The player's
// quad is stuck only while someone tries to drive it, and no reset lands twice in a
// row on the same spot. And the rivals' pace by level.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "drive/ai_car_controller.h"
#include "drive/car_controller.h"
#include "drive/waypoints.h"
#include "engine/input.h"
#include "engine/math.h"
#include "engine/physics.h"
#include "game/opponents/dravik_ai.h"
#include "game/opponents/rival_pace.h"
#include "game/vehicle/track_reset.h"
#include "support/case_name.h"
#include "support/engine_rig.h"

namespace {

using game::TrackReset;
using Reason = TrackReset::Reason;

// Counts the entries into a trigger volume.
class Entries : public eng::Component {
  public:
    int count = 0;
    void OnTriggerEnter(eng::GameObject&) override { ++count; }
};

// A straight road up +z with waypoints at 0, 50, 100, 130, 180 ... 480, a checkpoint
// gate across the road at z = 100, a wall off the road at x = 45 across z = 108, and
// one racer (quad 1) on its grid spot at z = -45.
struct Track {
    testing_support::EngineRig rig;
    eng::GameObject* quad = nullptr;
    drive::CarController* car = nullptr;
    game::Dravik_AI* tracker = nullptr;
    TrackReset* reset = nullptr;
    drive::AICarController* ai = nullptr;
    Entries* gate = nullptr;

    explicit Track(bool driver = false, const char* tag = "Player") {
        rig.load([&](eng::Scene& s) {
            eng::GameObject& ground = s.create("Ground");
            ground.layer = eng::layers::Ground;
            auto& box = ground.add<eng::BoxCollider>();
            box.size = {200.0f, 2.0f, 1200.0f};
            box.center = {0.0f, -1.0f, 0.0f};
            eng::GameObject& wp = s.create("Waypoints");
            auto& line = wp.add<drive::WaypointContainer>();
            line.points = {{0, 0, 0}, {0, 0, 50}, {0, 0, 100}, {0, 0, 130}};
            for (float z = 180.0f; z <= 480.0f; z += 50.0f) line.points.push_back({0, 0, z});
            eng::GameObject& g = s.create("Checkpoint1");
            g.layer = eng::layers::Trigger;
            g.setLocalPosition({0.0f, 2.0f, 100.0f});
            auto& volume = g.add<eng::BoxCollider>();
            volume.isTrigger = true;
            volume.size = {30.0f, 6.0f, 4.0f};
            gate = &g.add<Entries>();
            eng::GameObject& wall = s.create("Wall");
            wall.setLocalPosition({45.0f, 1.5f, 108.0f});
            wall.add<eng::BoxCollider>().size = {20.0f, 3.0f, 2.0f};

            quad = &s.create("Quad");
            quad->tag = tag;
            quad->setLocalPosition({0.0f, 0.0f, -45.0f});
            car = &drive::equipQuad(*quad, drive::kQuadSpecs[0]);
            if (driver) ai = &quad->add<drive::AICarController>();
            tracker = &quad->add<game::Dravik_AI>();
            reset = &quad->add<TrackReset>();
        });
        run(0.5);
    }
    void run(double seconds) {
        const double end = rig.engine->time().time() + seconds;
        while (rig.engine->time().time() + 1e-6 < end) rig.engine->frame(1.0f / 60.0f);
    }
    // As if the racer had driven past waypoints 0..2 and now heads for waypoint 3.
    void passedThree() {
        tracker->currentWaypoint = 3;
        tracker->totalWaypointPassed = 3;
    }
    void put(glm::vec3 at, glm::vec3 euler = glm::vec3(0.0f)) {
        auto* body = quad->get<eng::RigidBody>();
        body->teleport(at, eng::mathx::fromEuler(euler));
        body->setVelocity(glm::vec3(0.0f));
    }
};

struct TriggerCase {
    const char* name;
    Reason reason;
    double before;  // seconds that must pass without a reset
    double by;      // and the reset has come by then
};

class ResetTriggers : public ::testing::TestWithParam<TriggerCase> {};

TEST_P(ResetTriggers, PutBackBehindTheLastWaypointWithoutScoring) {
    const TriggerCase& c = GetParam();
    Track t;
    t.passedThree();
    // Off the road beside the gate, out of reach of waypoint 3 (z = 130), in the way
    // each trigger wants.
    switch (c.reason) {
        case Reason::Fell:
            t.put({45.0f, -40.0f, 105.0f});
            break;
        case Reason::UpsideDown:
            t.put({45.0f, 1.0f, 105.0f}, {0.0f, 0.0f, 180.0f});
            break;
        case Reason::Stuck:  // driving into the wall
            t.put({45.0f, 0.2f, 105.0f});
            t.car->throttle = 1.0f;
            break;
        case Reason::Asked:
            t.put({45.0f, 0.2f, 105.0f});
            t.rig.engine->input().queueKey(eng::Key::R, true);
            break;
    }
    if (c.reason == Reason::Fell) t.quad->get<eng::RigidBody>()->setVelocity({0, -20, 0});
    t.run(c.before);
    EXPECT_EQ(t.reset->resets(), 0) << "too early";
    const double by = t.rig.engine->time().time() + (c.by - c.before);
    while (t.reset->resets() == 0 && t.rig.engine->time().time() < by) t.run(1.0 / 60.0);
    ASSERT_EQ(t.reset->resets(), 1);
    t.rig.engine->input().queueKey(eng::Key::R, false);
    t.car->throttle = 0.0f;

    // Back on the line behind waypoint 2 (z = 100), out of the gate there, and far
    // enough from waypoint 3 that the tracker does not count it.
    const glm::vec3 at = t.quad->position();
    EXPECT_NEAR(at.x, 0.0f, 0.5f);
    EXPECT_LE(at.z, 130.0f - 42.0f);
    EXPECT_GT(at.z, 70.0f);
    EXPECT_GT(at.y, -0.3f);
    EXPECT_LT(at.y, 1.5f);
    EXPECT_GT(t.quad->forward().z, 0.99f) << "facing along the line";
    const glm::vec3 v = t.quad->get<eng::RigidBody>()->velocity();
    EXPECT_LT(glm::length(glm::vec2(v.x, v.z)), 0.5f) << "at rest, settling onto the road";
    EXPECT_EQ(t.rig.lines(eng::LogLevel::Info, "Quad put back on the track"), 1u);

    t.run(1.0);
    EXPECT_GT(t.quad->up().y, 0.95f) << "on its wheels";
    EXPECT_EQ(t.tracker->totalWaypointPassed, 3);
    EXPECT_EQ(t.tracker->currentWaypoint, 3);
    EXPECT_EQ(t.gate->count, 0) << "no checkpoint entered";
    EXPECT_EQ(t.rig.errors(), 0u);
}

INSTANTIATE_TEST_SUITE_P(TrackReset, ResetTriggers,
                         ::testing::Values(TriggerCase{"Fell", Reason::Fell, 0.0, 2.0},
                                           TriggerCase{"UpsideDown", Reason::UpsideDown, 2.5, 3.5},
                                           TriggerCase{"Stuck", Reason::Stuck, 5.5, 6.5},
                                           TriggerCase{"RKey", Reason::Asked, 0.0, 0.1}),
                         testing_support::CaseName{});

struct StuckCase {
    const char* name;
    const char* tag;
    float throttle, brake;  // held all along
    float heading;          // 0 faces the wall, 180 has it behind
    bool reset;             // put back by 6.5 s
};

class StuckRule : public ::testing::TestWithParam<StuckCase> {};

// Against the wall for 8 s: the player's quad is put back only when someone tries to
// drive it (whatever holds the pedals), a rival's always.
TEST_P(StuckRule, StuckOnlyWhileTryingToDrive) {
    const StuckCase& c = GetParam();
    Track t(false, c.tag);
    t.passedThree();
    t.put({45.0f, 0.2f, 105.0f}, {0.0f, c.heading, 0.0f});
    t.car->throttle = c.throttle;
    t.car->brake = c.brake;
    t.run(5.5);
    EXPECT_EQ(t.reset->resets(), 0) << "too early";
    t.run(1.0);
    EXPECT_EQ(t.reset->resets(), c.reset ? 1 : 0);
    t.run(1.5);
    EXPECT_EQ(t.reset->resets(), c.reset ? 1 : 0) << "and not again: it drives off";
}

INSTANTIATE_TEST_SUITE_P(
    TrackReset, StuckRule,
    ::testing::Values(StuckCase{"PlayerStandingStill", "Player", 0.0f, 0.0f, 0.0f, false},
                      StuckCase{"PlayerThrottleIntoTheWall", "Player", 1.0f, 0.0f, 0.0f, true},
                      StuckCase{"PlayerReversingIntoTheWall", "Player", -1.0f, 0.0f, 180.0f, true},
                      StuckCase{"PlayerBrakeHeld", "Player", 0.0f, 1.0f, 0.0f, true},
                      StuckCase{"RivalStandingStill", "AI1", 0.0f, 0.0f, 0.0f, true}),
    testing_support::CaseName{});

// The player's standing quad shoved about by another quad is not carried along the
// track by resets, however long it goes on.
TEST(TrackReset, AShovedStandingQuadIsLeftWhereItIs) {
    Track t;
    t.passedThree();
    t.put({45.0f, 0.2f, 60.0f});
    for (int k = 0; k < 20; ++k) {
        t.quad->get<eng::RigidBody>()->setVelocity({0.0f, 0.0f, k % 2 ? 1.5f : -1.5f});
        t.run(0.5);
    }
    EXPECT_EQ(t.reset->resets(), 0);
    EXPECT_EQ(t.gate->count, 0);
}

TEST(TrackReset, NeverTwiceInARowOnTheSameSpot) {
    // Stuck at the wall again right after being put back: the second reset lands
    // further back along the line.
    Track t;
    t.passedThree();
    t.put({45.0f, 0.2f, 105.0f});
    t.car->throttle = 1.0f;
    t.run(6.5);
    ASSERT_EQ(t.reset->resets(), 1);
    const glm::vec3 first = t.quad->position();
    t.put({45.0f, 0.2f, 105.0f});
    t.run(6.5);
    ASSERT_EQ(t.reset->resets(), 2);
    const glm::vec3 second = t.quad->position();
    EXPECT_LT(second.z, first.z - TrackReset::kSameSpot + 0.5f) << "further back";
    EXPECT_GT(second.z, 0.0f);

    // R pressed again where the last R put it, before the first waypoint (nowhere to
    // go but the grid): the second press does nothing.
    Track g;
    g.put({45.0f, 0.2f, 10.0f});
    g.rig.engine->input().queueKey(eng::Key::R, true);
    g.run(0.1);
    g.rig.engine->input().queueKey(eng::Key::R, false);
    g.run(0.5);
    ASSERT_EQ(g.reset->resets(), 1);
    g.rig.engine->input().queueKey(eng::Key::R, true);
    g.run(0.1);
    g.rig.engine->input().queueKey(eng::Key::R, false);
    g.run(0.5);
    EXPECT_EQ(g.reset->resets(), 1);
    EXPECT_EQ(g.reset->refused(), 1);
    // Once it has driven away, R takes it back there again.
    g.put({0.0f, 0.2f, 10.0f});
    g.run(0.1);
    g.rig.engine->input().queueKey(eng::Key::R, true);
    g.run(0.1);
    EXPECT_EQ(g.reset->resets(), 2);
}

TEST(TrackReset, NeverOnTheGridNorForRivalsOnR) {
    // Sitting still on the grid is waiting, not being stuck.
    Track player;
    player.run(8.0);
    EXPECT_EQ(player.reset->resets(), 0);

    // R belongs to the player's quad.
    Track rival(false, "AI1");
    rival.put({45.0f, 0.2f, 105.0f});
    rival.rig.engine->input().queueKey(eng::Key::R, true);
    rival.run(0.2);
    EXPECT_EQ(rival.reset->resets(), 0);

    // Held (waiting for the release): nothing is judged, however long it lies over.
    Track held(false, "AI1");
    held.car->canControl = false;
    held.put({45.0f, 1.0f, 105.0f}, {0.0f, 0.0f, 180.0f});
    held.run(5.0);
    EXPECT_EQ(held.reset->resets(), 0);
}

TEST(TrackReset, BeforeTheFirstWaypointItGoesBackToTheGrid) {
    Track t;
    t.put({45.0f, 1.0f, 10.0f}, {0.0f, 0.0f, 180.0f});
    t.run(3.5);
    ASSERT_EQ(t.reset->resets(), 1);
    const glm::vec3 at = t.quad->position();
    EXPECT_NEAR(at.z, -45.0f, 0.5f) << "its grid spot, never behind it";
    EXPECT_EQ(t.tracker->totalWaypointPassed, 0);
}

TEST(TrackReset, TheComputerDriverLeavesResetsToItAndDrivesOnFromTheSpot) {
    Track t(true, "AI1");
    t.passedThree();
    t.ai->currentWaypoint = 3;
    EXPECT_FALSE(t.ai->resetsItself);
    t.put({45.0f, 1.0f, 105.0f}, {0.0f, 0.0f, 180.0f});
    t.run(2.5);  // past the driver's own 2 s
    EXPECT_EQ(t.ai->resets(), 0);
    EXPECT_EQ(t.reset->resets(), 0);
    t.run(1.0);
    EXPECT_EQ(t.reset->resets(), 1);
    EXPECT_EQ(t.ai->resets(), 0);
    // It heads for the waypoints ahead again and counts them by driving.
    t.run(6.0);
    EXPECT_GT(t.quad->position().z, 130.0f);
    EXPECT_GE(t.tracker->totalWaypointPassed, 4);
}

TEST(RivalPace, RisesWithTheLevelFromAnEasyStartToAFight) {
    EXPECT_FLOAT_EQ(game::rivalPace(1, 4), 0.85f);
    EXPECT_FLOAT_EQ(game::rivalPace(30, 4), 1.02f);
    EXPECT_FLOAT_EQ(game::rivalPace(50, 4), 1.02f) << "flat above level 30";
    EXPECT_FLOAT_EQ(game::rivalPace(0, 4), 0.85f) << "no level races as level 1";
    for (int rival = 1; rival <= 4; ++rival)
        for (int level = 1; level < 30; ++level)
            EXPECT_LT(game::rivalPace(level, rival), game::rivalPace(level + 1, rival))
                << "level " << level << ", rival " << rival;
    for (int rival = 1; rival < 4; ++rival)
        EXPECT_LT(game::rivalPace(15, rival), game::rivalPace(15, rival + 1));
}

TEST(RivalPace, EveryQuadRacesAsTheFreeQuadScaled) {
    const drive::QuadSpec& free = drive::kQuadSpecs[0];
    for (const drive::QuadSpec& quad : drive::kQuadSpecs) {
        testing_support::EngineRig rig;
        drive::CarController* car = nullptr;
        drive::AICarController* ai = nullptr;
        rig.load([&](eng::Scene& s) {
            eng::GameObject& q = s.create("Q");
            car = &drive::equipQuad(q, quad);
            ai = &q.add<drive::AICarController>();
        });
        const float pace = 0.9f;
        game::applyRivalPace(*car, *ai, pace);
        SCOPED_TRACE(std::string(quad.name));
        EXPECT_NEAR(ai->skill * car->model.topSpeed, pace * free.topSpeed, 1e-3f);
        EXPECT_GE(car->model.topSpeed, pace * free.topSpeed) << "the engine pulls that far";
        EXPECT_NEAR(std::sqrt(car->model.grip / ai->cornerCaution), pace * std::sqrt(free.grip),
                    1e-3f);
        EXPECT_NEAR(car->model.engineForce / car->model.mass, pace * free.engineForce / free.mass,
                    1e-3f);
    }
}

}  // namespace

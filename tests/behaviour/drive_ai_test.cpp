// The computer driver with real physics on flat ground: it waits for can-control,
// then laps a small loop passing its waypoints in order; it goes round a quad parked
// on its line; it backs off a wall and is put back on the line when it stays stuck;
// a flipped quad is put back on its wheels; it passes a rock on its line on the free
// side.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "drive/ai_car_controller.h"
#include "drive/car_controller.h"
#include "drive/waypoints.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/physics.h"
#include "engine/store.h"
#include "support/case_name.h"

namespace {

using drive::AICarController;
using drive::CarController;

// A square loop, 90 m a side, three waypoints a side, driven clockwise seen from
// above (right-hand corners): up +z on x = 0, then +x, then back.
std::vector<glm::vec3> squareLoop() {
    std::vector<glm::vec3> p;
    const float side = 90.0f;
    for (int i = 0; i < 3; ++i) p.push_back({0.0f, 0.0f, side * static_cast<float>(i) / 3.0f});
    for (int i = 0; i < 3; ++i) p.push_back({side * static_cast<float>(i) / 3.0f, 0.0f, side});
    for (int i = 0; i < 3; ++i)
        p.push_back({side, 0.0f, side * (1.0f - static_cast<float>(i) / 3.0f)});
    for (int i = 0; i < 3; ++i)
        p.push_back({side * (1.0f - static_cast<float>(i) / 3.0f), 0.0f, 0.0f});
    return p;
}

struct Rig {
    eng::Log log;
    std::unique_ptr<eng::SavedStore> store = eng::SavedStore::inMemory(log);
    eng::Engine engine{log, *store};
    eng::Scene* scene = nullptr;
    drive::WaypointContainer* line = nullptr;

    // `build` adds the racers; the ground and the loop (offset by `loopAt`) are here.
    Rig(const std::function<void(eng::Scene&)>& build, glm::vec3 loopAt = glm::vec3(0.0f)) {
        engine.registerScene("Loop", [&, loopAt](eng::Scene& s) {
            eng::GameObject& ground = s.create("Ground");
            ground.layer = eng::layers::Ground;
            auto& box = ground.add<eng::BoxCollider>();
            box.size = {600.0f, 2.0f, 600.0f};
            box.center = {0.0f, -1.0f, 0.0f};
            eng::GameObject& wp = s.create("Waypoints");
            wp.setLocalPosition(loopAt);
            line = &wp.add<drive::WaypointContainer>();
            line->points = squareLoop();
            build(s);
        });
        scene = engine.loadSceneNow("Loop");
    }
    void run(double seconds) {
        const double end = engine.time().time() + seconds;
        while (engine.time().time() + 1e-6 < end) engine.frame(1.0f / 60.0f);
    }
};

struct Racer {
    eng::GameObject* object = nullptr;
    CarController* car = nullptr;
    AICarController* ai = nullptr;
};

Racer addRacer(eng::Scene& s, const char* name, glm::vec3 at, float heading, bool driver = true) {
    Racer r;
    r.object = &s.create(name);
    r.object->setLocalPosition(at);
    r.object->setEulerAngles({0.0f, heading, 0.0f});
    r.car = &drive::equipQuad(*r.object, drive::kQuadSpecs[0]);
    if (driver) r.ai = &r.object->add<AICarController>();
    return r;
}

TEST(AIDriver, WaypointPositionsWrapAndFollowTheContainer) {
    Rig rig([](eng::Scene&) {}, {5.0f, 0.0f, -2.0f});
    const drive::WaypointContainer& wp = *rig.line;
    const int n = wp.count();
    EXPECT_EQ(wp.position(0), glm::vec3(5.0f, 0.0f, -2.0f));
    EXPECT_EQ(wp.position(n), wp.position(0));
    EXPECT_EQ(wp.position(-1), wp.position(n - 1));
    EXPECT_EQ(wp.position(2 * n + 3), wp.position(3));
}

TEST(AIDriver, WaitsForCanControlThenLapsPassingWaypointsInOrder) {
    Racer r;
    Rig rig([&](eng::Scene& s) {
        r = addRacer(s, "OppQuad1", {0.0f, 0.0f, 0.0f}, 0.0f);
        r.car->canControl = false;
        r.ai->currentWaypoint = 1;
    });
    ASSERT_EQ(r.ai->waypoints.get(), rig.line) << "found in the scene";
    rig.run(3.0);
    EXPECT_LT(glm::length(r.object->position()), 0.1f);
    EXPECT_EQ(r.ai->currentWaypoint, 1);
    EXPECT_EQ(r.car->throttle, 0.0f);

    r.car->canControl = true;
    const int n = rig.line->count();
    std::vector<int> passed;
    double lapTime = -1.0;
    for (int step = 0; step < 60 * 60 && lapTime < 0.0; ++step) {
        rig.engine.frame(1.0f / 60.0f);
        if (r.ai->currentWaypoint != (passed.empty() ? 1 : passed.back())) {
            passed.push_back(r.ai->currentWaypoint);
            if (passed.size() == static_cast<std::size_t>(n))
                lapTime = rig.engine.time().time() - 3.0;
        }
    }
    ASSERT_EQ(passed.size(), static_cast<std::size_t>(n)) << "a whole lap";
    for (std::size_t i = 0; i < passed.size(); ++i)
        EXPECT_EQ(passed[i], static_cast<int>((i + 2) % static_cast<std::size_t>(n)))
            << "pass " << i;
    EXPECT_LT(lapTime, 40.0) << "360 m with four right-angle corners";
    EXPECT_EQ(r.ai->resets(), 0);
    EXPECT_GT(r.object->up().y, 0.9f);
}

TEST(AIDriver, GoesRoundAQuadParkedOnItsLine) {
    Racer driver, parked;
    Rig rig(
        [&](eng::Scene& s) {
            driver = addRacer(s, "OppQuad1", {0.0f, 0.0f, -40.0f}, 0.0f);
            driver.ai->currentWaypoint = 1;
            parked = addRacer(s, "Parked", {0.0f, 0.0f, 20.0f}, 0.0f, false);
            parked.car->canControl = false;
        },
        {0.0f, 0.0f, -40.0f});
    // The loop's first side runs up x = 0 from z = -40: the parked quad is on it.
    float widest = 0.0f;
    bool gotPast = false;
    for (int step = 0; step < 60 * 8 && !gotPast; ++step) {
        rig.engine.frame(1.0f / 60.0f);
        widest = std::max(widest, std::fabs(driver.ai->passOffset()));
        gotPast = driver.object->position().z > parked.object->position().z + 3.0f;
    }
    EXPECT_TRUE(gotPast);
    EXPECT_GT(widest, 1.0f) << "it moved off the line to pass";
    EXPECT_LT(glm::distance(parked.object->position(), glm::vec3(0.0f, 0.0f, 20.0f)), 0.3f)
        << "without hitting it";
}

// Counts the collision starts its object hears of (only those with `by`, when set).
class Touches : public eng::Component {
  public:
    int starts = 0;
    std::string by;
    void OnCollisionEnter(eng::GameObject& other) override {
        if (by.empty() || other.name() == by) ++starts;
    }
};

struct RockCase {
    const char* name;
    float lateral;  // of the rock from the line, + right
    bool active;
    float side;  // the side the driver should pass on: -1 left, +1 right, 0 on the line
};

class AIDriverRocks : public ::testing::TestWithParam<RockCase> {};

// A fixed rock (a ball on the obstacle layer, as layouts build them) on the loop's
// first side, 60 m ahead: the driver passes it on the roomier side without touching it,
// keeping to that side, within a lane of the line; a rock that is switched off (a
// layout not raced) is driven through as if it were not there.
TEST_P(AIDriverRocks, PassesARockOnItsLineOnTheFreeSideWithoutContact) {
    const RockCase& c = GetParam();
    Racer r;
    eng::GameObject* rock = nullptr;
    Rig rig([&](eng::Scene& s) {
        r = addRacer(s, "OppQuad1", {0.0f, 0.0f, 0.0f}, 0.0f);
        r.ai->currentWaypoint = 1;
        rock = &s.create("Rock1");
        rock->tag = "damage";
        rock->layer = eng::layers::Obstacle;
        // Driving +z, the driver's right is +x.
        rock->setLocalPosition({c.lateral, 0.0f, 60.0f});
        auto& ball = rock->add<eng::SphereCollider>();
        ball.radius = 0.75f;
        ball.center = {0.0f, 0.15f, 0.0f};
        rock->add<Touches>();
        rock->setActive(c.active);
    });
    float left = 0.0f, right = 0.0f, closest = 1e9f;
    for (int step = 0; step < 60 * 8 && r.object->position().z < 70.0f; ++step) {
        rig.engine.frame(1.0f / 60.0f);
        left = std::max(left, -r.ai->passOffset());
        right = std::max(right, r.ai->passOffset());
        const glm::vec3 d = r.object->position() - rock->position();
        closest = std::min(closest, std::hypot(d.x, d.z));
    }
    EXPECT_GT(r.object->position().z, 70.0f) << "it got past";
    EXPECT_EQ(rock->require<Touches>().starts, 0) << "without contact";
    EXPECT_LE(std::max(left, right), AICarController::kMaxSwerve) << "within its lane";
    if (c.side < 0.0f) {
        EXPECT_GT(left, 1.0f);
        EXPECT_LT(right, 0.3f) << "no weaving";
    } else if (c.side > 0.0f) {
        EXPECT_GT(right, 1.0f);
        EXPECT_LT(left, 0.3f) << "no weaving";
    } else {
        EXPECT_LT(std::max(left, right), 0.3f);
        EXPECT_LT(closest, 1.0f) << "straight over where the rock would be";
    }
}

INSTANTIATE_TEST_SUITE_P(AIDriver, AIDriverRocks,
                         ::testing::Values(RockCase{"RightOfTheLine", 0.6f, true, -1.0f},
                                           RockCase{"LeftOfTheLine", -0.6f, true, 1.0f},
                                           RockCase{"SwitchedOff", 0.0f, false, 0.0f}),
                         testing_support::CaseName());

struct StandingCase {
    const char* name;
    std::vector<float> laterals;  // of the standing quads, 14 m ahead, + right
    bool canPass;
};

class AIDriverStanding : public ::testing::TestWithParam<StandingCase> {};

// Released from a standstill with standing quads (a player who has not driven off
// yet) 14 m ahead on its line: it drives round one without touching it; across a row
// it cannot get through it stops short of them and waits, never ramming one.
TEST_P(AIDriverStanding, LeavesTheGridRoundStandingQuadsOrWaitsWithoutContact) {
    const StandingCase& c = GetParam();
    Racer r;
    std::vector<Racer> standing;
    Rig rig([&](eng::Scene& s) {
        r = addRacer(s, "OppQuad1", {0.0f, 0.0f, 0.0f}, 0.0f);
        r.ai->currentWaypoint = 1;
        for (std::size_t k = 0; k < c.laterals.size(); ++k) {
            Racer q = addRacer(s, ("Standing" + std::to_string(k)).c_str(),
                               {c.laterals[k], 0.0f, 14.0f}, 0.0f, false);
            q.object->add<Touches>().by = "OppQuad1";
            standing.push_back(q);
        }
    });
    bool waited = false;
    // Before its own give-up-and-reset time.
    for (int step = 0; step < 60 * 4; ++step) {
        rig.engine.frame(1.0f / 60.0f);
        waited = waited || r.ai->followSpeed() < 0.5f;
    }
    for (const Racer& q : standing) {
        EXPECT_EQ(q.object->require<Touches>().starts, 0) << q.object->name() << " was hit";
        EXPECT_LT(std::fabs(q.object->position().z - 14.0f), 0.3f) << "nor pushed";
    }
    if (c.canPass) {
        EXPECT_GT(r.object->position().z, 20.0f) << "it got past";
    } else {
        EXPECT_TRUE(waited);
        EXPECT_LT(r.object->position().z, 14.0f - 2.5f) << "it stopped short";
        EXPECT_LT(r.car->speed(), 1.0f);
    }
}

INSTANTIATE_TEST_SUITE_P(AIDriver, AIDriverStanding,
                         ::testing::Values(StandingCase{"OneOnTheLine", {0.0f}, true},
                                           StandingCase{"OneBesideTheLine", {1.5f}, true},
                                           StandingCase{
                                               "ARowAcrossTheRoad", {-4.2f, 0.0f, 4.2f}, false}),
                         testing_support::CaseName());

// Catching a slower quad on its line it goes round it at speed rather than into it.
TEST(AIDriver, OvertakesASlowerQuadWithoutContact) {
    Racer r, slow;
    Rig rig(
        [&](eng::Scene& s) {
            r = addRacer(s, "OppQuad1", {0.0f, 0.0f, -60.0f}, 0.0f);
            r.ai->currentWaypoint = 1;
            slow = addRacer(s, "Slow", {0.0f, 0.0f, -20.0f}, 0.0f, false);
            slow.object->add<Touches>().by = "OppQuad1";
        },
        {0.0f, 0.0f, -60.0f});
    for (int step = 0; step < 60 * 8 && r.object->position().z < slow.object->position().z + 3.0f;
         ++step) {
        slow.car->throttle = slow.car->forwardSpeed() < 5.0f ? 0.5f : 0.0f;
        rig.engine.frame(1.0f / 60.0f);
    }
    EXPECT_GT(r.object->position().z, slow.object->position().z + 3.0f) << "it got past";
    EXPECT_EQ(slow.object->require<Touches>().starts, 0);
}

TEST(AIDriver, BacksOffAWallThenIsPutBackOnTheLine) {
    Racer r;
    std::vector<float> throttles;
    Rig rig([&](eng::Scene& s) {
        // A wall across the loop's first side, 8 m ahead, too wide to drive round.
        eng::GameObject& wall = s.create("Wall");
        wall.setLocalPosition({0.0f, 1.0f, 8.0f});
        wall.add<eng::BoxCollider>().size = {80.0f, 2.0f, 1.0f};
        r = addRacer(s, "OppQuad1", {0.0f, 0.0f, 0.0f}, 0.0f);
        r.ai->currentWaypoint = 1;
    });
    bool reversed = false;
    double resetAt = -1.0;
    for (int step = 0; step < 60 * 12 && resetAt < 0.0; ++step) {
        rig.engine.frame(1.0f / 60.0f);
        reversed = reversed || r.car->throttle < 0.0f;
        if (r.ai->resets() > 0) resetAt = rig.engine.time().time();
    }
    EXPECT_TRUE(reversed) << "it backed off first";
    ASSERT_GT(resetAt, 0.0) << "then it was put back";
    EXPECT_GT(resetAt, AICarController::kResetAfter);
    EXPECT_LT(resetAt, AICarController::kResetAfter + 3.0);
    // On the nearest waypoint, facing the next one.
    rig.run(0.5);
    EXPECT_GT(r.object->up().y, 0.99f);
}

TEST(AIDriver, FlippedQuadIsPutBackOnItsWheels) {
    Racer r;
    Rig rig([&](eng::Scene& s) {
        r = addRacer(s, "OppQuad1", {30.0f, 1.5f, 0.5f}, 0.0f);
        r.object->setEulerAngles({0.0f, 0.0f, 180.0f});
        r.ai->currentWaypoint = 4;
    });
    rig.run(1.0);
    EXPECT_TRUE(r.car->upsideDown());
    EXPECT_EQ(r.ai->resets(), 0);
    rig.run(2.5);
    EXPECT_EQ(r.ai->resets(), 1);
    EXPECT_FALSE(r.car->upsideDown());
    // The nearest waypoint is (30, 0, 0) on the last side, which runs towards -x: it
    // was set down there and drives on along the side.
    EXPECT_LT(std::fabs(r.object->position().z), 2.0f);
    EXPECT_GT(r.object->position().x, 5.0f);
    EXPECT_LT(r.object->position().x, 30.5f);
    EXPECT_LT(r.object->forward().x, -0.8f);
}

}  // namespace

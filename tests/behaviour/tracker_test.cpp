// The waypoint progress tracker: a waypoint counts as passed once the racer is
// horizontally within the pass radius of it, one waypoint per physics step, wrapping
// into laps; nothing is counted before the racer's car controller may drive, and a
// missing or empty waypoint list is reported every step.

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "drive/car_controller.h"
#include "drive/waypoints.h"
#include "engine/log.h"
#include "game/opponents/dravik_ai.h"
#include "support/case_name.h"
#include "support/game_fixture.h"

namespace {

using testing_support::CaseName;

using testing_support::GameFixture;

// Whether the scene has a waypoint container, and whether it is switched on.
enum class List { Active, Inactive, None };

// The pointers refer to objects the loaded scene holds, so they stay null until build has run, and
// a test must call build before it steps or reads the tracker.
class TrackerTest : public GameFixture {
  protected:
    // A racer at `at` with a tracker, and (unless None) a waypoint container at the origin.
    void build(const glm::vec3& at, std::vector<glm::vec3> points, List container = List::Active,
               bool released = true) {
        // The builder copies the arguments, so it doesn't depend on this call's locals, and it
        // reaches the fixture's pointers through `this`. Those pointers get their values when the
        // builder runs, so nothing may use them before the scene is loaded below.
        engine->registerScene("Fixture", [=, this](eng::Scene& s) {
            if (container != List::None) {
                eng::GameObject& w = s.create("Waypoints");
                waypoints = &w.add<drive::WaypointContainer>();
                waypoints->points = points;
                // The list is filled before the object is switched off, so the inactive case
                // differs from the active one only in that switch.
                if (container == List::Inactive) w.setActive(false);
            }
            racer = &s.create("Racer");
            racer->tag = "AI1";
            racer->setPosition(at);
            car = &racer->add<drive::CarController>();
            car->canControl = released;
            tracker = &racer->add<game::Dravik_AI>();
        });
        load("Fixture");
    }
    void step(int n = 1) { frames(n, eng::GameTime::kFixedStep); }  // one physics step a frame
    // Counts error lines whose whole text equals `exact`. A longer message containing it doesn't
    // count, nor does the same text at another level.
    std::size_t errors(const std::string& exact) const {
        std::size_t n = 0;
        for (const auto& l : logged->lines())
            if (l.level == eng::LogLevel::Error && l.text == exact) ++n;
        return n;
    }

    drive::WaypointContainer* waypoints = nullptr;
    eng::GameObject* racer = nullptr;
    drive::CarController* car = nullptr;
    game::Dravik_AI* tracker = nullptr;
};

struct PassCase {
    const char* name;
    glm::vec3 waypoint;  // the racer stands at (100, 2, 50)
    bool passed;
};
// GoogleTest finds this printer by argument-dependent lookup, so it has to stay in the same
// namespace as PassCase. Without it a failure would print the raw bytes of the struct.
void PrintTo(const PassCase& c, std::ostream* os) {
    *os << c.name;
}

class WaypointPass : public TrackerTest, public ::testing::WithParamInterface<PassCase> {};

TEST_P(WaypointPass, CountsOnlyWithinThePassRadiusMeasuredHorizontally) {
    const PassCase& c = GetParam();
    // The second waypoint is about 461 units away horizontally (300 in x, 350 in z), so it can't
    // be passed by accident. It also keeps the list from wrapping: with a single waypoint, a pass
    // would bring the index back to 0 and hide the result.
    build({100.0f, 2.0f, 50.0f}, {c.waypoint, {400.0f, 0.0f, 400.0f}});
    step();
    EXPECT_EQ(tracker->currentWaypoint, c.passed ? 1 : 0);
    EXPECT_EQ(tracker->totalWaypointPassed, c.passed ? 1 : 0);
    EXPECT_EQ(tracker->lap, 0);
}

// The racer's z is 50, so 89.9 is 39.9 away and counts, while 90 is exactly 40 away and doesn't:
// the limit itself is outside. CloseButFarBelow separates horizontal from full distance: it is 20
// away in x but 62 lower, about 65 in a straight line, and must still pass.
INSTANTIATE_TEST_SUITE_P(
    Radius, WaypointPass,
    ::testing::Values(PassCase{"JustInside", {100.0f, 2.0f, 89.9f}, true},
                      PassCase{"OnTheRadius", {100.0f, 2.0f, 90.0f}, false},
                      PassCase{"ThirtyStraightAbove", {100.0f, 32.0f, 50.0f}, true},
                      PassCase{"CloseButFarBelow", {120.0f, -60.0f, 50.0f}, true},
                      PassCase{"FarButLevel", {100.0f, 2.0f, 200.0f}, false}),
    CaseName());

// The first two waypoints are 5 and 10 units away, both in range from the start, yet each needs
// its own step. The third is 500 away, so the five extra steps must leave the total at 2.
TEST_F(TrackerTest, PassesAtMostOneWaypointPerStep) {
    build({0.0f, 0.0f, 0.0f}, {{0.0f, 0.0f, 5.0f}, {0.0f, 0.0f, 10.0f}, {0.0f, 0.0f, 500.0f}});
    step();
    EXPECT_EQ(tracker->currentWaypoint, 1);
    EXPECT_EQ(tracker->totalWaypointPassed, 1);
    step();
    EXPECT_EQ(tracker->currentWaypoint, 2);
    EXPECT_EQ(tracker->totalWaypointPassed, 2);
    step(5);
    EXPECT_EQ(tracker->totalWaypointPassed, 2);
}

TEST_F(TrackerTest, TwelveWaypointsMakeALapAndTheCountGoesOn) {
    // Twelve points 30 degrees apart on a circle of radius 300 lie about 155 units from their
    // neighbours. That is well beyond the pass radius of 40, so standing on one point can pass
    // that one only.
    std::vector<glm::vec3> ring;
    for (int i = 0; i < 12; ++i) {
        const float a = static_cast<float>(i) * 3.14159265f / 6.0f;
        ring.push_back({300.0f * std::sin(a), 0.0f, 300.0f * std::cos(a)});
    }
    build(ring[0], ring);
    for (int i = 0; i < 12; ++i) {
        // The racer is moved before the step because the check uses its position during that step.
        // At turn i the tracker waits for ring[i], so one miss would put every later turn out of
        // line, and the assertion ends the test there.
        racer->setPosition(ring[static_cast<std::size_t>(i)]);
        step();
        ASSERT_EQ(tracker->totalWaypointPassed, i + 1);
    }
    // The twelfth pass moves the index from 11 back to 0 and raises the lap to 1, while the total
    // keeps counting and doesn't restart with the lap.
    EXPECT_EQ(tracker->currentWaypoint, 0);
    EXPECT_EQ(tracker->lap, 1);
    EXPECT_EQ(tracker->totalWaypointPassed, 12);

    racer->setPosition(ring[0]);
    step();
    EXPECT_EQ(tracker->currentWaypoint, 1);
    EXPECT_EQ(tracker->lap, 1);
    EXPECT_EQ(tracker->totalWaypointPassed, 13);
}

TEST_F(TrackerTest, CountsNothingBeforeTheRelease) {
    build({0.0f, 0.0f, 0.0f}, {{0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 2.0f}}, List::Active,
          /*released=*/false);
    // Both waypoints are within 2 units of the racer, so canControl is the only thing holding the
    // count at zero. After the release a single step counts one waypoint: the waiting steps leave
    // no backlog.
    step(50);
    EXPECT_EQ(tracker->currentWaypoint, 0);
    EXPECT_EQ(tracker->totalWaypointPassed, 0);
    EXPECT_EQ(tracker->lap, 0);

    car->canControl = true;
    step();
    EXPECT_EQ(tracker->totalWaypointPassed, 1);
}

struct MissingCase {
    const char* name;
    List container;
    // When set, the list gets one waypoint right where the racer stands. A tracker that wrongly
    // used the inactive container would pass it and fail the check on the total.
    bool points;
    const char* error;
};
void PrintTo(const MissingCase& c, std::ostream* os) {
    *os << c.name;
}

class MissingWaypoints : public TrackerTest, public ::testing::WithParamInterface<MissingCase> {};

TEST_P(MissingWaypoints, AreReportedInEveryStep) {
    const MissingCase& c = GetParam();
    std::vector<glm::vec3> points;
    if (c.points) points = {{0.0f, 0.0f, 0.0f}};
    build({0.0f, 0.0f, 0.0f}, points, c.container);
    step(5);
    // Five steps must give five errors, so the report isn't limited to the first time.
    EXPECT_EQ(errors(c.error), 5u);
    EXPECT_EQ(tracker->totalWaypointPassed, 0);
}

INSTANTIATE_TEST_SUITE_P(Container, MissingWaypoints,
                         ::testing::Values(MissingCase{"NoContainer", List::None, true,
                                                       "Waypoints Container Couldn't Found!"},
                                           // Only the active track direction's container is found.
                                           MissingCase{"OnlyAnInactiveOne", List::Inactive, true,
                                                       "Waypoints Container Couldn't Found!"},
                                           MissingCase{
                                               "EmptyList", List::Active, false,
                                               "Waypoints Container Doesn't Have Any Waypoints!"}),
                         CaseName());

TEST_F(TrackerTest, CurrentWaypointOutsideTheListIsReportedAndCountsNothing) {
    build({0.0f, 0.0f, 0.0f}, {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}});
    // With two waypoints the valid indexes are 0 and 1, so 2 is one past the end and -1 is just
    // below the start.
    for (int bad : {2, -1}) {
        // Clearing the log first makes the count of 3 belong to this index alone.
        logged->clear();
        tracker->currentWaypoint = bad;
        step(3);
        EXPECT_EQ(logged->count("currentWaypoint " + std::to_string(bad) + " is outside"), 3u);
        // The tracker leaves the bad index as it is, which is why the error comes back in each of
        // the three steps.
        EXPECT_EQ(tracker->currentWaypoint, bad);
        EXPECT_EQ(tracker->totalWaypointPassed, 0);
    }
}

}  // namespace

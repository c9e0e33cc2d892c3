// The race HUD's readings on the real "Race" scene: checkpoints counted per lap, the
// wrong-way warning against the waypoint line, the speed in whole km/h, the pickup
// banners hiding themselves, and the positions panel fitted to the racers.

#include <gtest/gtest.h>

#include <string>

#include "content/race_hud.h"
#include "drive/car_controller.h"
#include "drive/waypoints.h"
#include "engine/math.h"
#include "engine/physics.h"
#include "engine/ui.h"
#include "game/vehicle/player.h"
#include "support/case_name.h"
#include "support/game_fixture.h"

namespace {

using testing_support::GameFixture;

class RaceHudTest : public GameFixture {
  protected:
    void race(int level) {
        store->setInt("LevelNumber", level);
        store->setInt("gameplaystart", 1);
        load("Race");
        run(0.5);
        quad = engine->scene()->findWithTag("Player");
        ASSERT_NE(quad, nullptr);
    }
    std::string text(const std::string& name) { return component<eng::Text>(name).text; }
    bool active(const std::string& name) { return object(name).activeInHierarchy(); }
    // Puts the player's quad at `p`, standing still, facing `forward`.
    void put(const glm::vec3& p, const glm::vec3& forward) {
        auto* body = quad->get<eng::RigidBody>();
        body->teleport(p, eng::mathx::lookRotation(forward, glm::vec3(0, 1, 0)));
        body->setVelocity(glm::vec3(0.0f));
        body->setAngularVelocity(glm::vec3(0.0f));
    }
    eng::GameObject* quad = nullptr;
};

TEST_F(RaceHudTest, CheckpointsCountThePlayersGatesOfThisLap) {
    race(1);
    const auto& gates = object("ModernTrackForwardMode/Checkpoints").children();
    const std::size_t n = gates.size();
    ASSERT_GE(n, 3u);
    const std::string of = "/" + std::to_string(n);
    EXPECT_EQ(text("CheckpointTxt"), "0" + of);
    const glm::vec3 grid = quad->position();
    auto through = [&](std::size_t k) {
        put(gates[k]->position() + glm::vec3(0.0f, 1.0f, 0.0f), gates[k]->forward());
        run(0.1);
        put(grid, quad->forward());  // out again, clear of every gate
        run(0.1);
    };
    through(0);
    EXPECT_EQ(text("CheckpointTxt"), "1" + of);
    through(0);  // back and forth through one gate counts it once
    EXPECT_EQ(text("CheckpointTxt"), "1" + of);
    for (std::size_t k = 1; k < n; ++k) through(k);
    EXPECT_EQ(text("CheckpointTxt"), std::to_string(n) + of);
    // The first gate of the next lap starts the count again.
    through(0);
    EXPECT_EQ(text("CheckpointTxt"), "1" + of);
    through(1);
    EXPECT_EQ(text("CheckpointTxt"), "2" + of);
}

TEST_F(RaceHudTest, WrongWayShowsAfterDrivingAgainstTheLineAndGoesWhenDrivingOn) {
    race(1);
    const auto& line = component<drive::WaypointContainer>("ModernTrackForwardMode/Waypoints");
    ASSERT_GE(line.count(), 8);
    const glm::vec3 a = line.position(4), b = line.position(5);
    glm::vec3 way = b - a;
    way.y = 0.0f;
    way = glm::normalize(way);
    const auto& hud = component<content::RaceHud>("HUD");

    // Turned round in the middle of the track and driven back.
    put(b + glm::vec3(0.0f, 0.8f, 0.0f), -way);
    engine->input().queueKey(eng::Key::Up, true);
    run(1.2);
    EXPECT_FALSE(active("WrongWayTxt"));
    EXPECT_GT(hud.wrongWaySeconds(), 0.0f);
    run(2.0);
    EXPECT_TRUE(active("WrongWayTxt"));
    EXPECT_EQ(text("WrongWayTxt"), "WRONG WAY");
    // The speed reads whole km/h of the quad, cut towards zero.
    const float kmh = quad->get<drive::CarController>()->speed() * 3.6f;
    EXPECT_GT(kmh, 20.0f);
    EXPECT_EQ(text("SpeedTxt"), std::to_string(static_cast<int>(kmh)));

    // Standing, the warning stays; driving the right way takes it away.
    engine->input().queueKey(eng::Key::Up, false);
    put(a + glm::vec3(0.0f, 0.8f, 0.0f), way);
    run(0.5);
    EXPECT_TRUE(active("WrongWayTxt"));
    engine->input().queueKey(eng::Key::Up, true);
    run(1.5);
    EXPECT_FALSE(active("WrongWayTxt"));
    EXPECT_EQ(hud.wrongWaySeconds(), 0.0f);
}

TEST_F(RaceHudTest, PickupBannersHideTwoSecondsAfterEachShowingAndHideEachOther) {
    race(1);
    auto& player = *quad->get<game::Player>();
    auto pickup = [&](const char* tag) {
        eng::GameObject& item = engine->scene()->create(std::string("Test_") + tag);
        item.tag = tag;
        player.OnTriggerEnter(item);
        frames(1);
    };
    pickup("coin");
    EXPECT_TRUE(active("Coinstxt"));
    run(1.0);
    pickup("nos");  // the nitro banner takes the place of the coins'
    EXPECT_TRUE(active("bluenostxt"));
    EXPECT_FALSE(active("Coinstxt"));
    run(1.5);
    EXPECT_TRUE(active("bluenostxt"));
    run(0.6);
    EXPECT_FALSE(active("bluenostxt"));
    // A second coin shows its banner again, and that one goes too.
    pickup("coin");
    pickup("nosyellow");
    EXPECT_FALSE(active("Coinstxt"));
    EXPECT_TRUE(active("goldennostxt"));
    pickup("coin");
    EXPECT_TRUE(active("Coinstxt"));
    EXPECT_FALSE(active("goldennostxt"));
    run(2.1);
    EXPECT_FALSE(active("Coinstxt"));
}

struct RowsCase {
    const char* name;
    int level;
    int opponents;  // rows shown under the player's
};

class PositionRows : public RaceHudTest, public ::testing::WithParamInterface<RowsCase> {};

TEST_P(PositionRows, ShowOnlyTheRacersOfTheRace) {
    const RowsCase& c = GetParam();
    race(c.level);
    EXPECT_EQ(text("TotalOpponentstxt"), std::to_string(c.opponents + 1));
    float lastY = eng::ui::boxOf(object("playerposition")).y;
    for (int k = 1; k <= 4; ++k) {
        const std::string row = "emenyposition" + std::to_string(k);
        SCOPED_TRACE(row);
        const bool shown = k <= c.opponents;
        EXPECT_EQ(active(row), shown);
        EXPECT_EQ(active(row + "Caption"), shown);
        if (!shown) continue;
        const float y = eng::ui::boxOf(object(row)).y;
        EXPECT_NEAR(y - lastY, 34.0f, 0.01f);  // one under the other, no gaps
        lastY = y;
    }
    // The panel ends under its last row.
    const eng::UiBox panel = eng::ui::boxOf(object("PositionsPanel"));
    EXPECT_GT(panel.y + panel.h, lastY + 30.0f);
    EXPECT_LT(panel.y + panel.h, lastY + 34.0f + 30.0f);
}

INSTANTIATE_TEST_SUITE_P(Levels, PositionRows,
                         ::testing::Values(RowsCase{"FiveRacers", 1, 4},
                                           RowsCase{"OneVsOne", 3, 1}),
                         testing_support::CaseName());

}  // namespace

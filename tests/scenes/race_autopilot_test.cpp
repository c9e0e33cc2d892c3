// A whole race on the test circuit with every quad driven by the computer: every
// racer laps, the live positions stay on the podium numbers, drifts are counted and
// the stabiliser levels quads on the jump.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "engine/physics.h"
#include "engine/ui.h"
#include "game/opponents/dravik_ai.h"
#include "game/vehicle/angle_adjuster.h"
#include "support/game_fixture.h"

namespace {

using testing_support::GameFixture;

class RaceAutopilotTest : public GameFixture {};

TEST_F(RaceAutopilotTest, EveryRacerLapsAndTheRaceIsTracked) {
    store->setInt("LevelNumber", 2);  // Classic: five racers, hills and jumps
    store->setInt("skid", -1);        // nothing resets it; the race must write it
    // The player's quad sets off twelve seconds late, so it finishes last and every
    // rival has lapped before the race hands over to the end scene.
    engine->autopilot = false;
    load("Race");

    eng::GameObject* player = engine->scene()->findWithTag("Player");
    ASSERT_NE(player, nullptr);
    std::array<game::Dravik_AI*, 5> trackers = {
        player->get<game::Dravik_AI>(), object("OppQuad1").get<game::Dravik_AI>(),
        object("OppQuad2").get<game::Dravik_AI>(), object("OppQuad3").get<game::Dravik_AI>(),
        object("OppQuad4").get<game::Dravik_AI>()};
    std::array<game::AngleAdjuster*, 5> stabilisers{};
    std::array<eng::GameObject*, 5> quads = {player, &object("OppQuad1"), &object("OppQuad2"),
                                             &object("OppQuad3"), &object("OppQuad4")};
    for (std::size_t i = 0; i < 5; ++i) stabilisers[i] = quads[i]->get<game::AngleAdjuster>();

    const char* labels[] = {"playerposition", "emenyposition1", "emenyposition2", "emenyposition3",
                            "emenyposition4"};
    float longestAir = 0.0f;  // the stabiliser's count of time high in the air
    bool labelsInRange = true;
    const float dt = 1.0f / 60.0f;
    eng::Scene* const raceScene = engine->scene();
    std::array<int, 5> laps{};
    for (int frame = 0; frame < 60 * 180; ++frame) {
        if (frame == 60 * 12) engine->autopilot = true;
        engine->frame(dt);
        // Once the race hands over to the end scene its objects are gone.
        if (engine->scene() != raceScene) break;
        for (std::size_t i = 0; i < 5; ++i) laps[i] = trackers[i]->lap;
        for (std::size_t i = 0; i < 5; ++i)
            longestAir = std::max(longestAir, stabilisers[i]->delayBefore);
        for (const char* name : labels) {
            const int shown = std::atoi(component<eng::Text>(name).text.c_str());
            labelsInRange = labelsInRange && shown >= 1 && shown <= 5;
        }
        if (std::all_of(laps.begin(), laps.end(), [](int lap) { return lap >= 1; })) break;
    }
    for (std::size_t i = 0; i < 5; ++i) EXPECT_GE(laps[i], 1) << "racer " << i;
    EXPECT_TRUE(labelsInRange);
    // The jumps throw the quads clear of the ground (the stabiliser counts the time),
    // and no quad on its wheels is ever taken for airborne long enough to be levelled.
    EXPECT_GT(longestAir, 0.1f) << "no quad left the ground on a jump";
    EXPECT_LT(longestAir, stabilisers[0]->initialDelay) << "a quad was held level on the road";
    EXPECT_GT(store->getInt("skid"), 0);

    // The live positions compare each opponent with the player: one clearly behind the
    // player is not shown ahead of it, one clearly ahead is not shown behind it.
    ASSERT_EQ(engine->scene(), raceScene) << "the race ended before every racer lapped";
    const int shownPlayer = std::atoi(component<eng::Text>(labels[0]).text.c_str());
    for (std::size_t k = 1; k < 5; ++k) {
        const int lead = trackers[0]->totalWaypointPassed - trackers[k]->totalWaypointPassed;
        const int shown = std::atoi(component<eng::Text>(labels[k]).text.c_str());
        if (lead >= 2) {
            EXPECT_GE(shown, shownPlayer) << "opponent " << k;
        }
        if (lead <= -2) {
            EXPECT_LE(shown, shownPlayer) << "opponent " << k;
        }
    }
}

}  // namespace

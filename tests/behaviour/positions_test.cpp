// Live race positions: each frame the player's waypoint count is compared with every
// opponent's and the five shown numbers move by at most one per comparison; equal
// counts leave opponent 1 ahead but put the player ahead of opponents 2 to 4.

#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <string>

#include "engine/ui.h"
#include "game/opponents/dravik_ai.h"
#include "game/opponents/player_position.h"
#include "support/case_name.h"
#include "support/game_fixture.h"

namespace {

using testing_support::CaseName;

using testing_support::GameFixture;
using Five = std::array<int, 5>;  // the player first, then opponents 1 to 4

// In each array index 0 is the player and k is opponent k. `onlyOpponent1` has a default, so the
// cases with a full field leave it out.
struct PositionsCase {
    const char* name;
    Five counts;  // totalWaypointPassed
    Five shown;   // playerpositionnumber, enemypositionnumber1..4 at the start
    Five afterOneFrame;
    Five afterTenFrames;
    bool onlyOpponent1 = false;  // opponents 2 to 4 are switched off for the level
};
void PrintTo(const PositionsCase& c, std::ostream* os) {
    *os << c.name;
}

class PlayerPositionTest : public GameFixture, public ::testing::WithParamInterface<PositionsCase> {
  protected:
    void build(const PositionsCase& c) {
        // Capturing `c` by reference works because the load at the end of build() runs this
        // builder while the case is still alive.
        engine->registerScene("Fixture", [&](eng::Scene& s) {
            const char* racers[] = {"Player", "AI1", "AI2", "AI3", "AI4"};
            for (int i = 0; i < 5; ++i) {
                eng::GameObject& quad = s.create(racers[i]);
                quad.tag = racers[i];
                // The tracker's index matches that of its count, label and shown number; the
                // wiring below relies on this.
                trackers[i] = &quad.add<game::Dravik_AI>();
                // Only the counts matter here: the trackers themselves stay idle.
                trackers[i]->setEnabled(false);
                trackers[i]->totalWaypointPassed = c.counts[i];
                // These opponents are switched off but still wired up below with a count of 0, so
                // the comparisons go on including them.
                if (c.onlyOpponent1 && i >= 2) quad.setActive(false);
            }
            eng::GameObject& hud = s.create("Positions");
            const char* labelNames[] = {"playerposition", "emenyposition1", "emenyposition2",
                                        "emenyposition3", "emenyposition4"};
            for (int i = 0; i < 5; ++i) labels[i] = &s.create(labelNames[i], &hud).add<eng::Text>();
            auto& pp = hud.add<game::Player_Position>();
            // Each tracker, number and label must keep its own index here. A swapped pair would
            // compare one racer's count while moving or showing another's number.
            pp.player1 = trackers[0];
            pp.car1 = trackers[1];
            pp.car2 = trackers[2];
            pp.car3 = trackers[3];
            pp.car4 = trackers[4];
            pp.playerpositionnumber = c.shown[0];
            pp.enemypositionnumber1 = c.shown[1];
            pp.enemypositionnumber2 = c.shown[2];
            pp.enemypositionnumber3 = c.shown[3];
            pp.enemypositionnumber4 = c.shown[4];
            pp.playerposition = labels[0];
            pp.emenyposition1 = labels[1];
            pp.emenyposition2 = labels[2];
            pp.emenyposition3 = labels[3];
            pp.emenyposition4 = labels[4];
            positions = &pp;
        });
        load("Fixture");
    }
    // Returns the numbers in the same order as the case arrays, so they can be compared as a
    // whole.
    Five shown() const {
        return {positions->playerpositionnumber, positions->enemypositionnumber1,
                positions->enemypositionnumber2, positions->enemypositionnumber3,
                positions->enemypositionnumber4};
    }
    std::array<std::string, 5> labelTexts() const {
        return {labels[0]->text, labels[1]->text, labels[2]->text, labels[3]->text,
                labels[4]->text};
    }
    // The labels are expected to hold the bare number, with no suffix such as "st" or "nd".
    static std::array<std::string, 5> asText(const Five& n) {
        return {std::to_string(n[0]), std::to_string(n[1]), std::to_string(n[2]),
                std::to_string(n[3]), std::to_string(n[4])};
    }

    // Filled by the scene's builder, so these are null until build() has loaded the scene.
    std::array<game::Dravik_AI*, 5> trackers{};
    std::array<eng::Text*, 5> labels{};
    game::Player_Position* positions = nullptr;
};

TEST_P(PlayerPositionTest, NudgesTheShownNumbersEveryFrame) {
    const PositionsCase& c = GetParam();
    build(c);
    frames(1);
    EXPECT_EQ(shown(), c.afterOneFrame);
    // The labels must show the numbers of this same frame, not those of the frame before.
    EXPECT_EQ(labelTexts(), asText(c.afterOneFrame));
    // Nine more frames make ten in all. Where both expectations of a case are equal, this shows
    // that the numbers have settled and do not swing back and forth.
    frames(9);
    EXPECT_EQ(shown(), c.afterTenFrames);
    EXPECT_EQ(labelTexts(), asText(c.afterTenFrames));
    if (c.onlyOpponent1) {
        // A tie passes. OneOpponentRace starts at {5, 4, 1, 2, 3}: opponent 1 is rightly ahead,
        // then opponents 2 and 3 each trade one place with the player, giving {3, 4, 2, 3, 3}. In
        // the second frame opponent 1 and then opponent 2 trade one, and everybody stands at 3.
        for (int k = 2; k <= 4; ++k) EXPECT_GE(shown()[k], shown()[0]) << "opponent " << k;
    }
}

// The numbers follow from taking opponents 1 to 4 in turn, each comparison using the player's
// number as the previous one left it. A pair moves only when its numbers contradict the counts;
// equal numbers stay. EqualCountsPlayerLast: 5 against 1 is right, 5 against 2 becomes 4 and 3, 4
// against 3 becomes 3 and 4, and 3 against 4 is right. The result {3, 1, 3, 4, 4} holds two ties
// and no second place, so the shown numbers need not be a permutation of 1 to 5.
INSTANTIATE_TEST_SUITE_P(Cases, PlayerPositionTest,
                         ::testing::Values(PositionsCase{"EqualCountsInOrder",
                                                         {0, 0, 0, 0, 0},
                                                         {1, 2, 3, 4, 5},
                                                         {1, 2, 3, 4, 5},
                                                         {1, 2, 3, 4, 5}},
                                           PositionsCase{"EqualCountsPlayerLast",
                                                         {0, 0, 0, 0, 0},
                                                         {5, 1, 2, 3, 4},
                                                         {3, 1, 3, 4, 4},
                                                         {3, 1, 3, 4, 4}},
                                           PositionsCase{"PlayerOvertakesOpponent1",
                                                         {10, 9, 5, 5, 12},
                                                         {3, 2, 4, 5, 1},
                                                         {2, 3, 4, 5, 1},
                                                         {2, 3, 4, 5, 1}},
                                           PositionsCase{"Opponent2OvertakesPlayer",
                                                         {9, 5, 10, 5, 12},
                                                         {2, 4, 3, 5, 1},
                                                         {3, 4, 2, 5, 1},
                                                         {3, 4, 2, 5, 1}},
                                           PositionsCase{"EqualWithOpponent3PutsPlayerAhead",
                                                         {10, 12, 5, 10, 5},
                                                         {3, 1, 4, 2, 5},
                                                         {2, 1, 4, 3, 5},
                                                         {2, 1, 4, 3, 5}},
                                           PositionsCase{"EqualWithOpponent1LeavesPlayerBehind",
                                                         {10, 10, 5, 12, 5},
                                                         {3, 2, 4, 1, 5},
                                                         {3, 2, 4, 1, 5},
                                                         {3, 2, 4, 1, 5}},
                                           PositionsCase{"OneOpponentRace",
                                                         {3, 5, 0, 0, 0},
                                                         {5, 4, 1, 2, 3},
                                                         {3, 4, 2, 3, 3},
                                                         {3, 3, 3, 3, 3},
                                                         true}),
                         CaseName());

}  // namespace

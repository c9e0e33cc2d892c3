/*
 * Keeps the shown position numbers in step with the racers' waypoint counts. Each frame compares
 * the player with the four opponents in turn, and where the shown order disagrees with the counts,
 * both numbers move by one. The comparisons share playerpositionnumber, so an earlier one affects
 * those after it in the same frame. Opponents are not compared with each other.
 */
#include "game/opponents/player_position.h"

#include <string>
#include <utility>

#include "engine/ui.h"
#include "game/opponents/dravik_ai.h"

namespace game {

void Player_Position::Update() {
    const int32_t p = player1->totalWaypointPassed;

    // Opponent 1: equal counts change nothing.
    {
        const int32_t c = car1->totalWaypointPassed;
        int32_t& e = enemypositionnumber1;
        // With the player shown 3, the opponent 2 and the player ahead on waypoints, they become 2
        // and 3; the second test then stops any further change.
        if (p > c && e < playerpositionnumber) {
            --playerpositionnumber;
            ++e;
        } else if (p < c && e > playerpositionnumber) {
            ++playerpositionnumber;
            --e;
        }
    }
    // Opponents 2 to 4, in order: equal counts put the player ahead.
    const std::pair<const eng::Ref<Dravik_AI>*, int32_t*> others[] = {
        {&car2, &enemypositionnumber2},
        {&car3, &enemypositionnumber3},
        {&car4, &enemypositionnumber4},
    };
    for (const auto& [car, number] : others) {
        const int32_t c = (*car)->totalWaypointPassed;
        int32_t& e = *number;
        if (p < c && e > playerpositionnumber) {
            ++playerpositionnumber;
            --e;
        } else if (p >= c && e < playerpositionnumber) {
            --playerpositionnumber;
            ++e;
        }
    }

    playerposition->text = std::to_string(playerpositionnumber);
    emenyposition1->text = std::to_string(enemypositionnumber1);
    emenyposition2->text = std::to_string(enemypositionnumber2);
    emenyposition3->text = std::to_string(enemypositionnumber3);
    emenyposition4->text = std::to_string(enemypositionnumber4);
}

}  // namespace game

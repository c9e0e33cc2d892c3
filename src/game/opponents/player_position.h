#pragma once
// The live standings display: every frame the player's waypoint count is compared
// with each opponent's, the five shown position numbers are nudged by at most one per
// comparison, and the numbers are written to their labels. Display only: the
// positions that decide the race come from the checkpoints and the finish line.

#include <cstdint>

#include "engine/component.h"

namespace eng {
class Text;
}

namespace game {

class Dravik_AI;

class Player_Position : public eng::Component {
  public:
    // Fields, in declaration order; all set in the scene.
    eng::Ref<Dravik_AI> player1{this, "player1"};  // the player's tracker
    eng::Ref<Dravik_AI> car1{this, "car1"};        // the trackers of "AI1" .. "AI4"
    eng::Ref<Dravik_AI> car2{this, "car2"};
    eng::Ref<Dravik_AI> car3{this, "car3"};
    eng::Ref<Dravik_AI> car4{this, "car4"};
    int32_t enemypositionnumber1 = 0;  // shown positions of car1 .. car4 (1 = leading)
    int32_t enemypositionnumber2 = 0;
    int32_t enemypositionnumber3 = 0;
    int32_t enemypositionnumber4 = 0;
    int32_t playerpositionnumber = 0;  // shown position of the player
    eng::Ref<eng::Text> emenyposition1{this, "emenyposition1"};
    eng::Ref<eng::Text> emenyposition2{this, "emenyposition2"};
    eng::Ref<eng::Text> emenyposition3{this, "emenyposition3"};
    eng::Ref<eng::Text> emenyposition4{this, "emenyposition4"};
    eng::Ref<eng::Text> playerposition{this, "playerposition"};

    void Update() override;
};

}  // namespace game

#pragma once
// A checkpoint volume along the track: numbers the racers 1, 2, 3, ... in the order in
// which they first enter it, writes each racer's number as its saved position and
// shows the player's number on the position label. Each checkpoint counts on its own;
// a racer is counted once per checkpoint, with its first number.

#include <cstdint>

#include "engine/component.h"

namespace eng {
class GameObject;
class Text;
}  // namespace eng

namespace game {

class Checkpoint_Dravik : public eng::Component {
  public:
    // Whether "Player", "AI1", "AI2", "AI3" and "AI4" have been counted here.
    bool Car1 = false;
    bool Car2 = false;
    bool Car3 = false;
    bool Car4 = false;
    bool Car5 = false;
    // Racers counted so far; also the number given to the one counted last.
    int32_t i = 0;
    // Shows the player's number at this checkpoint.
    eng::Ref<eng::Text> CarPosition{this, "CarPosition"};

    void OnTriggerEnter(eng::GameObject& other) override;
};

}  // namespace game

#pragma once
// The finish-line volume: numbers the racers in the order of their first entry, like a
// checkpoint, and also writes each racer's time, counted in game time from the finish
// line's first frame (so the start sequence is included). Clears the five saved times
// when it first runs.

#include <cstdint>

#include "engine/component.h"

namespace eng {
class GameObject;
}

namespace game {

class FinishLine_Dravik : public eng::Component {
  public:
    // Whether "Player", "AI1", "AI2", "AI3" and "AI4" have been counted here.
    bool Car1 = false;
    bool Car2 = false;
    bool Car3 = false;
    bool Car4 = false;
    bool Car5 = false;
    // Racers counted so far; also the number given to the one counted last.
    int32_t i = 0;
    // Seconds of game time since the finish line's first frame.
    float totalTime = 0.0f;

    void Start() override;
    void Update() override;
    void OnTriggerEnter(eng::GameObject& other) override;
};

}  // namespace game

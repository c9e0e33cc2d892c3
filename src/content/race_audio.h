#pragma once
// The "Race" scene's sounds beyond the music and the nitro: every racer's engine,
// the listener on the chase camera, the player's hit, the start counter's beeps and
// the button click.

#include "engine/component.h"

namespace eng {
class AudioSource;
class Scene;
}  // namespace eng
namespace game {
class Pause;
}

namespace content {

struct RaceVehicles;

// Beeps with the start counter: three short ones a second apart from when it shows,
// then a long one as the opponents are released (four seconds into the race, the
// counter having shown at 0.2).
class StartBeeps : public eng::Component {
  public:
    eng::Ref<eng::AudioSource> beep{this, "beep"};
    eng::Ref<eng::AudioSource> go{this, "go"};

    static constexpr float kFirstAfter = 0.8f;  // seconds after the counter shows
    static constexpr float kApart = 1.0f;
    static constexpr int kShort = 3;

    void OnEnable() override;

  private:
    bool done_ = false;  // the counter shows once a race
};

// Adds them; call once the racers, the cameras and the start counter are built.
void buildRaceAudio(eng::Scene& s, game::Pause& pause, const RaceVehicles& racers);

}  // namespace content

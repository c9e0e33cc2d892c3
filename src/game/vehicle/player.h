#pragma once
// The player's quad: what happens when it touches pickups, obstacles, rivals and the
// finish. Coins and nitro bottles pay when touched, damaging hits count the health
// down from 100, and the finish or a full crash decides, once per race, whether the
// race is won or lost; two seconds later Win or Lose leaves for the "Ending" scene.

#include <cstdint>

#include "engine/component.h"
#include "game/race/race_outcome.h"

namespace eng {
class AudioSource;
class GameObject;
class Text;
}  // namespace eng
namespace drive {
class ChaseCamera;
}

namespace game {

class Pause;

class Player : public eng::Component, public RaceOutcome {
  public:
    Player();

    // Fields set in the scene, in declaration order.
    eng::Ref<drive::ChaseCamera> playerCamera{this, "playerCamera"};
    bool Ads = false;  // outcome guard: set when this quad has decided the race
    // `winlose` (static, from RaceOutcome): 1 after a won race, 0 after a lost one;
    // read by the end scene.
    eng::Ref<eng::GameObject> WinTxt{this, "WinTxt"};    // carries a text label
    eng::Ref<eng::GameObject> FailTxt{this, "FailTxt"};  // carries a text label
    eng::Ref<Pause> pauseAds{this, "pauseAds"};
    eng::Ref<eng::AudioSource> CoinAud{this, "CoinAud"};
    eng::Ref<eng::GameObject> Coinstxt{this, "Coinstxt"};
    eng::Ref<eng::GameObject> bluenostxt{this, "bluenostxt"};
    eng::Ref<eng::GameObject> goldennostxt{this, "goldennostxt"};
    // Its object also carries an animator with the bool "health".
    eng::Ref<eng::Text> Healthtxt{this, "Healthtxt"};
    float health = 100.0f;

    void Start() override;
    void OnTriggerEnter(eng::GameObject& other) override;
    void OnCollisionEnter(eng::GameObject& other) override;

    // Handlers scheduled by name.
    void CloseAnimation();
    void Win();
    void Lose();
};

}  // namespace game

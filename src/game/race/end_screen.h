#pragma once
// The end scene's controller: a loading screen for two seconds, then the win or lose
// panel by the race's outcome together with the main panel (the results board lives
// under it). It credits a coin per second while shown, like the race does, and its
// buttons leave for the menu, straight to the level select or to the main screen;
// one of them skips a level for 2,500 coins.

#include <cstdint>

#include "engine/component.h"
#include "engine/object.h"

namespace eng {
class AudioSource;
}

namespace game {

class endScreen : public eng::Component {
  public:
    endScreen();

    // Fields set in the scene, in declaration order.
    eng::Ref<eng::GameObject> Loading{this, "Loading"};
    eng::Ref<eng::GameObject> winpanel{this, "winpanel"};
    eng::Ref<eng::GameObject> losepanel{this, "losepanel"};
    eng::Ref<eng::GameObject> QuitSetting{this, "QuitSetting"};
    // True asks the menu to open straight on the level select.
    static bool EndingBool;
    eng::Ref<eng::AudioSource> backgrndMusic{this, "backgrndMusic"};
    eng::Ref<eng::GameObject> MainPanel{this, "MainPanel"};
    float StartTime = 0.0f;  // game time gathered towards the next coin
    int32_t totolcoins = 0;  // the balance the last credit stored

    static constexpr int32_t kSkipPrice = 2500;

    // Scene-load set-up: time scale, loading screen, "func" in 2 s, audio settings.
    void Awake() override;
    // Per-frame steps: Escape shows the quit panel, then the coin credit.
    void Update() override;

    // Loading screen off, the outcome's panel and the main panel on.
    void func();

    void SkipBtn();
    void RestartBtn();
    void MenuBtn();

    // One frame's coin credit, also callable on its own.
    void coinCredit(float frameTime);
};

}  // namespace game

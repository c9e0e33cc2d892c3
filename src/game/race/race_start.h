#pragma once
// The start of a race as the player sees it: the start lights over the counter, which
// count down to the moment the opponents go, and the first race's instruction card,
// which stays out of the way of the driving and goes as soon as the player drives.

#include <string>

#include <glm/glm.hpp>

#include "engine/component.h"
#include "engine/object.h"

namespace eng {
class Image;
class Text;
}  // namespace eng
namespace drive {
class DrivingControls;
}

namespace game {

// On the start counter: its lamps come on one by one, red, between `firstLampAt` and
// the release, and all turn green with the counter's text saying `goText` when the
// opponents go (`releaseAt` game seconds after the scene loaded, when the race
// controller's FourSeconds runs). The counter and its lamps hide themselves (their
// timed hiders) shortly after.
class StartLights : public eng::Component {
  public:
    eng::Ref<eng::Text> Counter{this, "Counter"};
    eng::RefList<eng::Image> Lamps{this, "Lamps"};  // in the order they come on
    float firstLampAt = 0.5f;
    float releaseAt = 4.0f;
    std::string readyText = "GET READY";
    std::string goText = "GO!";

    static inline const glm::vec4 kUnlit{0.30f, 0.32f, 0.36f, 0.92f};
    static inline const glm::vec4 kLit{1.0f, 0.0f, 0.0f, 1.0f};
    static inline const glm::vec4 kGreen{0.0f, 1.0f, 0.0f, 1.0f};

    // Lamps lit at game time `t` (0..the number of lamps), and whether it is green.
    int litAt(double t) const;
    bool greenAt(double t) const;

    void OnEnable() override { sync(); }
    void LateUpdate() override { sync(); }

  private:
    void sync();
    glm::vec4 readyColor_{};
    bool readyColorKept_ = false;
};

// On the first race's instruction card: hides the card and `TransparentPanel` when
// the player first drives (throttle, brake, steering or the handbrake from the
// keyboard, a controller or the on-screen controls) or presses the card's button.
class InstructionCard : public eng::Component {
  public:
    eng::Ref<drive::DrivingControls> controls{this, "controls"};
    eng::Ref<eng::GameObject> TransparentPanel{this, "TransparentPanel"};

    // Steering past this counts as driving; a resting stick never does.
    static constexpr float kSteerThreshold = 0.2f;

    void Update() override;
    // The card's button, and the first drive: both go.
    void Close();
};

}  // namespace game

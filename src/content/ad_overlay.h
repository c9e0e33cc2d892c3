#pragma once
// The advertisement on screen, drawn over everything in any scene: a dim shade that
// takes every press meant for the widgets below, the creative's card, the countdown
// ("Ad 4", or for a rewarded one "Reward in 12" and then "Reward earned") and a
// close button that appears once the countdown allows and closes the advertisement
// through the local ad network. What the network pays for a rewarded advertisement is
// its own business: the overlay only shows the countdown and presses close.

#include <string>

#include <glm/glm.hpp>

#include "engine/component.h"

namespace ads {
struct Overlay;
}
namespace eng {
class GameObject;
class Image;
class Scene;
class Text;
}  // namespace eng

namespace content {

// Above every canvas the scenes build.
constexpr int kAdOverlayOrder = 1000;

// The house advertisements the local network fills its requests with.
struct AdCreative {
    std::string title;
    std::string line;
    glm::vec4 card;
    glm::vec4 accent;
};
// The creative an advertisement on screen shows (it stays the same while it is up).
const AdCreative& adCreative(const ads::Overlay& overlay);
// "Ad 5" / "Reward in 15" while the countdown runs; "Ad" / "Reward earned" after.
std::string adCountdownText(const ads::Overlay& overlay);

class AdOverlay : public eng::Component {
  public:
    eng::Ref<eng::GameObject> AdScreen{this, "AdScreen"};  // everything the overlay draws
    eng::Ref<eng::Image> AdCard{this, "AdCard"};
    eng::Ref<eng::Image> AdBanner{this, "AdBanner"};
    eng::Ref<eng::Text> AdTitle{this, "AdTitle"};
    eng::Ref<eng::Text> AdLine{this, "AdLine"};
    eng::Ref<eng::Text> AdKindTxt{this, "AdKindTxt"};
    eng::Ref<eng::Text> AdCountdown{this, "AdCountdown"};
    eng::Ref<eng::GameObject> AdCloseBtn{this, "AdCloseBtn"};

    // The player's close: the network closes the advertisement if its countdown allows.
    void CloseAd();

    void Awake() override { sync(); }
    void LateUpdate() override { sync(); }

  private:
    void sync();
};

// Builds the overlay on a canvas of its own; every scene that can have an
// advertisement on screen calls this once.
AdOverlay& buildAdOverlay(eng::Scene& s);

}  // namespace content

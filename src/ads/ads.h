#pragma once
// The game's view of an advertising controller: a High and a Low slot, each able to
// say whether its advertisement can show, to show it, and to be reloaded.

#include <functional>

#include "engine/component.h"

namespace ads {

enum class Tier { High, Low };

class AdController : public eng::Component {
  public:
    virtual bool canShow(Tier tier) const = 0;
    // Starts the full-screen advertisement and returns at once.
    virtual void show(Tier tier) = 0;
    // Discards the tier's advertisement, if any, and requests a new one.
    virtual void reload(Tier tier) = 0;
};

// Interstitial advertisements.
class InterstitialController : public AdController {};

// Rewarded advertisements: shown with a callback the network calls when the viewer
// has earned the reward.
class RewardedController : public AdController {
  public:
    virtual void showWithReward(Tier tier, std::function<void()> onReward) = 0;
};

}  // namespace ads

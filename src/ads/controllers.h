#pragma once
// The ad controllers the scenes hold: interstitial, rewarded and rewarded-interstitial,
// each with a High and a Low slot filled from the local network. A controller requests
// both tiers when its scene starts, learns of loads and closes in its Update, and gives
// its requests up when its scene unloads; an advertisement it put on screen stays there.

#include <functional>

#include "ads/ad_slots.h"
#include "ads/ads.h"
#include "engine/component.h"

namespace eng {
class GameObject;
class Text;
}  // namespace eng

namespace ads {

// Notifications a scene may set on any controller; both run on the main thread during
// the controller's Update.
struct AdNotifications {
    std::function<void(Tier)> onLoaded;  // a tier's advertisement has loaded
    std::function<void(Tier)> onClosed;  // a tier's shown advertisement was closed
};

class InterstitialAds : public InterstitialController, public AdNotifications {
  public:
    bool canShow(Tier tier) const override { return slots_.canShow(tier); }
    void show(Tier tier) override { slots_.show(tier); }
    void reload(Tier tier) override { slots_.reload(tier); }

    void Start() override;
    void Update() override;
    void OnDestroy() override { slots_.release(); }

  private:
    AdSlots slots_{AdKind::Interstitial};
};

class RewardedAds : public RewardedController, public AdNotifications {
  public:
    bool canShow(Tier tier) const override { return slots_.canShow(tier); }
    void show(Tier tier) override { slots_.show(tier); }
    // `onReward` runs when the viewer has watched to the end, unless this
    // controller's scene has gone by then.
    void showWithReward(Tier tier, std::function<void()> onReward) override;
    void reload(Tier tier) override { slots_.reload(tier); }

    void Start() override;
    void Update() override;
    void OnDestroy() override { slots_.release(); }

  private:
    AdSlots slots_{AdKind::Rewarded};
};

// The rewarded-interstitial offer: a marker shows while an advertisement is ready, and
// each closed advertisement pays 500 coins into saved "coins" and reloads its tier.
class RewardedInterstitialAds : public RewardedController, public AdNotifications {
  public:
    static constexpr int kCoinsPerClose = 500;

    RewardedInterstitialAds();

    eng::Ref<eng::GameObject> AdLoadedStatus{this, "AdLoadedStatus"};  // shown when a tier loads
    eng::Ref<eng::Text> CurrencyCoin{this, "CurrencyCoin"};  // the coin balance after a payout

    // The show handler (also the "ShowAd" handler): High if it can show, else Low,
    // else the "not ready" error; the marker is hidden afterwards in every case.
    void ShowAd();

    bool canShow(Tier tier) const override { return slots_.canShow(tier); }
    void show(Tier tier) override;
    void showWithReward(Tier tier, std::function<void()> onReward) override;
    void reload(Tier tier) override { slots_.reload(tier); }

    void Start() override;
    void Update() override;
    void OnDestroy() override { slots_.release(); }

  private:
    void loaded(Tier tier);
    void closed(Tier tier);
    AdSlots slots_{AdKind::RewardedInterstitial};
};

}  // namespace ads

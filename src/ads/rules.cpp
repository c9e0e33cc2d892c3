/*
 * Chooses an advertisement by asking canShow in a fixed order and showing the first that says yes.
 * High comes before Low within a kind, and the fallback tries both rewarded tiers before an
 * interstitial. The abstract controllers only answer ready or not, so a loading tier and a failed
 * one look the same here.
 */
#include "ads/rules.h"

#include "ads/ads.h"
#include "engine/log.h"

namespace ads {

void showInterstitial(InterstitialController& ads, eng::Log& log) {
    if (ads.canShow(Tier::High)) {
        log.info("Showing interstitial ad High.");
        ads.show(Tier::High);
    } else if (ads.canShow(Tier::Low)) {
        log.info("Showing interstitial ad Low.");
        ads.show(Tier::Low);
    } else {
        log.error("Rewarded ad is not ready yet.");
    }
}

bool showRewardedWithFallback(RewardedController& rewarded, InterstitialController& interstitial,
                              eng::Log& log) {
    // The reward callback does nothing: the caller grants as soon as this returns true.
    if (rewarded.canShow(Tier::High)) {
        log.info("Showing rewarded ad High.");
        rewarded.showWithReward(Tier::High, [] {});
        return true;
    }
    if (rewarded.canShow(Tier::Low)) {
        log.info("Showing rewarded ad Low.");
        rewarded.showWithReward(Tier::Low, [] {});
        return true;
    }
    // An interstitial returns true as well, so the caller grants the same reward for it.
    if (interstitial.canShow(Tier::High)) {
        log.info("Showing interstitial ad High.");
        interstitial.show(Tier::High);
        return true;
    }
    if (interstitial.canShow(Tier::Low)) {
        log.info("Showing interstitial ad Low.");
        interstitial.show(Tier::Low);
        return true;
    }
    log.error("Rewarded ad is not ready yet.");
    // With controllers built on AdSlots, a tier still loading keeps its load, so repeated calls do
    // not delay it.
    rewarded.reload(Tier::High);
    rewarded.reload(Tier::Low);
    interstitial.reload(Tier::High);
    interstitial.reload(Tier::Low);
    return false;
}

}  // namespace ads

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

}  // namespace ads

#pragma once
// The rewarded-coins offer: each press that gets an advertisement on screen pays
// 1,000 coins at once, whether a rewarded one or, with none ready, an interstitial
// standing in for it.

#include <cstdint>

#include "ads/ads.h"
#include "engine/component.h"

namespace eng {
class Text;
}

namespace game {

class VideoAdsScript : public eng::Component {
  public:
    VideoAdsScript();

    // Fields set in the scene, in declaration order.
    eng::Ref<ads::InterstitialController> AdsInters{this, "AdsInters"};
    eng::Ref<ads::RewardedController> AdsRewards{this, "AdsRewards"};
    eng::Ref<eng::Text> coinstxt{this, "coinstxt"};  // the balance next to the button

    static constexpr int32_t kReward = 1000;

    // The button: shows an advertisement if one is ready and pays for it.
    void VideoAdCoins();
};

}  // namespace game

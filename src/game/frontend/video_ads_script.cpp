#include "game/frontend/video_ads_script.h"

#include <string>

#include "ads/rules.h"
#include "engine/ui.h"
#include "game/state/coins.h"

namespace game {

VideoAdsScript::VideoAdsScript() {
    handler("VideoAdCoins", [this] { VideoAdCoins(); });
}

void VideoAdsScript::VideoAdCoins() {
    // Nothing ready: the rule has logged it and asked for all four tiers again.
    if (!ads::showRewardedWithFallback(*AdsRewards, *AdsInters, log())) return;
    // Paid as soon as the advertisement shows, not when the network reports the reward.
    coinstxt->text = std::to_string(addCoins(store(), kReward));
}

}  // namespace game

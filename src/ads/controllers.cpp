/*
 * Drives three ad controllers from scene callbacks: Start requests both tiers, and Update polls
 * the slots, which is where load and close notifications are handed out. A show returns at once,
 * and its close arrives in a later poll. The rewarded-interstitial controller puts its own
 * handlers ahead of the scene's, so the marker and the payout are settled before onLoaded or
 * onClosed runs.
 */
#include "ads/controllers.h"

#include <string>
#include <utility>

#include "engine/log.h"
#include "engine/math.h"
#include "engine/object.h"
#include "engine/store.h"
#include "engine/ui.h"

namespace ads {

namespace {

const char* tierName(Tier t) {
    return t == Tier::High ? "High" : "Low";
}

}  // namespace

void InterstitialAds::Start() {
    slots_.reload(Tier::High);
    slots_.reload(Tier::Low);
}

void InterstitialAds::Update() {
    slots_.poll(onLoaded, onClosed);
}

// The slot's answer is dropped, so check canShow first: a refused show leaves onReward uncalled.
void RewardedAds::showWithReward(Tier tier, std::function<void()> onReward) {
    slots_.show(tier, std::move(onReward));
}

void RewardedAds::Start() {
    slots_.reload(Tier::High);
    slots_.reload(Tier::Low);
}

void RewardedAds::Update() {
    slots_.poll(onLoaded, onClosed);
}

RewardedInterstitialAds::RewardedInterstitialAds() {
    handler("ShowAd", [this] { ShowAd(); });
}

void RewardedInterstitialAds::ShowAd() {
    if (canShow(Tier::High))
        show(Tier::High);
    else if (canShow(Tier::Low))
        show(Tier::Low);
    else
        log().error("Rewarded interstitial ad is not ready yet.");
    AdLoadedStatus->setActive(false);
}

void RewardedInterstitialAds::show(Tier tier) {
    eng::Log* lg = &log();  // the log outlives every scene
    slots_.show(tier, [lg] { lg->info("Rewarded interstitial ad reward earned."); });
}

void RewardedInterstitialAds::showWithReward(Tier tier, std::function<void()> onReward) {
    slots_.show(tier, std::move(onReward));
}

void RewardedInterstitialAds::Start() {
    slots_.reload(Tier::High);
    slots_.reload(Tier::Low);
}

void RewardedInterstitialAds::Update() {
    slots_.poll([this](Tier t) { loaded(t); }, [this](Tier t) { closed(t); });
}

void RewardedInterstitialAds::loaded(Tier tier) {
    AdLoadedStatus->setActive(true);
    if (onLoaded) onLoaded(tier);
}

void RewardedInterstitialAds::closed(Tier tier) {
    log().info(std::string("Rewarded interstitial ad full screen content closed ") +
               tierName(tier) + ".");
    // The slot has been empty since the show unless something reloaded it; a load already in
    // flight is kept.
    reload(tier);
    // Payment follows the close, not the reward callback: 1200 saved coins become 1700.
    const int32_t coins = eng::mathx::satAdd(store().getInt("coins"), kCoinsPerClose);
    store().setInt("coins", coins);
    CurrencyCoin->text = std::to_string(coins);
    if (onClosed) onClosed(tier);
}

}  // namespace ads

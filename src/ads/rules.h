#pragma once
// The rules by which the game picks the advertisement to show.

namespace eng {
class Log;
}

namespace ads {

class InterstitialController;
class RewardedController;

// High tier if it can show, else Low, else the "not ready" error; nothing reloads.
void showInterstitial(InterstitialController& ads, eng::Log& log);

// Rewarded High, rewarded Low, then interstitial High, interstitial Low; the first
// that can show is shown and true returned, so the caller grants its reward at once.
// With nothing ready: the "not ready" error, all four tiers reloaded, false.
bool showRewardedWithFallback(RewardedController& rewarded, InterstitialController& interstitial,
                              eng::Log& log);

}  // namespace ads

#pragma once
// The rules by which the game picks the advertisement to show.

namespace eng {
class Log;
}

namespace ads {

class InterstitialController;

// High tier if it can show, else Low, else the "not ready" error; nothing reloads.
void showInterstitial(InterstitialController& ads, eng::Log& log);

}  // namespace ads

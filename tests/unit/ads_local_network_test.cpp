// The local ad network on its own: fills, load delay, the overlay's countdown, close
// and reward, and what happens to requests their owner gives up.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ads/local_network.h"

namespace {

using ads::AdKind;
using ads::AdState;
using ads::LocalNetwork;
using ads::NetworkSettings;
using ads::Tier;

// With no load delay a single tick settles a request, even tick(0). The other settings keep their
// defaults, the seed among them.
NetworkSettings instant(float fillRate = 1.0f) {
    NetworkSettings s;
    s.loadDelaySeconds = 0.0f;
    s.fillRate = fillRate;
    return s;
}

// The requests are all made before the one tick that settles them, and the states come back in
// request order, so two runs can be compared entry by entry.
std::vector<AdState> fillMany(LocalNetwork& net, int n) {
    std::vector<ads::RequestId> ids;
    for (int i = 0; i < n; ++i) ids.push_back(net.request(AdKind::Rewarded, Tier::High));
    net.tick(0.0f);
    std::vector<AdState> out;
    for (auto id : ids) out.push_back(net.state(id));
    return out;
}

TEST(AdsLocalNetwork, FillRateDecidesTheShareOfFilledRequests) {
    struct Case {
        float rate;
        int minFilled, maxFilled;
    };
    // At a rate of 0.5 about 500 of 1000 should fill; the band of 60 either way is nearly four
    // standard deviations (about 16 each). Rates 0 and 1 allow no spread at all.
    for (Case c : {Case{0.0f, 0, 0}, Case{0.5f, 440, 560}, Case{1.0f, 1000, 1000}}) {
        SCOPED_TRACE(c.rate);
        LocalNetwork net(instant(c.rate));
        int filled = 0, failed = 0;
        for (AdState st : fillMany(net, 1000)) {
            filled += st == AdState::Loaded;
            failed += st == AdState::Failed;
        }
        EXPECT_GE(filled, c.minFilled);
        EXPECT_LE(filled, c.maxFilled);
        // Loaded and failed must add up to the full 1000, so no request may still be loading after
        // the tick.
        EXPECT_EQ(filled + failed, 1000);
    }
}

TEST(AdsLocalNetwork, FillsReplayForOneSeed) {
    NetworkSettings s = instant(0.5f);
    LocalNetwork a(s), b(s);
    const auto first = fillMany(a, 200);
    EXPECT_EQ(first, fillMany(b, 200));
    // Only the seed changes here, so a different pattern of fills can come from nothing else.
    s.seed = 99;
    LocalNetwork c(s);
    EXPECT_NE(first, fillMany(c, 200));
    // New settings start the sequence again.
    a.setSettings(instant(0.5f));
    // This network has already drawn 200 results, so it can match the first run only if
    // setSettings rewinds the sequence.
    EXPECT_EQ(first, fillMany(a, 200));
}

TEST(AdsLocalNetwork, LoadWaitsForItsDelayInRealSeconds) {
    for (float delay : {0.5f, 2.0f}) {
        SCOPED_TRACE(delay);
        NetworkSettings s;
        s.loadDelaySeconds = delay;
        LocalNetwork net(s);
        const auto id = net.request(AdKind::Interstitial, Tier::Low);
        // Rounding rather than truncating keeps a quotient just under a whole number from losing a
        // tick: 0.5 s gives 5 ticks and 2 s gives 20.
        const int ticks = static_cast<int>(std::lround(delay / 0.1f));
        // One tick is held back: for 0.5 s, four ticks reach only 0.4 s, so the request must still
        // be loading and refuse to show. The fifth completes it.
        for (int i = 0; i < ticks - 1; ++i) net.tick(0.1f);
        EXPECT_EQ(net.state(id), AdState::Loading);
        EXPECT_FALSE(net.show(id));
        net.tick(0.1f);
        EXPECT_EQ(net.state(id), AdState::Loaded);
    }
}

TEST(AdsLocalNetwork, OverlayCountsDownThenEnablesCloseAndPaysRewardedOnce) {
    struct Case {
        AdKind kind;
        float seconds;
        bool rewards;
    };
    for (Case c : {Case{AdKind::Interstitial, 5.0f, false}, Case{AdKind::Rewarded, 15.0f, true},
                   Case{AdKind::RewardedInterstitial, 15.0f, true}}) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        LocalNetwork net(instant());
        const auto id = net.request(c.kind, Tier::Low);
        net.tick(0.0f);
        int rewards = 0;
        ASSERT_TRUE(net.show(id, [&] { ++rewards; }));
        EXPECT_TRUE(net.overlayActive());
        EXPECT_EQ(net.state(id), AdState::Showing);
        EXPECT_EQ(net.overlay().kind, c.kind);
        EXPECT_EQ(net.overlay().tier, Tier::Low);
        EXPECT_FLOAT_EQ(net.overlay().secondsLeft, c.seconds);

        // A 5 s countdown is 300 frames and a 15 s one is 900. Running one fewer leaves about a
        // sixtieth of a second, enough to prove that close and reward both wait for the very end.
        const int frames = static_cast<int>(std::lround(c.seconds * 60.0f));
        for (int i = 0; i < frames - 1; ++i) net.tick(1.0f / 60.0f);
        EXPECT_FALSE(net.overlay().closeEnabled);
        EXPECT_GT(net.overlay().secondsLeft, 0.0f);
        EXPECT_FALSE(net.pressClose());
        EXPECT_EQ(rewards, 0);

        net.tick(1.0f / 60.0f);
        EXPECT_TRUE(net.overlay().closeEnabled);
        // The comparison is exact on purpose: the countdown has to stop at 0, with no rounding
        // remainder and nothing below it.
        EXPECT_EQ(net.overlay().secondsLeft, 0.0f);
        EXPECT_EQ(net.overlay().rewardEarned, c.rewards);
        net.tick(5.0f);  // staying on the end card pays nothing more
        EXPECT_EQ(rewards, c.rewards ? 1 : 0);

        EXPECT_TRUE(net.pressClose());
        EXPECT_FALSE(net.overlayActive());
        EXPECT_EQ(net.state(id), AdState::Closed);
        // A second press finds no overlay and reports false.
        EXPECT_FALSE(net.pressClose());
    }
}

TEST(AdsLocalNetwork, EarlyCloseEarnsNoReward) {
    LocalNetwork net(instant());
    const auto id = net.request(AdKind::Rewarded, Tier::High);
    net.tick(0.0f);
    bool rewarded = false;
    ASSERT_TRUE(net.show(id, [&] { rewarded = true; }));
    net.tick(3.0f);
    // Unlike pressClose(), which refuses during the countdown, close() takes the overlay down at
    // once, here after 3 of 15 seconds.
    net.close();
    // These 20 s are longer than the whole countdown, so one still running unseen would pay its
    // reward now and be caught.
    net.tick(20.0f);
    EXPECT_FALSE(rewarded);
    EXPECT_FALSE(net.overlayActive());
    EXPECT_EQ(net.state(id), AdState::Closed);
}

TEST(AdsLocalNetwork, OneAdvertisementOnScreenAtATime) {
    LocalNetwork net(instant());
    const auto a = net.request(AdKind::Interstitial, Tier::High);
    const auto b = net.request(AdKind::Interstitial, Tier::Low);
    EXPECT_FALSE(net.show(a));  // still loading
    net.tick(0.0f);
    ASSERT_TRUE(net.show(a));
    EXPECT_FALSE(net.show(b));
    EXPECT_EQ(net.state(b), AdState::Loaded);  // refused, not spent
    EXPECT_FALSE(net.show(a));                 // already on screen
    EXPECT_FALSE(net.show(12345));
}

TEST(AdsLocalNetwork, CancelDiscardsPendingButLeavesTheOverlayUp) {
    LocalNetwork net(instant());
    const auto loading = net.request(AdKind::Interstitial, Tier::High);
    net.cancel(loading);
    EXPECT_EQ(net.state(loading), AdState::None);
    // With no delay this tick would have loaded the request, so it shows that a cancelled one does
    // not come back.
    net.tick(0.0f);
    EXPECT_EQ(net.state(loading), AdState::None);

    const auto shown = net.request(AdKind::Rewarded, Tier::High);
    net.tick(0.0f);
    bool rewarded = false;
    ASSERT_TRUE(net.show(shown, [&] { rewarded = true; }));
    net.cancel(shown);  // its owner's scene went away
    EXPECT_TRUE(net.overlayActive());
    net.tick(15.0f);
    EXPECT_TRUE(net.overlay().rewardEarned);
    EXPECT_FALSE(rewarded);  // the callback went with its owner
    EXPECT_TRUE(net.pressClose());
    // Both requests were cancelled by their owner, so once the overlay closes the network must
    // hold no record of either.
    EXPECT_EQ(net.liveRequests(), 0u);
}

TEST(AdsLocalNetwork, SettingsOutOfRangeAreBroughtIntoRange) {
    NetworkSettings s;
    s.loadDelaySeconds = -1.0f;
    s.fillRate = 3.0f;
    // A value that is not a number cannot be clamped to either end, so it falls back to the
    // default; the negative times become 0 and the fill rate of 3 becomes 1.
    s.interstitialSeconds = std::nanf("");
    s.rewardedSeconds = -4.0f;
    LocalNetwork net(s);
    EXPECT_EQ(net.settings().loadDelaySeconds, 0.0f);
    EXPECT_EQ(net.settings().fillRate, 1.0f);
    EXPECT_EQ(net.settings().interstitialSeconds, NetworkSettings{}.interstitialSeconds);
    EXPECT_EQ(net.settings().rewardedSeconds, 0.0f);
    s.fillRate = -0.5f;
    net.setSettings(s);
    EXPECT_EQ(net.settings().fillRate, 0.0f);
    // A bad frame time counts as no time.
    NetworkSettings slow;
    LocalNetwork n2(slow);
    const auto id = n2.request(AdKind::Interstitial, Tier::High);
    n2.tick(std::nanf(""));
    // Neither bad tick may move the load forward, nor break the timer so that it counts as
    // finished.
    n2.tick(-10.0f);
    EXPECT_EQ(n2.state(id), AdState::Loading);
}

TEST(AdsLocalNetwork, InstanceIsTheAppsOnceSet) {
    // The fallback's address is taken before any instance is set, so the last check can tell that
    // the very same object comes back.
    LocalNetwork& fallback = LocalNetwork::instance();
    LocalNetwork mine;
    LocalNetwork::setInstance(&mine);
    EXPECT_EQ(&LocalNetwork::instance(), &mine);
    // This must happen before `mine` goes out of scope, or later callers of instance() would get a
    // destroyed object.
    LocalNetwork::setInstance(nullptr);
    EXPECT_EQ(&LocalNetwork::instance(), &fallback);
}

}  // namespace

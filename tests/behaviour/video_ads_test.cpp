// The rewarded-coins button of the level select, through the game's own ad
// controllers on a local ad network the test owns: what each press shows and pays.

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "ads/controllers.h"
#include "ads/local_network.h"
#include "content/level_select.h"
#include "content/widgets.h"
#include "engine/ui.h"
#include "game/frontend/video_ads_script.h"
#include "support/engine_rig.h"

namespace {

using ads::AdKind;
using ads::Tier;
using Slot = std::pair<AdKind, Tier>;

class VideoAdsTest : public ::testing::Test {
  protected:
    // With no load delay, a request is answered within a frame or two of ticking. The hook notes
    // every request by kind and tier, which is how the tests see reloads.
    void SetUp() override {
        ads::NetworkSettings settings;
        settings.loadDelaySeconds = 0.0f;
        network = std::make_unique<ads::LocalNetwork>(settings);
        ads::LocalNetwork::setInstance(network.get());
        network->onRequest = [this](AdKind k, Tier t, ads::RequestId) { requests.emplace(k, t); };
    }
    void TearDown() override {
        rig.engine.reset();  // the controllers give their requests up first
        ads::LocalNetwork::setInstance(nullptr);
    }

    // The network ticks first, so loads that finish in this step are there for the controllers
    // when the engine runs.
    void frame() {
        network->tick(1.0f / 60.0f);
        rig.engine->frame(1.0f / 60.0f);
    }

    // The level select open with `coins`, and only the slots in `ready` loaded.
    void open(int coins, const std::set<Slot>& ready) {
        rig.store->setInt("coins", coins);
        rig.load([](eng::Scene& s) {
            eng::GameObject& root = content::canvas(s, "MenuCanvas", 0);
            content::buildLevelSelect(s, root).setActive(true);
        });
        frame();
        frame();  // every tier has loaded
        setFill(0.0f);
        for (AdKind k : {AdKind::Rewarded, AdKind::Interstitial})
            for (Tier t : {Tier::High, Tier::Low})
                if (!ready.count({k, t})) controller(k).reload(t);
        frame();
        frame();
        setFill(1.0f);
        requests.clear();
        rig.sink->clear();
    }
    // Changes the fill rate on a copy of the current settings, so the zero load delay from `SetUp`
    // is kept.
    void setFill(float rate) {
        ads::NetworkSettings s = network->settings();
        s.fillRate = rate;
        network->setSettings(s);
    }
    ads::AdController& controller(AdKind k) {
        eng::GameObject& o =
            *rig.engine->scene()->find(k == AdKind::Rewarded ? "AdsRewards" : "AdsInters");
        if (k == AdKind::Rewarded) return *o.get<ads::RewardedAds>();
        return *o.get<ads::InterstitialAds>();
    }
    void press() {
        eng::Button& b = *rig.engine->scene()->find("VideoAdCoins")->get<eng::Button>();
        rig.engine->queueUi([&b] { b.click(); });
        frame();
    }
    std::string shown(const std::string& name) {
        return rig.engine->scene()->find(name)->require<eng::Text>().text;
    }

    testing_support::EngineRig rig;
    std::unique_ptr<ads::LocalNetwork> network;
    // A set, so it tells which slots were asked for but not how often.
    std::set<Slot> requests;
};

TEST_F(VideoAdsTest, NothingReadyGrantsNothingAndReloadsAllFourTiers) {
    open(300, {});
    press();
    EXPECT_EQ(rig.store->getInt("coins"), 300);
    EXPECT_EQ(shown("coinstxt"), "300");
    EXPECT_EQ(rig.errors("Rewarded ad is not ready yet."), 1u);
    EXPECT_FALSE(network->overlay().showing);
    // The failed press itself asks for all four slots again, since `open()` cleared the earlier
    // requests.
    EXPECT_EQ(requests, (std::set<Slot>{{AdKind::Rewarded, Tier::High},
                                        {AdKind::Rewarded, Tier::Low},
                                        {AdKind::Interstitial, Tier::High},
                                        {AdKind::Interstitial, Tier::Low}}));
    // Once the tiers have come back, the next press pays.
    frame();
    frame();
    press();
    // The fill rate is back at one, so the reloads succeeded: 300 + 1000 = 1300, with nothing
    // added for the first press.
    EXPECT_EQ(rig.store->getInt("coins"), 1300);
}

TEST_F(VideoAdsTest, EveryShownAdPaysAThousandFallbacksIncluded) {
    struct Step {
        AdKind kind;
        Tier tier;
        const char* line;
    };
    // Each press takes the best slot left; none is reloaded in between.
    open(40, {{AdKind::Rewarded, Tier::High},
              {AdKind::Rewarded, Tier::Low},
              {AdKind::Interstitial, Tier::High},
              {AdKind::Interstitial, Tier::Low}});
    // Goes 40, 1040, 2040, 3040, 4040 over the four presses, the same step whether a rewarded ad
    // or an interstitial was shown.
    int expected = 40;
    for (Step st : {Step{AdKind::Rewarded, Tier::High, "Showing rewarded ad High."},
                    Step{AdKind::Rewarded, Tier::Low, "Showing rewarded ad Low."},
                    Step{AdKind::Interstitial, Tier::High, "Showing interstitial ad High."},
                    Step{AdKind::Interstitial, Tier::Low, "Showing interstitial ad Low."}}) {
        SCOPED_TRACE(st.line);
        press();
        expected += 1000;
        EXPECT_EQ(rig.store->getInt("coins"), expected);
        EXPECT_EQ(shown("coinstxt"), std::to_string(expected));
        EXPECT_EQ(shown("LevelScr/CoinsTxt"), std::to_string(expected));  // kept in step
        EXPECT_EQ(rig.lines(eng::LogLevel::Info, st.line), 1u);
        ASSERT_TRUE(network->overlay().showing);
        EXPECT_EQ(network->overlay().kind, st.kind);
        EXPECT_EQ(network->overlay().tier, st.tier);
        // Closing early takes nothing back.
        network->close();
        // Lets the game handle the closing before the balance is checked and the next press made.
        frame();
        EXPECT_EQ(rig.store->getInt("coins"), expected);
    }
    // Neither showing nor closing an ad asked for a new one, so each press really had one slot
    // fewer to choose from.
    EXPECT_TRUE(requests.empty());
}

TEST_F(VideoAdsTest, OnlyTheLowInterstitialReadyStillPaysInFullAndSaturates) {
    // Adding 1000 here would pass the largest int by 600, so the balance has to stop at INT_MAX
    // instead of wrapping to a negative number.
    open(INT_MAX - 400, {{AdKind::Interstitial, Tier::Low}});
    press();
    EXPECT_EQ(network->overlay().kind, AdKind::Interstitial);
    EXPECT_EQ(network->overlay().tier, Tier::Low);
    EXPECT_EQ(rig.store->getInt("coins"), INT_MAX);
    EXPECT_EQ(shown("coinstxt"), std::to_string(INT_MAX));
}

TEST_F(VideoAdsTest, CoinsFromAnAdCanPayForTheUnlockAtOnce) {
    // Stored before the scene is built, so the level select starts from these values.
    rig.store->setInt("LockNumber", 4);
    rig.store->setInt("LevelNumber", 4);
    open(2000, {{AdKind::Rewarded, Tier::High}});
    // Hidden at 2000 coins and shown at 3000 after the same press, so the button follows the new
    // balance without the screen being reopened.
    EXPECT_FALSE(rig.engine->scene()->find("SkipLevelBtn")->activeInHierarchy());
    press();
    EXPECT_EQ(rig.store->getInt("coins"), 3000);
    EXPECT_TRUE(rig.engine->scene()->find("SkipLevelBtn")->activeInHierarchy());
}

}  // namespace

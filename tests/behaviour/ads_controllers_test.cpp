// The ad controllers on a small scene with the real engine loop and the real local
// network: the two selection rules over fill combinations, reloads, the
// rewarded-interstitial offer, and controllers whose scene unloads.

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "ads/controllers.h"
#include "ads/local_network.h"
#include "ads/rules.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/math.h"
#include "engine/store.h"
#include "engine/ui.h"

namespace {

using ads::AdKind;
using ads::Tier;

using Request = std::tuple<AdKind, Tier>;
// Tuples compare by kind and tier, so these serve both as set keys and as expected entries in the
// request record. Their order here is also the order in which the rewarded rule asks for reloads
// when nothing is loaded.
constexpr Request kRewHigh{AdKind::Rewarded, Tier::High};
constexpr Request kRewLow{AdKind::Rewarded, Tier::Low};
constexpr Request kIntHigh{AdKind::Interstitial, Tier::High};
constexpr Request kIntLow{AdKind::Interstitial, Tier::Low};

// Tests drive real controllers through a small "Shop" scene. The network fills or fails their
// loads, and each request and log line is recorded so a test can compare exact sequences.
class AdsControllers : public ::testing::Test {
  protected:
    void SetUp() override {
        log.addSink(logged);
        store = eng::SavedStore::inMemory(log);
        ads::NetworkSettings settings;
        // Tests time themselves against this delay: run(0.4) ends before a load arrives, run(0.6)
        // after it.
        settings.loadDelaySeconds = 0.5f;
        net = std::make_unique<ads::LocalNetwork>(settings);
        net->onRequest = [this](AdKind k, Tier t, ads::RequestId) { requests.emplace_back(k, t); };
        // Must be in place before a scene loads, because the controllers send their first requests
        // during the load itself.
        ads::LocalNetwork::setInstance(net.get());
        engine = std::make_unique<eng::Engine>(log, *store);
        // The builder runs on every load of "Shop", so each load makes new controllers and drops
        // callbacks set on the old ones.
        engine->registerScene("Shop", [](eng::Scene& s) {
            s.create("AdsInters").add<ads::InterstitialAds>();
            s.create("AdsRewards").add<ads::RewardedAds>();
            auto& offer = s.create("AdsRewardInters").add<ads::RewardedInterstitialAds>();
            eng::GameObject& marker = s.create("AdLoadedStatus");
            // Starts hidden, so an active marker later means the offer controller turned it on.
            marker.setActive(false);
            offer.AdLoadedStatus = marker;
            offer.CurrencyCoin = s.create("CurrencyCoin").add<eng::Text>();
        });
        engine->registerScene("Empty", [](eng::Scene&) {});
    }
    void TearDown() override {
        // The engine goes first so that the controllers are destroyed while the network they hold
        // requests with is still alive and registered.
        engine.reset();
        ads::LocalNetwork::setInstance(nullptr);
    }

    // One frame as the runner does it: the network first, then the game.
    void frame(float dt = 1.0f / 60.0f) {
        net->tick(dt);
        engine->frame(dt);
    }
    void run(double seconds, float dt = 1.0f / 60.0f) {
        // The small tolerance stops rounding in the summed time from adding a frame. With the
        // default step, run(0.6) is 36 frames.
        for (double t = 0.0; t + 1e-9 < seconds; t += dt) frame(dt);
    }
    template <class T>
    T& find(const std::string& name) {
        // Looks the object up in the current scene on every call. A reference kept from before a
        // scene load must not be used after it.
        return engine->scene()->find(name)->require<T>();
    }
    ads::InterstitialAds& inters() { return find<ads::InterstitialAds>("AdsInters"); }
    ads::RewardedAds& rewards() { return find<ads::RewardedAds>("AdsRewards"); }
    ads::RewardedInterstitialAds& offer() {
        return find<ads::RewardedInterstitialAds>("AdsRewardInters");
    }
    // Every kind except Rewarded ends up at the interstitial controller, so pass only the four
    // constants above, not a rewarded interstitial.
    ads::AdController& controller(Request r) {
        if (std::get<0>(r) == AdKind::Rewarded) return rewards();
        return inters();
    }

    // Loads "Shop" and lets every tier load, then empties the tiers not in `ready`
    // through loads that fail. Clears the log and the request record afterwards.
    void prepare(const std::set<Request>& ready) {
        engine->loadSceneNow("Shop");
        run(0.6);
        ads::NetworkSettings s = net->settings();
        // A reload discards what a tier holds and asks again, so with a fill rate of zero the tier
        // ends up empty. For ready = {kIntLow}, the other three are emptied this way. The
        // rewarded-interstitial tiers are left loaded.
        s.fillRate = 0.0f;
        net->setSettings(s);
        for (Request r : {kRewHigh, kRewLow, kIntHigh, kIntLow})
            if (!ready.count(r)) controller(r).reload(std::get<1>(r));
        run(0.6);
        // Restored so that reloads made later by the test itself can fill again.
        s.fillRate = 1.0f;
        net->setSettings(s);
        for (Request r : {kRewHigh, kRewLow, kIntHigh, kIntLow})
            ASSERT_EQ(controller(r).canShow(std::get<1>(r)), ready.count(r) == 1);
        logged->clear();
        requests.clear();
    }

    // The caller's side of the rewarded rule: 1,000 coins once an advertisement shows.
    bool rewardedPress() {
        if (!ads::showRewardedWithFallback(rewards(), inters(), log)) return false;
        // Paid as soon as the show succeeds, without waiting for the countdown or the close. The
        // saturating add stops at the int limit instead of overflowing.
        store->setInt("coins", eng::mathx::satAdd(store->getInt("coins"), 1000));
        return true;
    }
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        for (const auto& l : logged->lines())
            out.push_back((l.level == eng::LogLevel::Error ? "E " : "I ") + l.text);
        return out;
    }

    // Declaration order matters: the store and the engine are built on the log, and the engine on
    // the store. Members are destroyed in reverse, so what others refer to goes last.
    eng::Log log;
    std::shared_ptr<eng::MemoryLogSink> logged = std::make_shared<eng::MemoryLogSink>();
    std::unique_ptr<eng::SavedStore> store;
    std::unique_ptr<ads::LocalNetwork> net;
    std::unique_ptr<eng::Engine> engine;
    std::vector<Request> requests;
};

TEST_F(AdsControllers, StartRequestsBothTiersOfEveryController) {
    engine->loadSceneNow("Shop");
    // Three controllers with two tiers each.
    EXPECT_EQ(requests.size(), 6u);
    EXPECT_FALSE(inters().canShow(Tier::High));
    run(0.6);
    for (Request r : {kRewHigh, kRewLow, kIntHigh, kIntLow})
        EXPECT_TRUE(controller(r).canShow(std::get<1>(r)));
}

// The rule tries rewarded High, rewarded Low, interstitial High, then interstitial Low. The "only
// rewarded Low" row also has interstitial High loaded, showing that kind outranks tier. Only when
// all four are empty does it log an error and request all four again.
TEST_F(AdsControllers, RewardedRuleOverFillCombinations) {
    struct Case {
        const char* name;
        std::set<Request> ready;
        bool shown;
        std::vector<std::string> log;
        std::vector<Request> reloads;
        // Kind and tier are read only when `shown` is true; in the first row they are just
        // fillers.
        AdKind kind;
        Tier tier;
    };
    const std::vector<Case> cases = {
        {"nothing loaded",
         {},
         false,
         {"E Rewarded ad is not ready yet."},
         {kRewHigh, kRewLow, kIntHigh, kIntLow},
         AdKind::Interstitial,
         Tier::High},
        {"only interstitial Low",
         {kIntLow},
         true,
         {"I Showing interstitial ad Low."},
         {},
         AdKind::Interstitial,
         Tier::Low},
        {"interstitials only",
         {kIntHigh, kIntLow},
         true,
         {"I Showing interstitial ad High."},
         {},
         AdKind::Interstitial,
         Tier::High},
        {"only rewarded Low",
         {kRewLow, kIntHigh},
         true,
         {"I Showing rewarded ad Low."},
         {},
         AdKind::Rewarded,
         Tier::Low},
        {"everything",
         {kRewHigh, kRewLow, kIntHigh, kIntLow},
         true,
         {"I Showing rewarded ad High."},
         {},
         AdKind::Rewarded,
         Tier::High},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store->setInt("coins", 0);
        prepare(c.ready);
        EXPECT_EQ(rewardedPress(), c.shown);
        EXPECT_EQ(lines(), c.log);
        // Checked before the close, so an empty list means that a successful press asks for no
        // load by itself.
        EXPECT_EQ(requests, c.reloads);
        EXPECT_EQ(store->getInt("coins"), c.shown ? 1000 : 0);
        EXPECT_EQ(net->overlayActive(), c.shown);
        if (c.shown) {
            EXPECT_EQ(net->overlay().kind, c.kind);
            EXPECT_EQ(net->overlay().tier, c.tier);
            // While it is on screen nothing else can show.
            for (Request r : c.ready) EXPECT_FALSE(controller(r).canShow(std::get<1>(r)));
            net->close();
            // The shown tier is spent; the others keep what they held.
            for (Request r : c.ready)
                EXPECT_EQ(controller(r).canShow(std::get<1>(r)), r != Request(c.kind, c.tier));
        } else {
            // The four requests fill again, so a later press can succeed.
            run(0.6);
            EXPECT_TRUE(rewardedPress());
            net->close();
        }
        frame();
    }
}

// Both rewarded tiers are loaded, yet this rule does not fall back to them. Unlike the rewarded
// rule, it also requests no reloads when it finds nothing.
TEST_F(AdsControllers, InterstitialRuleWithNothingReadyOnlyLogs) {
    prepare({kRewHigh, kRewLow});
    ads::showInterstitial(inters(), log);
    EXPECT_EQ(lines(), std::vector<std::string>{"E Rewarded ad is not ready yet."});
    EXPECT_TRUE(requests.empty());
    EXPECT_FALSE(net->overlayActive());
}

TEST_F(AdsControllers, EarlyCloseKeepsTheGrant) {
    prepare({kRewHigh});
    int closes = 0;
    rewards().onClosed = [&](Tier t) {
        EXPECT_EQ(t, Tier::High);
        ++closes;
    };
    ASSERT_TRUE(rewardedPress());
    run(2.0);
    net->close();
    frame();
    // Long enough for a full countdown, so a second payment or a second close notice would show up
    // here.
    run(20.0);
    EXPECT_EQ(store->getInt("coins"), 1000);
    EXPECT_FALSE(net->overlayActive());
    EXPECT_EQ(closes, 1);
}

TEST_F(AdsControllers, ReloadDuringALoadIsMerged) {
    engine->loadSceneNow("Shop");
    // Drops the six start-up requests from the record; those loads are still in flight, so the
    // reloads below meet a busy tier.
    requests.clear();
    inters().reload(Tier::High);
    inters().reload(Tier::High);
    EXPECT_TRUE(requests.empty());
    run(0.6);
    EXPECT_TRUE(inters().canShow(Tier::High));
    // A reload of a loaded tier discards it and asks again.
    inters().reload(Tier::High);
    EXPECT_EQ(requests, std::vector<Request>{kIntHigh});
    EXPECT_FALSE(inters().canShow(Tier::High));
    run(0.6);
    EXPECT_TRUE(inters().canShow(Tier::High));
}

TEST_F(AdsControllers, LoadNotificationsArriveOncePerFill) {
    engine->loadSceneNow("Shop");
    std::vector<Tier> loads;
    // Set after the scene load but still in time, since the first fills arrive 0.5 s later.
    inters().onLoaded = [&](Tier t) { loads.push_back(t); };
    run(0.4);
    EXPECT_TRUE(loads.empty());
    run(2.0);
    EXPECT_EQ(loads, (std::vector<Tier>{Tier::High, Tier::Low}));
}

class AdsRewardedInterstitial : public AdsControllers {
  protected:
    bool marker() { return engine->scene()->find("AdLoadedStatus")->activeSelf(); }
};

TEST_F(AdsRewardedInterstitial, OfferShowsPaysAndReloadsPerTier) {
    for (Tier tier : {Tier::High, Tier::Low}) {
        const std::string name = tier == Tier::High ? "High" : "Low";
        SCOPED_TRACE(name);
        store->setInt("coins", 120);
        engine->loadSceneNow("Shop");
        EXPECT_FALSE(marker());
        run(0.6);
        EXPECT_TRUE(marker());
        if (tier == Tier::Low) {  // High is spent elsewhere: Low is next
            // Closing this one pays coins and starts a reload of High. Only one frame passes
            // before ShowAd(), far less than the 0.5 s load, so High is still empty and Low is
            // picked. The coins are then set back to 120.
            offer().show(Tier::High);
            net->close();
            frame();
            store->setInt("coins", 120);
        }
        logged->clear();
        requests.clear();

        offer().ShowAd();
        EXPECT_FALSE(marker());
        ASSERT_TRUE(net->overlayActive());
        EXPECT_EQ(net->overlay().kind, AdKind::RewardedInterstitial);
        EXPECT_EQ(net->overlay().tier, tier);
        run(15.1);
        EXPECT_TRUE(logged->contains("Rewarded interstitial ad reward earned."));
        EXPECT_EQ(store->getInt("coins"), 120);  // paid on close, not on reward
        ASSERT_TRUE(net->pressClose());
        frame();
        EXPECT_EQ(
            logged->count("Rewarded interstitial ad full screen content closed " + name + "."), 1u);
        // The offer pays 500 on close: 120 + 500 = 620, in the store and in the coin text alike.
        EXPECT_EQ(store->getInt("coins"), 620);
        EXPECT_EQ(find<eng::Text>("CurrencyCoin").text, "620");
        // Closing asks again for the tier just shown and for nothing else.
        EXPECT_EQ(requests, std::vector<Request>{Request(AdKind::RewardedInterstitial, tier)});
        run(0.6);
        EXPECT_TRUE(marker());
        EXPECT_TRUE(offer().canShow(tier));
    }
}

TEST_F(AdsRewardedInterstitial, NothingReadyLogsAndHidesTheMarker) {
    engine->loadSceneNow("Shop");
    // Raised by hand because the scene starts it hidden; otherwise the check below would pass
    // without ShowAd() doing anything.
    engine->scene()->find("AdLoadedStatus")->setActive(true);
    offer().ShowAd();
    EXPECT_TRUE(logged->contains("Rewarded interstitial ad is not ready yet."));
    EXPECT_FALSE(marker());
    EXPECT_FALSE(net->overlayActive());
}

TEST_F(AdsRewardedInterstitial, PayoutSaturatesAtTheCoinLimit) {
    // Adding 500 here would pass the int limit by 400, so the balance must stop at INT_MAX.
    store->setInt("coins", INT_MAX - 100);
    engine->loadSceneNow("Shop");
    run(0.6);
    offer().ShowAd();
    net->close();  // closing early still pays
    frame();
    EXPECT_EQ(store->getInt("coins"), INT_MAX);
}

TEST_F(AdsControllers, SceneUnloadedWhileRequestsAreInFlight) {
    engine->loadSceneNow("Shop");
    EXPECT_EQ(net->liveRequests(), 6u);
    // loadScene() takes effect in the next frame. Unloading the controllers withdraws their six
    // pending requests, so the live count falls to zero.
    engine->loadScene("Empty");
    frame();
    EXPECT_EQ(engine->scene()->name(), "Empty");
    EXPECT_EQ(net->liveRequests(), 0u);
    run(1.0);  // nothing left to deliver to the controllers that are gone
    EXPECT_FALSE(net->overlayActive());
}

// The network, not the scene, owns the advertisement on screen. It keeps counting down and earns
// its reward across the reload, while the callback held by the old controller is dropped.
TEST_F(AdsControllers, AdvertisementOnScreenOutlivesItsScene) {
    prepare({kRewHigh, kIntHigh});
    bool rewarded = false;
    rewards().showWithReward(Tier::High, [&] { rewarded = true; });
    ASSERT_TRUE(net->overlayActive());
    engine->loadScene("Shop");  // as a restart does right before its advertisement
    frame();
    EXPECT_TRUE(net->overlayActive());
    EXPECT_EQ(net->overlay().kind, AdKind::Rewarded);
    // Covers the countdown and, well within it, the 0.5 s loads of the new scene's controllers.
    run(16.0);
    EXPECT_TRUE(net->overlay().rewardEarned);
    EXPECT_FALSE(rewarded);  // the old scene's callback went with it
    EXPECT_TRUE(net->pressClose());
    frame();
    // The new scene's controllers loaded meanwhile and work as usual.
    EXPECT_TRUE(rewards().canShow(Tier::High));
    EXPECT_TRUE(rewardedPress());
    EXPECT_EQ(net->overlay().kind, AdKind::Rewarded);
}

}  // namespace

// The advertisement overlay on the real scenes with the real local network: it shows
// while an advertisement is up, takes the presses meant for the widgets below, and its
// close button closes the advertisement once the countdown allows and not before. A
// rewarded one pays only when its countdown completes.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ads/local_network.h"
#include "app/runner.h"
#include "content/ad_overlay.h"
#include "engine/ui.h"
#include "support/game_fixture.h"

namespace {

using ads::AdKind;
using testing_support::GameFixture;

glm::vec2 centre(const eng::UiBox& b) {
    return {b.x + 0.5f * b.w, b.y + 0.5f * b.h};
}

class AdOverlayTest : public GameFixture {
  protected:
    void SetUp() override {
        GameFixture::SetUp();
        ads::NetworkSettings settings;
        settings.loadDelaySeconds = 0.1f;
        settings.interstitialSeconds = 5.0f;
        settings.rewardedSeconds = 15.0f;
        net = std::make_unique<ads::LocalNetwork>(settings);
        ads::LocalNetwork::setInstance(net.get());
    }
    void TearDown() override {
        engine.reset();
        ads::LocalNetwork::setInstance(nullptr);
    }

    // Frames as a window run with a person at it: nothing closes by itself.
    void play(double seconds, float dt = 0.1f) {
        for (double t = 0.0; t + 1e-9 < seconds; t += dt) {
            app::advanceAds(dt, false);
            engine->frame(dt);
        }
    }
    // Puts an advertisement of `kind` on screen straight from the network.
    void showAd(AdKind kind, std::function<void()> onReward = {}) {
        const ads::RequestId id = net->request(kind, ads::Tier::High);
        net->tick(0.2f);
        ASSERT_TRUE(net->show(id, std::move(onReward)));
        play(0.1);
    }
    // A click as the window's router delivers it.
    void click(const std::string& name) {
        const glm::vec2 p = centre(eng::ui::boxOf(object(name)));
        engine->queueUi([this, p] {
            router.down(*engine->scene(), p);
            router.up(*engine->scene(), p);
        });
        play(0.1);
    }
    bool overlayShown() { return eng::ui::visible(object("AdScreen")); }
    std::string countdown() { return component<eng::Text>("AdCountdown").text; }

    std::unique_ptr<ads::LocalNetwork> net;
    eng::ui::PointerRouter router;
};

TEST_F(AdOverlayTest, InterstitialCoversTheMenuUntilClosedAfterItsCountdown) {
    store->setInt("onlyone", 2);  // a returning player: the menu opens on the main menu
    load("Menu");
    play(0.1);
    EXPECT_FALSE(overlayShown());

    showAd(AdKind::Interstitial);
    ASSERT_TRUE(overlayShown());
    EXPECT_EQ(countdown(), "Ad 5");
    EXPECT_FALSE(component<eng::Text>("AdTitle").text.empty());
    EXPECT_FALSE(object("AdCloseBtn").activeInHierarchy());

    // The menu's button below takes nothing, and the close spot does nothing yet.
    click("OpenLevels");
    play(1.0);
    EXPECT_TRUE(object("MenuScr").activeSelf());
    EXPECT_FALSE(object("LevelScr").activeSelf());
    click("AdCloseBtn");
    EXPECT_TRUE(net->overlayActive());
    EXPECT_EQ(countdown(), "Ad 4");

    play(5.0);
    EXPECT_TRUE(net->overlayActive());  // a person closes it, not the runner
    EXPECT_EQ(countdown(), "Ad");
    ASSERT_TRUE(object("AdCloseBtn").activeInHierarchy());
    click("AdCloseBtn");
    EXPECT_FALSE(net->overlayActive());
    EXPECT_FALSE(overlayShown());

    click("OpenLevels");
    EXPECT_TRUE(object("LevelScr").activeSelf());
}

TEST_F(AdOverlayTest, RewardedPaysOnlyWhenItsCountdownCompletes) {
    load("Menu");
    int rewards = 0;
    showAd(AdKind::Rewarded, [&rewards] { ++rewards; });
    EXPECT_EQ(countdown(), "Reward in 15");
    EXPECT_EQ(component<eng::Text>("AdKindTxt").text, "REWARDED AD");

    play(14.0);
    EXPECT_EQ(rewards, 0);
    EXPECT_FALSE(object("AdCloseBtn").activeInHierarchy());
    play(1.0);
    EXPECT_EQ(rewards, 1);
    EXPECT_EQ(countdown(), "Reward earned");
    click("AdCloseBtn");
    EXPECT_FALSE(net->overlayActive());
    EXPECT_EQ(rewards, 1);
}

TEST_F(AdOverlayTest, AdShownAtTheRaceEndStaysUpInTheEndScene) {
    store->setInt("LevelNumber", 1);
    store->setInt("gameplaystart", 1);
    load("Race");
    showAd(AdKind::Interstitial);
    EXPECT_TRUE(overlayShown());
    engine->loadScene("Ending");
    play(0.1);
    ASSERT_EQ(engine->scene()->name(), "Ending");
    EXPECT_TRUE(overlayShown());  // above the end scene's loading screen
    EXPECT_GT(component<eng::Canvas>("AdOverlay").sortOrder,
              component<eng::Canvas>("LoadingCanvas").sortOrder);
}

TEST_F(AdOverlayTest, HeadlessRunsCloseTheAdAsSoonAsAllowed) {
    load("Menu");
    showAd(AdKind::Interstitial);
    for (int i = 0; i < 48; ++i) app::advanceAds(0.1f);
    EXPECT_TRUE(net->overlayActive());
    app::advanceAds(0.1f);
    EXPECT_FALSE(net->overlayActive());
}

}  // namespace

// The results board on the real "Ending" scene: the bonuses and their single payment,
// the standings rows, the time texts and the double-coins offer through the game's
// own ad controllers, on a local ad network the test owns.

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>

#include "ads/local_network.h"
#include "engine/ui.h"
#include "game/race/end_screen.h"
#include "game/results/player_statistics.h"
#include "game/vehicle/player.h"
#include "support/game_fixture.h"

namespace {

using game::playerStatistics;
using testing_support::GameFixture;

class ResultsBoardTest : public GameFixture {
  protected:
    void SetUp() override {
        GameFixture::SetUp();
        game::Player::winlose = 0;
        ads::NetworkSettings settings;
        settings.loadDelaySeconds = 0.0f;
        network = std::make_unique<ads::LocalNetwork>(settings);
        ads::LocalNetwork::setInstance(network.get());
        network->onRequest = [this](ads::AdKind, ads::Tier, ads::RequestId) { ++requests; };
    }
    void TearDown() override {
        engine.reset();  // the controllers give their requests up first
        ads::LocalNetwork::setInstance(nullptr);
        game::endScreen::EndingBool = false;
    }
    void fillRate(float rate) {
        ads::NetworkSettings s = network->settings();
        s.fillRate = rate;
        network->setSettings(s);
    }

    // Loads "Ending" and runs it until the board has had its first frame. The
    // per-second credit is held off around that frame so `paid` is the board's alone.
    playerStatistics& showBoard() {
        load("Ending");
        auto& end = *engine->scene()->findObjectOfType<game::endScreen>();
        while (!object("MainPanel").activeInHierarchy()) frames(1);
        end.StartTime = 0.0f;
        const int before = store->getInt("coins");
        frames(1);
        paid = store->getInt("coins") - before;
        return component<playerStatistics>("ResultsBoard");
    }
    // One press of the double-coins button as the player makes it, the per-second
    // credit held off for that frame.
    int pressDouble() {
        engine->scene()->findObjectOfType<game::endScreen>()->StartTime = 0.0f;
        const int before = store->getInt("coins");
        auto& b = component<eng::Button>("DoubleCoins");
        engine->queueUi([&b] { b.click(); });
        frames(1);
        return store->getInt("coins") - before;
    }
    std::string text(const std::string& path) { return component<eng::Text>(path).text; }
    bool active(const std::string& path) { return object(path).activeInHierarchy(); }
    void savePlayer(int position, float time, int skid, int nos) {
        store->setInt("PlayerPosition", position);
        store->setFloat("playertime", time);
        store->setInt("skid", skid);
        store->setInt("nos", nos);
    }

    std::unique_ptr<ads::LocalNetwork> network;
    int requests = 0;
    int paid = 0;
};

TEST_F(ResultsBoardTest, FirstPlaceExamplePaysSixHundredOnce) {
    savePlayer(1, 83.9f, 12, 25);
    store->setInt("coins", 40);
    playerStatistics& board = showBoard();
    EXPECT_EQ(paid, 600);
    EXPECT_EQ(board.total, 600);
    EXPECT_EQ(text("PlayerPosition"), "1st");
    EXPECT_EQ(text("PlayerPosition2"), "1st");
    for (const char* x : {"XTime", "XDrift", "XNos"}) EXPECT_EQ(text(x), "x5");
    EXPECT_EQ(text("TotalTime"), "415");
    EXPECT_EQ(text("TotalDrift"), "60");
    EXPECT_EQ(text("TotalNos"), "125");
    EXPECT_EQ(text("TotalResult"), "600");

    // Nothing more from the board for the rest of the visit: only the per-second credit.
    auto* endBoard = engine->scene()->findObjectOfType<game::endScreen>();
    ASSERT_NE(endBoard, nullptr);
    auto& end = *endBoard;
    end.StartTime = 0.0f;
    const int afterBoard = store->getInt("coins");
    frames(50);
    EXPECT_EQ(store->getInt("coins"), afterBoard);
    EXPECT_EQ(board.total, 600);
}

TEST_F(ResultsBoardTest, MultiplierFallsWithThePosition) {
    struct Case {
        int position;
        const char* ordinal;  // "-" is the scene's own text, left as it is
        int multiplier;
    };
    for (Case c : {Case{0, "-", 6}, Case{1, "1st", 5}, Case{2, "2nd", 4}, Case{3, "3rd", 3},
                   Case{4, "4th", 2}, Case{5, "5th", 1}}) {
        SCOPED_TRACE("position " + std::to_string(c.position));
        // The whole seconds count: 100.99 s is 100.
        savePlayer(c.position, 100.99f, 3, 2);
        showBoard();
        std::string x = "x";
        x += std::to_string(c.multiplier);
        EXPECT_EQ(text("PlayerPosition"), c.ordinal);
        EXPECT_EQ(text("PlayerPosition2"), c.ordinal);
        EXPECT_EQ(text("XTime"), x);
        EXPECT_EQ(text("XNos"), x);
        EXPECT_EQ(text("TotalTime"), std::to_string(100 * c.multiplier));
        EXPECT_EQ(text("TotalDrift"), std::to_string(3 * c.multiplier));
        EXPECT_EQ(text("TotalNos"), std::to_string(2 * c.multiplier));
        EXPECT_EQ(text("TotalResult"), std::to_string(105 * c.multiplier));
        EXPECT_EQ(paid, 105 * c.multiplier);
    }
}

TEST_F(ResultsBoardTest, BoardShowsAndPaysAfterALossToo) {
    game::Player::winlose = 0;
    savePlayer(5, 120.0f, 0, 0);
    showBoard();
    EXPECT_TRUE(active("losepanel"));
    EXPECT_TRUE(active("ResultsBoard"));
    EXPECT_EQ(paid, 120);
}

TEST_F(ResultsBoardTest, RowsFollowThePositionsPlayerFirstThenOpponentsInOrder) {
    savePlayer(2, 83.9f, 0, 0);
    // Opponent 1 claims the player's place, opponents 3 and 4 share third (3 wins),
    // and opponent 4's slot is stale from an earlier race: its time reads 0.
    store->setInt("A1Position", 2);
    store->setFloat("a1", 80.0f);
    store->setInt("A2Position", 1);
    store->setFloat("a2", 75.3f);
    store->setInt("A3Position", 3);
    store->setFloat("a3", 0.0f);
    store->setInt("A4Position", 3);
    store->setFloat("a4", 99.0f);
    showBoard();

    EXPECT_EQ(text("pos1"), "PLAYER 02");
    EXPECT_EQ(text("Time1"), "01:15:30");
    EXPECT_EQ(text("pos2"), "You");
    EXPECT_EQ(text("Time2"), "01:23:90");
    EXPECT_EQ(text("pos3"), "PLAYER 03");
    EXPECT_EQ(text("Time3"), "00:00:00");
    for (const char* row : {"4", "5"}) {  // nobody holds these places: scene text stays
        EXPECT_EQ(text(std::string("pos") + row), "-");
        EXPECT_EQ(text(std::string("Time") + row), "--:--:--");
    }
    EXPECT_TRUE(active("Red2"));
    for (const char* red : {"Red1", "Red3", "Red4", "Red5"}) EXPECT_FALSE(active(red)) << red;
}

TEST_F(ResultsBoardTest, TimeTextIsMinutesSecondsHundredths) {
    struct Case {
        float t;
        const char* text;
    };
    for (Case c : {Case{0.0f, "00:00:00"}, Case{75.3f, "01:15:30"}, Case{83.9f, "01:23:90"},
                   Case{135.0f, "02:15:00"}, Case{59.99f, "00:59:99"}, Case{0.05f, "00:00:05"},
                   Case{600.5f, "10:00:50"}, Case{7200.0f, "120:00:00"}}) {
        EXPECT_EQ(playerStatistics::timeText(c.t), c.text) << c.t;
    }
}

TEST_F(ResultsBoardTest, DoubleCoinsPaysTheTotalAgainForEachAdShown) {
    savePlayer(1, 83.9f, 12, 25);
    playerStatistics& board = showBoard();
    network->tick(0.1f);  // both tiers of both controllers load
    frames(1);

    EXPECT_EQ(pressDouble(), 600);
    EXPECT_EQ(board.total, 1200);
    EXPECT_EQ(text("TotalResult"), "1200");
    ASSERT_TRUE(network->overlay().showing);
    EXPECT_EQ(network->overlay().kind, ads::AdKind::Rewarded);
    EXPECT_EQ(network->overlay().tier, ads::Tier::High);
    // Watching to the end earns the network's reward, which pays nothing more.
    const int coins = store->getInt("coins");
    network->tick(network->settings().rewardedSeconds + 1.0f);
    EXPECT_TRUE(network->overlay().rewardEarned);
    EXPECT_TRUE(network->pressClose());
    frames(1);
    EXPECT_LE(store->getInt("coins") - coins, 1);  // at most one per-second coin

    EXPECT_EQ(pressDouble(), 1200);
    EXPECT_EQ(board.total, 2400);
    EXPECT_EQ(text("TotalResult"), "2400");
    EXPECT_EQ(network->overlay().kind, ads::AdKind::Rewarded);
    EXPECT_EQ(network->overlay().tier, ads::Tier::Low);
    network->close();
    frames(1);

    // Rewarded ones spent: the interstitial stands in, and still pays.
    EXPECT_EQ(pressDouble(), 2400);
    EXPECT_EQ(board.total, 4800);
    EXPECT_EQ(network->overlay().kind, ads::AdKind::Interstitial);
    EXPECT_TRUE(logged->contains("Showing interstitial ad High."));
}

TEST_F(ResultsBoardTest, NoAdReadyPaysNothingAndRequestsAllFourAgain) {
    fillRate(0.0f);
    savePlayer(1, 83.9f, 12, 25);
    playerStatistics& board = showBoard();
    network->tick(0.1f);  // every request fails
    frames(1);
    fillRate(1.0f);  // the network recovers; the next requests fill
    const int before = requests;

    EXPECT_EQ(pressDouble(), 0);
    EXPECT_EQ(board.total, 600);
    EXPECT_EQ(text("TotalResult"), "600");
    EXPECT_FALSE(network->overlay().showing);
    EXPECT_EQ(logged->count("Rewarded ad is not ready yet."), 1u);
    EXPECT_EQ(requests - before, 4);

    // The press's reloads make a later press work.
    network->tick(0.1f);
    frames(1);
    EXPECT_EQ(pressDouble(), 600);
    EXPECT_EQ(board.total, 1200);
}

TEST_F(ResultsBoardTest, DoublingSaturatesAtTheIntLimit) {
    playerStatistics& board = showBoard();
    network->tick(0.1f);
    frames(1);
    board.total = 1'500'000'000;
    store->setInt("coins", 1'500'000'000);
    pressDouble();
    EXPECT_EQ(store->getInt("coins"), INT_MAX);
    EXPECT_EQ(board.total, INT_MAX);
    EXPECT_EQ(text("TotalResult"), "2147483647");
}

}  // namespace

// The race clock's display and rounding, both time-up rules and the per-second
// coin credit.

#include <gtest/gtest.h>

#include "engine/ui.h"
#include "game/race/pause.h"
#include "support/game_fixture.h"

namespace {

using testing_support::GameFixture;

TEST(RaceClockText, DisplayAndRounding) {
    struct Case {
        float seconds;
        const char* text;
    };
    for (Case c :
         {Case{0.0f, "00:00"}, Case{90.0f, "01:30"}, Case{30.4f, "00:30"}, Case{299.4f, "04:59"},
          Case{299.6f, "05:00"}, Case{59.6f, "01:00"}, Case{59.5f, "01:00"}, Case{58.5f, "00:58"},
          Case{0.5f, "00:00"}, Case{1.5f, "00:02"}, Case{2.5f, "00:02"}, Case{83.9f, "01:24"},
          Case{600.0f, "10:00"}, Case{6000.4f, "100:00"}}) {
        EXPECT_EQ(game::Pause::clockText(c.seconds), c.text) << c.seconds;
    }
}

class RaceClockTest : public GameFixture {
  protected:
    game::Pause& race(int level, int position) {
        store->setInt("LevelNumber", level);
        store->setInt("PlayerPosition", position);
        load("Race");
        return *engine->scene()->findObjectOfType<game::Pause>();
    }
    std::string timerText() { return component<eng::Text>("timer").text; }
    eng::Text& timesText() { return component<eng::Text>("TimesText"); }
};

TEST_F(RaceClockTest, CountdownTimeUpDecidesByPosition) {
    struct Case {
        int position;
        bool wins;
    };
    for (Case c : {Case{1, true}, Case{2, true}, Case{3, true}, Case{4, false}, Case{5, false},
                   Case{0, false}}) {
        SCOPED_TRACE("position " + std::to_string(c.position));
        game::Pause& p = race(9, c.position);  // Time Trial
        p.totalTime = 0.0f;
        p.UpdateLevelTimer(0.0f);  // exactly zero is not yet below zero
        EXPECT_FALSE(p.Ads);
        EXPECT_FALSE(object("TimesText").activeInHierarchy());

        p.totalTime = 0.01f;
        frames(1);  // 1/60 s takes it below zero
        EXPECT_TRUE(p.Ads);
        EXPECT_TRUE(object("TimesText").activeInHierarchy());
        EXPECT_EQ(timesText().text, c.wins ? "Times Up\nYou Win" : "Times Up\nYou Lose");
        EXPECT_EQ(timesText().color, c.wins ? glm::vec4(0, 1, 0, 1) : glm::vec4(1, 0, 0, 1));
        EXPECT_EQ(timerText(), "00:00");

        run(1.95);
        EXPECT_FALSE(p.outcomeClaimed());
        run(0.1);
        EXPECT_TRUE(p.outcomeClaimed());
        EXPECT_EQ(store->getInt("LevelNumber"), c.wins ? 10 : 9);
        // The display stays at 00:00 while the clock value goes on changing.
        EXPECT_EQ(timerText(), "00:00");
        EXPECT_LT(p.totalTime, -2.0f);
        run(2.0);
        EXPECT_EQ(engine->scene()->name(), "Ending");
    }
}

TEST_F(RaceClockTest, CountUpLosesOnlyAbove300) {
    game::Pause& p = race(1, 1);  // Classic
    p.totalTime = 300.0f;
    p.UpdateLevelTimer(300.0f);
    EXPECT_FALSE(p.Ads);
    EXPECT_EQ(timerText(), "05:00");

    frames(1);
    EXPECT_TRUE(p.Ads);
    EXPECT_EQ(timesText().text, "Times Up\nYou Lose");
    EXPECT_EQ(timesText().color, glm::vec4(1, 0, 0, 1));
    EXPECT_EQ(timerText(), "00:00");
    run(2.05);
    EXPECT_TRUE(p.outcomeClaimed());
    EXPECT_EQ(store->getInt("LevelNumber"), 1);  // a loss: no advance
}

TEST_F(RaceClockTest, ClockFollowsGameTimeAndAlmostStopsWhilePaused) {
    game::Pause& p = race(1, 1);
    run(10.0);
    EXPECT_NEAR(p.totalTime, 10.0f, 0.05f);
    EXPECT_EQ(timerText(), "00:10");
    p.PauseBtn();
    run(100.0, 1.0f / 3.0f);
    EXPECT_NEAR(p.totalTime, 10.1f, 0.05f);
}

TEST_F(RaceClockTest, CoinCreditDropsTheFraction) {
    store->setInt("coins", 40);
    game::Pause& p = race(1, 1);
    p.coinCredit(2.5f);  // a long frame pays 2, the half second is lost
    EXPECT_EQ(store->getInt("coins"), 42);
    EXPECT_EQ(p.totolcoins, 42);
    EXPECT_EQ(p.StartTime, 0.0f);
    p.coinCredit(0.99f);
    EXPECT_EQ(store->getInt("coins"), 42);

    // At 60 frames a second the float sum needs one frame more than a second,
    // so ten seconds of racing pay nine or ten coins, never more.
    game::Pause& q = race(1, 1);
    const int32_t before = store->getInt("coins");
    run(10.0);
    const int32_t paid = store->getInt("coins") - before;
    EXPECT_GE(paid, 9);
    EXPECT_LE(paid, 10);
    EXPECT_EQ(q.totolcoins, store->getInt("coins"));
}

TEST_F(RaceClockTest, CreditSaturatesAtTheIntLimit) {
    store->setInt("coins", 2147483646);
    game::Pause& p = race(1, 1);
    p.coinCredit(3.0f);
    EXPECT_EQ(store->getInt("coins"), 2147483647);
}

TEST_F(RaceClockTest, ALongStallCountsAsAThirdOfASecond) {
    game::Pause& p = race(1, 1);
    engine->frame(3600.0f);  // the game was asleep for an hour
    EXPECT_NEAR(p.totalTime, 1.0f / 3.0f, 1e-4f);
}

}  // namespace

// The race controller on the real "Race" scene: set-up, racers, start sequence,
// buttons, pause, outcomes and the win reward.

#include <gtest/gtest.h>

#include "drive/car_controller.h"
#include "drive/driving_controls.h"
#include "engine/audio.h"
#include "engine/ui.h"
#include "game/race/pause.h"
#include "game/vehicle/player.h"
#include "support/game_fixture.h"

namespace {

using testing_support::GameFixture;

// Fixture for tests that drive the race controller directly. Saved values last through a whole
// test, so one test can run several races and see what an earlier one stored. Each load builds a
// new scene with its own controller, so keep using the reference from the latest race() call.
class PauseTest : public GameFixture {
  protected:
    // The level is saved before the load because set-up reads it from the store. Anything else a
    // test wants set-up to see, such as the sound settings or the control scheme, must likewise be
    // stored before this call.
    game::Pause& race(int level) {
        store->setInt("LevelNumber", level);
        load("Race");
        return *engine->scene()->findObjectOfType<game::Pause>();
    }
    // Asks for the state in the hierarchy, so an object that is itself switched on still counts as
    // inactive under a switched-off parent.
    bool active(const std::string& path) { return object(path).activeInHierarchy(); }
    bool canControl(int k) {
        return component<drive::CarController>("OppQuad" + std::to_string(k)).canControl;
    }
};

TEST_F(PauseTest, SetUpPreparesTheRaceInOrder) {
    // The two settings run in opposite directions: a stored 1 for "Sound" pauses the audio, while
    // a stored 1 for "Music" switches the music object on.
    store->setInt("Sound", 1);
    store->setInt("Music", 1);
    store->setInt("controlN", 2);
    store->setFloat("playertime", 83.9f);
    game::Pause& p = race(7);  // Elimination, Modern forward, layout 3

    // The reserve starts half full, and the meter shows it as a fraction of 100, so 50 gives a
    // fill of 0.5.
    EXPECT_EQ(p.NosNumber, 50.0f);
    EXPECT_EQ(component<eng::Image>("NosPercent1").fillAmount, 0.5f);
    EXPECT_EQ(engine->time().timeScale(), 1.0f);
    EXPECT_TRUE(component<eng::Canvas>("LoadingPanl").enabled());
    EXPECT_TRUE(engine->audio().paused());
    EXPECT_TRUE(active("backgrndMusic"));
    EXPECT_TRUE(active("ModernEnvDay"));
    EXPECT_FALSE(active("ModernEnvNight"));
    EXPECT_EQ(engine->scene()->render.skybox->name, "SkyboxSunny");
    EXPECT_TRUE(active("ModernTrackForwardMode"));
    EXPECT_TRUE(active("ModernTrackForward/Layout3"));
    EXPECT_FALSE(active("ModernTrackForward/Layout0"));
    // Elimination: the finish is switched off and the clock counts down from 90.
    EXPECT_FALSE(active("ModernTrackForwardMode/FinishLine"));
    EXPECT_TRUE(p.timeroff);
    EXPECT_EQ(p.totalTime, 90.0f);
    EXPECT_EQ(component<eng::Text>("TotalOpponentstxt").text, "5");
    EXPECT_EQ(component<drive::DrivingControls>("RMB").scheme(), 2);
    // Last race's finishing times are cleared before anything can keep them.
    EXPECT_EQ(store->getFloat("playertime"), 0.0f);

    // The clock label is written by the per-frame update, so it is read only after a frame has
    // run; 90 seconds shows as one minute thirty.
    frames(1);
    EXPECT_EQ(component<eng::Text>("timer").text, "01:30");
}

TEST_F(PauseTest, AudioSettingsOffWhenUnset) {
    race(1);
    EXPECT_FALSE(engine->audio().paused());
    EXPECT_FALSE(active("backgrndMusic"));
}

TEST_F(PauseTest, RacersAndOpponentsPerLevel) {
    struct Case {
        int level;
        int racers;
        bool opp2to4;
    };
    // The racer count includes the player: 5 means all four opponents, 2 means OppQuad1 alone, and
    // 1 means no opponent at all. Levels 0, 51 and -4 check that numbers outside the level range
    // leave the player alone on the track.
    for (Case c : {Case{1, 5, true}, Case{3, 2, false}, Case{7, 5, true}, Case{9, 5, true},
                   Case{0, 1, false}, Case{51, 1, false}, Case{-4, 1, false}}) {
        SCOPED_TRACE("level " + std::to_string(c.level));
        game::Pause& p = race(c.level);
        EXPECT_EQ(p.TotalOpponentsNumber, c.racers);
        EXPECT_EQ(component<eng::Text>("TotalOpponentstxt").text, std::to_string(c.racers));
        EXPECT_EQ(active("OppQuad1"), c.racers > 1);
        for (int k = 2; k <= 4; ++k) EXPECT_EQ(active("OppQuad" + std::to_string(k)), c.opp2to4);
    }
}

TEST_F(PauseTest, LevelsZeroAndFiftyOneSwitchNothingOn) {
    for (int level : {0, 51}) {
        game::Pause& p = race(level);
        for (const char* o :
             {"ModernEnvDay", "ModernEnvNight", "GreenEnvDay", "ModernTrackForwardMode",
              "ModernTrackBackwardMode", "GreenTrackForwardMode", "GreenTrackBackwardMode"})
            EXPECT_FALSE(active(o)) << o << " at level " << level;
        // With no level matched there is no sky to choose, and the clock neither counts down nor
        // holds a starting time.
        EXPECT_EQ(engine->scene()->render.skybox, nullptr);
        EXPECT_FALSE(p.timeroff);
        EXPECT_EQ(p.totalTime, 0.0f);
    }
}

TEST_F(PauseTest, EnvironmentAndSkyFollowTheCatalogue) {
    struct Case {
        int level;
        const char* env;
        const char* sky;
        const char* direction;
    };
    // Sky and environment are chosen separately: level 16 puts the night sky over the daytime
    // modern environment, and level 10 does the same with the green one.
    for (Case c : {Case{4, "ModernEnvNight", "SkyboxNight", "ModernTrackForwardMode"},
                   Case{16, "ModernEnvDay", "SkyboxNight", "ModernTrackForwardMode"},
                   Case{10, "GreenEnvDay", "SkyboxNight", "GreenTrackBackwardMode"},
                   Case{27, "ModernEnvDay", "SkyboxSunny", "ModernTrackBackwardMode"}}) {
        SCOPED_TRACE(c.level);
        race(c.level);
        EXPECT_TRUE(active(c.env));
        EXPECT_EQ(engine->scene()->render.skybox->name, c.sky);
        EXPECT_TRUE(active(c.direction));
        // The finish stays on in these levels, unlike the Elimination race at level 7, where
        // set-up switches it off.
        EXPECT_TRUE(active(std::string(c.direction) + "/FinishLine"));
    }
}

TEST_F(PauseTest, FirstRaceShowsInstructionsThenTheCounter) {
    race(1);
    // The loading panel goes between 0.15 and 0.25 seconds into the race, so the checks sit on
    // either side of that moment.
    run(0.15);
    EXPECT_TRUE(component<eng::Canvas>("LoadingPanl").enabled());
    run(0.1);
    EXPECT_FALSE(component<eng::Canvas>("LoadingPanl").enabled());
    EXPECT_TRUE(active("InstructionPanel"));
    EXPECT_TRUE(active("TransparentPanel"));
    EXPECT_FALSE(active("CounterPanel"));
    EXPECT_EQ(store->getInt("gameplaystart"), 1);

    // The first race saved "gameplaystart" as 1, so this second race on the same store skips the
    // instructions and goes straight to the counter.
    race(1);
    run(0.25);
    EXPECT_FALSE(active("InstructionPanel"));
    EXPECT_TRUE(active("CounterPanel"));
    for (int q = 1; q <= 5; ++q) EXPECT_TRUE(active("Quad" + std::to_string(q)));
    // The counter's own timed hiders take it away a second after it turns green.
    run(5.1);
    EXPECT_FALSE(active("CounterPanel"));
    for (int q = 1; q <= 5; ++q) EXPECT_FALSE(active("Quad" + std::to_string(q)));
}

TEST_F(PauseTest, OpponentsAreReleasedAtFourSeconds) {
    race(3);  // One vs One: only OppQuad1 races
    // 3.9 seconds falls just short of the release and 4.05 just past it, which pins the moment
    // without depending on an exact frame.
    run(3.9);
    EXPECT_FALSE(canControl(1));
    run(0.15);
    EXPECT_TRUE(canControl(1));
    for (int k = 2; k <= 4; ++k) EXPECT_FALSE(canControl(k)) << "switched-off opponent " << k;
}

TEST_F(PauseTest, PauseStretchesTheRelease) {
    game::Pause& p = race(1);
    frames(1);
    p.PauseBtn();
    run(60.0, 1.0f / 3.0f);  // a minute of real time is 0.06 s of game time
    EXPECT_FALSE(canControl(1));
    EXPECT_LT(p.totalTime, 0.1f);
    p.ResumeBtn();
    // The release waits on game time, so the long pause used up almost none of the four seconds
    // and nearly the full wait is still needed after resuming.
    run(4.1);
    EXPECT_TRUE(canControl(1));
}

TEST_F(PauseTest, ControlSchemeCycle) {
    struct Case {
        int stored;
        int next;
    };
    // Schemes 0 to 3 advance by one and wrap from 3 back to 0; values outside that range stay as
    // they are. The value is stored after the load, so the button has to read the store when
    // pressed rather than rely on what set-up saw.
    for (Case c : {Case{0, 1}, Case{1, 2}, Case{2, 3}, Case{3, 0}, Case{7, 7}, Case{-1, -1}}) {
        game::Pause& p = race(1);
        store->setInt("controlN", c.stored);
        p.ControlGameply();
        EXPECT_EQ(store->getInt("controlN"), c.next) << "from " << c.stored;
    }
    // An unknown scheme is stored but leaves the controls on the one they had.
    game::Pause& p = race(1);
    p.ControlerNumber(2);
    p.ControlerNumber(9);
    EXPECT_EQ(store->getInt("controlN"), 9);
    EXPECT_EQ(component<drive::DrivingControls>("RMB").scheme(), 2);
}

TEST_F(PauseTest, EscapeHeldRepausesEveryFrame) {
    game::Pause& p = race(1);
    engine->input().queueKey(eng::Key::Escape, true);
    frames(1);
    EXPECT_TRUE(active("PauseSetting"));
    EXPECT_FLOAT_EQ(engine->time().timeScale(), 0.001f);
    p.ResumeBtn();  // pressed while the key is still held ...
    frames(1);
    EXPECT_FLOAT_EQ(engine->time().timeScale(), 0.001f);  // ... is undone next frame
    // The release needs a frame of its own before resuming, otherwise the held key would pause the
    // game again.
    engine->input().queueKey(eng::Key::Escape, false);
    frames(1);
    p.ResumeBtn();
    frames(1);
    EXPECT_FLOAT_EQ(engine->time().timeScale(), 1.0f);
}

TEST_F(PauseTest, ButtonsRequestScenesAtTheEndOfTheFrame) {
    game::Pause& p = race(1);
    p.RestartTwoBtn();
    EXPECT_EQ(engine->scene()->name(), "Race");
    // A button only requests a scene; the switch happens when the frame ends. Since a restart goes
    // from "Race" to "Race", the name cannot prove it happened, so the load count does: one for
    // the first load, one for the restart.
    EXPECT_EQ(engine->pendingScene(), "Race");
    frames(1);
    EXPECT_EQ(engine->scenesLoaded(), 2u);

    race(1).MenuBtn();
    frames(1);
    EXPECT_EQ(engine->scene()->name(), "Menu");

    race(1).MirrorCamera();
    EXPECT_TRUE(logged->contains("B"));
    (void)p;
}

TEST_F(PauseTest, WinRewardTable) {
    struct Case {
        int level;
        int position;
        int nextLevel;
        int coins;
    };
    // First, second and third place pay 500, 250 and 100 coins, and fourth pays nothing but still
    // advances the level. Level 29 is the last to pay and advance; from 30 on the win changes
    // neither coins nor level.
    for (Case c : {Case{5, 1, 6, 500}, Case{5, 2, 6, 250}, Case{5, 3, 6, 100}, Case{5, 4, 6, 0},
                   Case{29, 1, 30, 500}, Case{30, 1, 30, 0}, Case{45, 1, 45, 0}}) {
        SCOPED_TRACE("level " + std::to_string(c.level) + " position " +
                     std::to_string(c.position));
        store->setInt("coins", 1000);
        store->setInt("PlayerPosition", c.position);
        game::Pause& p = race(c.level);
        // The flag is static and outlives the scene, so it is cleared here to keep the previous
        // case's win from satisfying the check below.
        game::Player::winlose = 0;
        p.Win();
        // Level, coins and flag are checked before any frame runs, which shows that Win writes
        // them at once and keeps the race's running coin credit out of the total. Only the move to
        // "Ending" waits, for about two seconds.
        EXPECT_EQ(store->getInt("LevelNumber"), c.nextLevel);
        EXPECT_EQ(store->getInt("coins"), 1000 + c.coins);
        EXPECT_EQ(game::Player::winlose, 1);
        EXPECT_TRUE(component<eng::Canvas>("LoadingPanl").enabled());
        run(1.9);
        EXPECT_EQ(engine->scene()->name(), "Race");
        run(0.2);
        EXPECT_EQ(engine->scene()->name(), "Ending");
    }
}

TEST_F(PauseTest, LoseSetsTheFlagAndLeavesAfterTwoSeconds) {
    store->setInt("coins", 10);
    game::Pause& p = race(5);
    // Starts from the winning value so that the 0 below can only come from Lose.
    game::Player::winlose = 1;
    p.Lose();
    EXPECT_EQ(game::Player::winlose, 0);
    EXPECT_EQ(store->getInt("LevelNumber"), 5);
    EXPECT_EQ(store->getInt("coins"), 10);
    run(2.05);
    EXPECT_EQ(engine->scene()->name(), "Ending");
}

TEST_F(PauseTest, OnlyTheFirstOutcomeOfARaceCounts) {
    store->setInt("PlayerPosition", 1);
    game::Pause& p = race(5);
    p.Win();
    p.Win();
    p.Lose();
    // A second Win that counted would have given level 7 and 1000 coins, and a Lose that counted
    // would have cleared the flag.
    EXPECT_EQ(store->getInt("LevelNumber"), 6);
    EXPECT_EQ(store->getInt("coins"), 500);
    EXPECT_EQ(game::Player::winlose, 1);
    EXPECT_TRUE(logged->contains("Pause.Lose ignored: the race's outcome is already decided."));

    // A new race decides again.
    game::Pause& next = race(6);
    next.Lose();
    EXPECT_EQ(game::Player::winlose, 0);
}

TEST_F(PauseTest, EmptyReferenceStopsOnlyThatHandler) {
    game::Pause& p = race(1);
    p.timer = nullptr;
    // Read after the load as the baseline; the 1.2 seconds that follow are long enough for a coin
    // to be credited if the update got that far.
    const int32_t coins = store->getInt("coins");
    run(1.2);
    // The clock step fails every frame at the missing label, so the coin credit and
    // nitro after it never run, but the game goes on and the log says why.
    EXPECT_EQ(store->getInt("coins"), coins);
    EXPECT_TRUE(
        logged->contains("Missing reference: Pause.timer is not set (Pause.Update stopped)"));
    p.MirrorCamera();
    EXPECT_TRUE(logged->contains("B"));
}

}  // namespace

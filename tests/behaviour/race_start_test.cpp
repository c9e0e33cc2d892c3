// The start of a race on the real "Race" scene: the start lights count down to the
// rivals' release and go, the first race's instruction card leaves the driving to the
// player and goes on the first drive, and the pause panel's restart races again with
// no advertisement.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/gamepad.h"
#include "content/race_controls.h"
#include "drive/car_controller.h"
#include "drive/driving_controls.h"
#include "engine/input.h"
#include "engine/physics.h"
#include "engine/ui.h"
#include "game/race/pause.h"
#include "game/race/race_start.h"
#include "support/game_fixture.h"

namespace {

using content::PointerPhase;
using drive::DrivingControls;
using game::StartLights;
using testing_support::GameFixture;

glm::vec2 centre(const eng::UiBox& b) {
    return {b.x + 0.5f * b.w, b.y + 0.5f * b.h};
}

class RaceStartTest : public GameFixture {
  protected:
    void race(bool firstEver) {
        store->setInt("LevelNumber", 1);
        store->setInt("gameplaystart", firstEver ? 0 : 1);
        load("Race");
    }
    double now() { return engine->time().time(); }
    void runTo(double t) {
        while (now() + 1e-9 < t) frames(1);
    }
    bool active(const std::string& path) { return object(path).activeInHierarchy(); }
    int lampsIn(const glm::vec4& colour) {
        int n = 0;
        for (int q = 1; q <= 5; ++q)
            if (component<eng::Image>("Quad" + std::to_string(q)).color == colour) ++n;
        return n;
    }
    bool rivalsGo() { return component<drive::CarController>("OppQuad1").canControl; }
    void pointer(PointerPhase phase, glm::vec2 p) {
        engine->queueUi(
            [this, phase, p] { content::routePointer(*engine->scene(), router, phase, 0, p); });
        frames(1);
    }
    eng::GameObject& playerQuad() { return *engine->scene()->findWithTag("Player"); }

    eng::ui::PointerRouter router;
};

TEST_F(RaceStartTest, LightsComeOnOneByOneAndGoGreenAsTheRivalsGo) {
    race(false);
    struct Step {
        double at;
        int red;
        bool green;
        bool shown;
    };
    // Red lamps at 0.5, 1.2, 1.9, 2.6 and 3.3 s; green at the release, 4 s; gone a
    // second or so later.
    for (Step st : {Step{0.3, 0, false, true}, Step{0.55, 1, false, true},
                    Step{2.5, 3, false, true}, Step{3.95, 5, false, true}, Step{4.1, 0, true, true},
                    Step{5.1, 0, true, true}, Step{5.4, 0, true, false}}) {
        runTo(st.at);
        SCOPED_TRACE("at " + std::to_string(now()) + " s");
        EXPECT_EQ(active("CounterPanel"), st.shown);
        for (int q = 1; q <= 5; ++q) EXPECT_EQ(active("Quad" + std::to_string(q)), st.shown);
        if (!st.shown) continue;
        EXPECT_EQ(lampsIn(StartLights::kLit), st.red);
        EXPECT_EQ(lampsIn(StartLights::kGreen), st.green ? 5 : 0);
        EXPECT_EQ(lampsIn(StartLights::kUnlit), st.green ? 0 : 5 - st.red);
        EXPECT_EQ(component<eng::Text>("CounterPanel").text, st.green ? "GO!" : "GET READY");
        EXPECT_EQ(rivalsGo(), st.green);
    }
}

TEST_F(RaceStartTest, GreenInTheVeryFrameTheRivalsAreReleased) {
    race(false);
    runTo(3.8);
    int greenFrames = 0;
    while (now() < 4.2) {
        frames(1);
        SCOPED_TRACE("at " + std::to_string(now()) + " s");
        ASSERT_EQ(lampsIn(StartLights::kGreen) == 5, rivalsGo());
        greenFrames += rivalsGo() ? 1 : 0;
    }
    EXPECT_GT(greenFrames, 0);
    // Paused on red, the lights wait for the game clock as the release does.
    race(false);
    runTo(2.0);
    component<game::Pause>("RaceController").PauseBtn();
    run(30.0, 1.0f / 3.0f);
    EXPECT_EQ(lampsIn(StartLights::kGreen), 0);
    EXPECT_FALSE(rivalsGo());
}

TEST_F(RaceStartTest, FirstRaceCardStaysOverAnIdleStartWithoutHoldingTheRace) {
    race(true);
    runTo(0.5);
    ASSERT_TRUE(active("InstructionPanel"));
    ASSERT_TRUE(active("TransparentPanel"));
    EXPECT_FALSE(active("CounterPanel"));
    // The race is being driven under the card: a controller drives, not the focus.
    EXPECT_TRUE(app::raceDriving(*engine->scene()));
    // The card sits between the HUD's top row and the road, clear of every control.
    const eng::UiBox card = eng::ui::boxOf(object("InstructionPanel"));
    EXPECT_LE(card.y + card.h, 260.0f) << "the card reaches down over the road";
    for (const eng::UiBox& pad : {DrivingControls::kSteerLeft, DrivingControls::kSteerRight,
                                  DrivingControls::kAccelerate, DrivingControls::kBrake})
        EXPECT_LE(card.y + card.h, pad.y);
    // Standing still, the card stays; the rivals still go at 4 s.
    runTo(4.5);
    EXPECT_TRUE(active("InstructionPanel"));
    EXPECT_TRUE(rivalsGo());
}

TEST_F(RaceStartTest, TheFirstDriveFromAnyDeviceOrTheButtonHidesTheCard) {
    struct Case {
        const char* what;
        std::function<void()> act;
        bool hides;
    };
    eng::Input& in = engine->input();
    auto key = [&in](eng::Key k) { return [&in, k] { in.queueKey(k, true); }; };
    auto axis = [&in](eng::Axis a, float v) { return [&in, a, v] { in.setAxis(a, v); }; };
    const Case cases[] = {
        {"throttle key", key(eng::Key::Up), true},
        {"brake key S", key(eng::Key::S), true},
        {"steer key A", key(eng::Key::A), true},
        {"handbrake", key(eng::Key::Space), true},
        {"controller trigger", axis(eng::Axis::Throttle, 0.4f), true},
        {"controller stick", axis(eng::Axis::SteerX, -0.7f), true},
        {"a stick at rest", axis(eng::Axis::SteerX, 0.1f), false},
        {"on-screen gas",
         [this] { pointer(PointerPhase::Down, centre(DrivingControls::kAccelerate)); }, true},
        {"the card's button", [this] { component<eng::Button>("CloseInstructions").click(); },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        race(true);
        runTo(0.5);
        ASSERT_TRUE(active("InstructionPanel"));
        c.act();
        frames(2);
        EXPECT_EQ(active("InstructionPanel"), !c.hides);
        EXPECT_EQ(active("TransparentPanel"), !c.hides);
        in.releaseAll();
        in.setAxis(eng::Axis::Throttle, 0.0f);
        in.setAxis(eng::Axis::SteerX, 0.0f);
    }
}

TEST_F(RaceStartTest, KeyboardDrivesAwayFromUnderTheCard) {
    race(true);
    runTo(0.5);
    const glm::vec3 grid = playerQuad().position();
    engine->input().queueKey(eng::Key::Up, true);
    run(1.5);
    EXPECT_FALSE(active("InstructionPanel"));
    EXPECT_GT(glm::length(playerQuad().position() - grid), 2.0f) << "the quad did not move";
}

TEST_F(RaceStartTest, PressesGoThroughTheCardsPanelToTheControlsAndTheHud) {
    race(true);
    runTo(0.5);
    // The see-through panel over the whole view takes no press: the brake pedal and
    // the pause button below it get theirs.
    pointer(PointerPhase::Down, centre(DrivingControls::kBrake));
    EXPECT_EQ(component<DrivingControls>("RMB").brake(), 1.0f);
    pointer(PointerPhase::Up, centre(DrivingControls::kBrake));
    race(true);
    runTo(0.5);
    const glm::vec2 p = centre(eng::ui::boxOf(object("PauseBtn")));
    pointer(PointerPhase::Down, p);
    pointer(PointerPhase::Up, p);
    EXPECT_TRUE(active("PauseSetting"));
}

TEST_F(RaceStartTest, PausePanelRestartRacesAgainWithNoAdvertisement) {
    race(false);
    runTo(6.0);
    component<eng::Button>("PauseBtn").click();
    ASSERT_TRUE(active("PauseSetting"));
    logged->clear();
    ASSERT_TRUE(component<eng::Button>("PauseSetting/RestartTwoBtn").click());
    frames(1);
    EXPECT_EQ(engine->scenesLoaded(), 2u);
    EXPECT_EQ(engine->scene()->name(), "Race");
    EXPECT_FALSE(logged->contains("interstitial")) << "an advertisement was asked for";
    EXPECT_FALSE(logged->contains("not ready yet")) << "an advertisement was asked for";
    EXPECT_FLOAT_EQ(engine->time().timeScale(), 1.0f);
    // The restart that asks for one is still there for the screens that use it.
    component<game::Pause>("RaceController").RestartBtn();
    EXPECT_TRUE(logged->contains("interstitial") || logged->contains("not ready yet"));
}

}  // namespace

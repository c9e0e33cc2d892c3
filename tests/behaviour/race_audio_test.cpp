// The race's sounds on the real "Race" scene: an engine on every racer with the
// listener on the chase camera, the hit when the player takes damage, the start
// counter's beeps in time with the release, and the click of every button, which
// still finishes when the button leaves the scene.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drive/car_controller.h"
#include "drive/engine_sound.h"
#include "engine/audio.h"
#include "engine/scene.h"
#include "engine/time.h"
#include "engine/ui.h"
#include "game/vehicle/player.h"
#include "support/game_fixture.h"

namespace {

class RaceAudioTest : public testing_support::GameFixture {
  protected:
    void race(int level, bool counter = true) {
        store->setInt("LevelNumber", level);
        store->setInt("gameplaystart", counter ? 1 : 0);
        load("Race");
        frames(1);
    }
    eng::AudioSource& source(const std::string& path) { return component<eng::AudioSource>(path); }
    // Game times at which the source at `path` started, over `seconds` of racing.
    std::vector<double> starts(const std::string& path, double seconds,
                               std::vector<double>* released = nullptr) {
        std::vector<double> at;
        bool was = false, free = false;
        for (double t = 0.0; t < seconds; t += 1.0 / 60.0) {
            engine->frame(1.0f / 60.0f);
            const eng::AudioSource& s = source(path);
            const bool now = s.isPlaying() && s.playhead() < 0.05f;
            if (now && !was) at.push_back(engine->time().time());
            was = now;
            const bool go = component<drive::CarController>("OppQuad1").canControl;
            if (released && go && !free) released->push_back(engine->time().time());
            free = go;
        }
        return at;
    }
};

TEST_F(RaceAudioTest, EveryRacerHasAnEngineAndTheNearestAreHeard) {
    race(1);  // a classic race: the player and four opponents
    run(0.5);
    EXPECT_NE(object("MainCamera").get<eng::AudioListener>(), nullptr);
    int heard = 0;
    std::vector<std::string> racers = {"OppQuad1", "OppQuad2", "OppQuad3", "OppQuad4"};
    for (int q = 1; q <= 5; ++q) racers.push_back("PlayerQuad" + std::to_string(q));
    for (const std::string& name : racers) {
        SCOPED_TRACE(name);
        const eng::AudioSource& s = source(name);
        EXPECT_EQ(s.clip, eng::kEngineClip);
        ASSERT_NE(object(name).get<drive::EngineSound>(), nullptr);
        if (!object(name).activeInHierarchy()) {
            EXPECT_FALSE(s.isPlaying());
        }
        heard += s.isPlaying();
    }
    EXPECT_EQ(heard, drive::EngineSound::kAudible);  // five racers on, four heard
    // The player's own quad, right under the camera, is one of them.
    auto* player = engine->scene()->findObjectOfType<game::Player>();
    ASSERT_NE(player, nullptr);
    EXPECT_TRUE(player->gameObject().require<eng::AudioSource>().isPlaying());
    // Each quad speaks with its model's voice.
    EXPECT_NE(source("OppQuad1").tone.character, source("OppQuad4").tone.character);
}

TEST_F(RaceAudioTest, DamagePlaysTheHit) {
    race(1);
    auto* player = engine->scene()->findObjectOfType<game::Player>();
    ASSERT_NE(player, nullptr);
    EXPECT_FALSE(source("HitAud").isPlaying());
    eng::GameObject& harmless = engine->scene()->create("Kerb");
    harmless.tag = "Untagged";
    player->OnCollisionEnter(harmless);
    EXPECT_FALSE(source("HitAud").isPlaying());
    for (const char* tag : {"damage", "AI2"}) {
        SCOPED_TRACE(tag);
        eng::GameObject& thing = engine->scene()->create(std::string("Thing") + tag);
        thing.tag = tag;
        player->OnCollisionEnter(thing);
        EXPECT_TRUE(source("HitAud").isPlaying());
        run(0.5);  // it ends on its own
        EXPECT_FALSE(source("HitAud").isPlaying());
    }
}

TEST_F(RaceAudioTest, CounterBeepsThreeTimesThenGoesWithTheRelease) {
    race(1);
    std::vector<double> released;
    const std::vector<double> shorts = starts("CountdownBeep", 5.0);
    ASSERT_EQ(shorts.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(shorts[static_cast<std::size_t>(i)], 1.0 + i, 0.05) << i;

    race(1);
    const std::vector<double> go = starts("CountdownGo", 5.0, &released);
    ASSERT_EQ(go.size(), 1u);
    ASSERT_EQ(released.size(), 1u);
    EXPECT_NEAR(go[0], released[0], 1.5 / 60.0);
    EXPECT_NEAR(go[0], 4.0, 0.05);
}

TEST_F(RaceAudioTest, FirstRaceShowsInstructionsWithoutBeeps) {
    race(1, false);
    EXPECT_TRUE(starts("CountdownBeep", 5.0).empty());
    EXPECT_TRUE(starts("CountdownGo", 0.5).empty());
}

TEST_F(RaceAudioTest, ButtonsClick) {
    race(1);
    eng::AudioSource& click = source(std::string(eng::kUiClickObject));
    EXPECT_FALSE(click.isPlaying());
    // The nitro button works on press and release; it has no click.
    ASSERT_TRUE(component<eng::Button>("NitroDown").click());
    EXPECT_FALSE(click.isPlaying());
    ASSERT_TRUE(component<eng::Button>("MirrorCamera").click());
    EXPECT_TRUE(click.isPlaying());
    run(0.2);
    EXPECT_FALSE(click.isPlaying());
}

TEST_F(RaceAudioTest, AClickThatLeavesTheSceneStillSounds) {
    // The menu is built without a click of its own: the first press adds it.
    store->setInt("LevelNumber", 1);
    load("Menu");
    object("LevelScr").setActive(true);
    frames(1);
    EXPECT_EQ(engine->scene()->find(eng::kUiClickObject), nullptr);
    engine->queueUi([this] { component<eng::Button>("LevelScr/loadScene").click(); });
    engine->audio().takeRingOuts();
    frames(1);  // clicked, and the menu gives way to the race at the end of the frame
    ASSERT_EQ(engine->scene()->name(), "Race");
    const std::vector<eng::RingOut> rung = engine->audio().takeRingOuts();
    ASSERT_EQ(rung.size(), 1u);
    EXPECT_EQ(rung[0].clip, "click");
    EXPECT_LT(rung[0].playhead, 0.02f);  // it had only begun
    // Without a mixer to take them (headless) they do not pile up.
    for (int i = 0; i < 20; ++i) {
        load("Menu");
        object("LevelScr").setActive(true);
        engine->queueUi([this] { component<eng::Button>("LevelScr/loadScene").click(); });
        frames(1);
    }
    EXPECT_LE(engine->audio().takeRingOuts().size(), eng::Audio::kMaxRingOuts);
}

}  // namespace

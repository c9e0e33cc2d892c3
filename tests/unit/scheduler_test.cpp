// Work the engine runs later: delayed calls by name, timed sequences, and scene change
// requests, which all take effect at fixed points of the frame.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/log.h"
#include "engine/store.h"

#include "support/engine_rig.h"

namespace {

using eng::Component;
using eng::GameObject;
using eng::Scene;

struct Rig : testing_support::EngineRig {
    // Runs frames of `dt` until `done` holds; the number of frames run, or -1.
    long framesUntil(float dt, const std::function<bool()>& done, long limit) {
        // The condition is tested after each frame, so one that already holds still costs a frame
        // and gives 1. The limit turns a call that does not come into -1 instead of an endless
        // loop.
        for (long i = 1; i <= limit; ++i) {
            engine->frame(dt);
            if (done()) return i;
        }
        return -1;
    }
};

// Records the game time of every "Win" call.
class Finish : public Component {
  public:
    // One entry per call, in the order the calls ran, so the size doubles as a call count.
    std::vector<double> wins;
    std::function<void()> onWin;
    Finish() {
        // Registers the name that Invoke looks up. The time is stored before onWin runs, and an
        // empty onWin is skipped.
        handler("Win", [this] {
            wins.push_back(time().time());
            if (onWin) onWin();
        });
    }
};

// One scene "Race" with a Finish on object "Flag".
Finish* loadRace(Rig& rig) {
    rig.engine->registerScene("Race", [](Scene& s) { s.create("Flag").add<Finish>(); });
    // The scene owns the returned component, so the pointer must not be used once another scene
    // has taken Race's place.
    return rig.engine->loadSceneNow("Race")->find("Flag")->get<Finish>();
}

// expectedFrame counts from 1, as framesUntil does.
struct DueCase {
    float frame;
    float delay;
    long expectedFrame;
};

TEST(DelayedCall, RunsInTheFirstFrameWhoseGameTimeReachedItsDueTime) {
    // Float rounding is the point of several rows. A hundred frames of 0.02f add up to about
    // 1.99999996 s, a hair short of 2, yet frame 100 is expected, so a shortfall that small must
    // not cost another frame. With frames of 0.1 s a delay of 0.35 s is not reached at 0.3, only
    // at 0.4, hence frame 4. Delays of zero or less still take one frame.
    const DueCase cases[] = {
        {0.25f, 2.0f, 8},           // exact binary fractions
        {0.02f, 2.0f, 100},         // 0.02f is slightly below 0.02
        {1.0f / 60.0f, 2.0f, 120},  // 1/60f is slightly above 1/60
        {0.1f, 0.35f, 4},          {0.1f, 0.3f, 3},
        {0.5f, 0.0f, 1},           {0.5f, -1.0f, 1},  // a negative delay counts as 0
    };
    for (const DueCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "frame " << c.frame << " delay " << c.delay);
        Rig rig;
        Finish* f = loadRace(rig);
        f->Invoke("Win", c.delay);
        EXPECT_TRUE(f->wins.empty());  // never inside Invoke
        EXPECT_EQ(rig.framesUntil(
                      c.frame, [f] { return !f->wins.empty(); }, 1000),
                  c.expectedFrame);
        EXPECT_EQ(f->wins.size(), 1u);
        // A call leaves the pending list when it runs; it does not repeat.
        EXPECT_EQ(rig.engine->scene()->pendingCalls(), 0u);
    }
}

TEST(DelayedCall, EveryPendingCallOfOneNameRunsInDueOrder) {
    Rig rig;
    Finish* f = loadRace(rig);
    // Calls of the same name neither replace nor merge with each other. The second one asked for
    // is due first, and the two with equal delays both stay.
    f->Invoke("Win", 1.0f);
    f->Invoke("Win", 0.5f);
    f->Invoke("Win", 1.0f);
    EXPECT_EQ(rig.engine->scene()->pendingCalls(), 3u);
    for (int i = 0; i < 8; ++i) rig.engine->frame(0.25f);
    // Exact comparison of doubles works here because 0.25 s frames add up without rounding.
    EXPECT_EQ(f->wins, (std::vector<double>{0.5, 1.0, 1.0}));
}

TEST(DelayedCall, ZeroDelayWaitsForTheNextProcessingPoint) {
    Rig rig;
    Finish* f = loadRace(rig);
    class Chain : public Component {
      public:
        std::vector<std::string> log;
        Chain() {
            handler("First", [this] {
                note("First");
                // Asked for while delayed calls are being processed, so it must wait for the next
                // frame's processing. If it ran in the same pass, a handler that invokes itself
                // with no delay could keep the frame from ending.
                Invoke("Second", 0.0f);
                log.push_back("after Invoke");
            });
            handler("Second", [this] { note("Second"); });
        }
        void note(const std::string& what) {
            log.push_back(what + "@" + std::to_string(time().frameCount()));
        }
        void Update() override {
            // Starts the chain once; without this check frame 2 would add a second First to the
            // log.
            if (time().frameCount() != 1) return;
            Invoke("First", 0.0f);
            log.push_back("Update after Invoke");
        }
        void LateUpdate() override { note("Late"); }
    };
    auto& chain = f->gameObject().add<Chain>();
    rig.engine->frame(0.02f);
    rig.engine->frame(0.02f);
    // Same frame when invoked from Update; the next frame when invoked from a delayed call.
    EXPECT_EQ(chain.log, (std::vector<std::string>{"Update after Invoke", "First@1", "after Invoke",
                                                   "Late@1", "Second@2", "Late@2"}));
}

TEST(DelayedCall, UnknownNameIsOneErrorAndSchedulesNothing) {
    Rig rig;
    Finish* f = loadRace(rig);
    f->Invoke("Wn", 0.5f);
    EXPECT_EQ(rig.lines(eng::LogLevel::Error, "Wn"), 1u);
    // The empty text matches every error line, so the unknown name is the sole error logged.
    EXPECT_EQ(rig.lines(eng::LogLevel::Error, ""), 1u);
    EXPECT_EQ(rig.engine->scene()->pendingCalls(), 0u);
    // One second of frames takes the game past the 0.5 s delay: the mistake is reported at Invoke
    // and not again when the call would have been due.
    for (int i = 0; i < 4; ++i) rig.engine->frame(0.25f);
    EXPECT_TRUE(f->wins.empty());
    EXPECT_EQ(rig.lines(eng::LogLevel::Error, ""), 1u);
}

TEST(DelayedCall, SurvivesSwitchOffButNotTheSceneUnloading) {
    Rig rig;
    // Counted outside the component so that it can still be read after Race and its Finish are
    // gone.
    int oldSceneWins = 0;
    Finish* f = loadRace(rig);
    rig.engine->registerScene("Menu", [](Scene& s) { s.create("Title"); });
    f->onWin = [&oldSceneWins] { ++oldSceneWins; };

    f->Invoke("Win", 1.0f);
    rig.engine->frame(0.25f);
    f->gameObject().setActive(false);
    for (int i = 0; i < 3; ++i) rig.engine->frame(0.25f);
    EXPECT_EQ(oldSceneWins, 1);  // ran at 1.0 s on a switched-off object

    // Game time is 1.0 s here, so this call is due at 3.0 s, long after the scene change at 1.25
    // s.
    f->Invoke("Win", 2.0f);
    f->Invoke("Win", 0.0f);
    rig.engine->loadScene("Menu");  // takes effect at the end of this frame
    rig.engine->frame(0.25f);
    EXPECT_EQ(rig.engine->scene()->name(), "Menu");
    EXPECT_EQ(oldSceneWins, 2);  // the 0 s call was due in the leaving scene's last frame
    EXPECT_EQ(rig.engine->scene()->pendingCalls(), 0u);
    // Sixteen frames are 4 s, which carries the clock well beyond the old call's due time.
    for (int i = 0; i < 16; ++i) rig.engine->frame(0.25f);
    EXPECT_EQ(oldSceneWins, 2);  // the 2 s "Win" went with the old scene
}

TEST(DelayedCall, PausedTimeStretchesADelayToRealThousands) {
    Rig rig;
    Finish* f = loadRace(rig);
    rig.engine->time().setTimeScale(0.001f);
    f->Invoke("Win", 2.0f);
    // Each frame adds a third of a millisecond of game time, so 2 s take about 6000 frames; the
    // limit of 7000 leaves some room. Three frames make one real second, which gives the 2000
    // below.
    const long frames = rig.framesUntil(
        1.0f / 3.0f, [f] { return !f->wins.empty(); }, 7000);
    ASSERT_GT(frames, 0);
    EXPECT_NEAR(static_cast<double>(frames) / 3.0, 2000.0, 2.0);  // real seconds
    EXPECT_NEAR(f->wins[0], 2.0, 0.001);
}

// A component with a sequence and a log of what it did and when.
class Intro : public Component {
  public:
    std::vector<std::string> log;
    bool ready = false;
    void note(const std::string& what) {
        log.push_back(what + "@" + std::to_string(time().frameCount()));
    }
    void play() {
        // This only lays out the steps. None of them runs inside play(): the first one runs in the
        // next frame.
        startSequence("intro")
            .then([this] { note("A"); })
            .wait(1.0f)
            .then([this] { note("B"); })
            .waitUntil([this] { return ready; })
            .then([this] { note("C"); })
            .waitEndOfFrame()
            .then([this] { note("D"); });
    }
    void LateUpdate() override { note("late"); }
};

TEST(Sequence, StepsWaitGameTimeConditionsAndTheEndOfTheFrame) {
    Rig rig;
    Finish* f = loadRace(rig);
    auto& intro = f->gameObject().add<Intro>();
    rig.engine->frame(0.25f);  // frame 1: the newcomer starts
    // Drops the entry LateUpdate made in frame 1, before the sequence existed.
    intro.log.clear();
    intro.play();
    const auto renderNote = [&intro] { intro.note("render"); };
    // A runs in frame 2 at 0.5 s of game time, and the wait counts from there: 1.5 s is reached in
    // frame 6. The sequence then stays at waitUntil through frame 7, because ready is still false.
    for (int i = 0; i < 6; ++i) rig.engine->frame(0.25f, renderNote);  // frames 2..7
    intro.ready = true;
    rig.engine->frame(0.25f, renderNote);  // frame 8
    rig.engine->frame(0.25f, renderNote);  // frame 9

    std::vector<std::string> steps;
    for (const auto& l : intro.log)
        if (l.rfind("late", 0) != 0 && l.rfind("render", 0) != 0) steps.push_back(l);
    // A at once, B one game second later, C once ready, D after that frame's render.
    EXPECT_EQ(steps, (std::vector<std::string>{"A@2", "B@6", "C@8", "D@8"}));
    // Position of an entry in the full log, used to compare order within one frame. A missing
    // entry gives the log's size, so these comparisons lean on the check of steps above.
    const auto at = [&intro](const std::string& s) {
        return std::find(intro.log.begin(), intro.log.end(), s) - intro.log.begin();
    };
    // Conditions are tested before LateUpdate, while waitEndOfFrame resumes after the render
    // callback.
    EXPECT_LT(at("C@8"), at("late@8"));
    EXPECT_LT(at("render@8"), at("D@8"));
}

TEST(Sequence, StopsWithItsObjectAndStartsAgainAfterReEnabling) {
    Rig rig;
    std::vector<std::string> done;
    GameObject* holder = nullptr;
    Component* owner = nullptr;
    rig.engine->registerScene("Race", [&](Scene& s) {
        holder = &s.create("Hud");
        owner = &s.create("Countdown", holder).add<Finish>();  // on a child of what is switched off
    });
    rig.engine->loadSceneNow("Race");

    owner->startSequence("go").wait(1.0f).then([&done] { done.push_back("go"); });
    rig.engine->frame(0.25f);
    holder->setActive(false);
    // Two more seconds pass, so the 1 s wait would have ended had the sequence kept running under
    // the switched-off parent.
    for (int i = 0; i < 8; ++i) rig.engine->frame(0.25f);
    EXPECT_TRUE(done.empty());

    holder->setActive(true);
    owner->startSequence("again").wait(0.5f).then([&done] { done.push_back("again"); });
    for (int i = 0; i < 3; ++i) rig.engine->frame(0.25f);
    // The first sequence ended for good when Hud was switched off. Had it kept its old due time,
    // "go" would show up here as soon as the object was active again.
    EXPECT_EQ(done, (std::vector<std::string>{"again"}));
}

TEST(Sequence, KeepsRunningWhileOnlyTheComponentIsDisabled) {
    Rig rig;
    Finish* f = loadRace(rig);
    bool ran = false;
    f->startSequence("blink").wait(0.5f).then([&ran] { ran = true; });
    // Unlike setActive(false) on the object or its parent, disabling the component leaves its
    // sequences alone.
    f->setEnabled(false);
    for (int i = 0; i < 3; ++i) rig.engine->frame(0.25f);
    EXPECT_TRUE(ran);
}

TEST(Sequence, AStepThatFailsEndsItsSequenceWithOneError) {
    Rig rig;
    class Fader : public Component {
      public:
        // Left unset on purpose: using it is the failure that both sequences run into.
        eng::Ref<GameObject> panel{this, "panel"};
        int afterwards = 0;
        int checks = 0;
        void fadeThenFail() {
            startSequence("fade").then([this] { (void)panel->name(); }).then([this] {
                ++afterwards;
            });
        }
        void waitOnFail() {
            startSequence("hold").waitUntil([this] {
                // Counted before the failing access, so a condition tried again in a later frame
                // would raise the count above 1.
                ++checks;
                return panel->activeSelf();
            });
        }
    };
    Fader* fader = nullptr;
    rig.engine->registerScene("Race", [&](Scene& s) { fader = &s.create("Fader").add<Fader>(); });
    rig.engine->loadSceneNow("Race");
    fader->fadeThenFail();
    fader->waitOnFail();
    for (int i = 0; i < 5; ++i) rig.engine->frame(0.25f);
    EXPECT_EQ(fader->afterwards, 0);
    EXPECT_EQ(fader->checks, 1);
    // One error for each of the two sequences, although five frames ran.
    EXPECT_EQ(rig.lines(eng::LogLevel::Error, "Fader.panel"), 2u);
}

// Scene change requests.
class Door : public Component {
  public:
    std::function<void(Door&)> onUpdate;
    void Update() override {
        if (onUpdate) onUpdate(*this);
    }
};

struct World {
    Rig rig;
    Door* door = nullptr;
    GameObject* lamp = nullptr;
    World() {
        // Every load runs this again and points door and lamp at the new scene's objects. A test
        // that needs the old ones must keep its own pointer first, and World must stay where it is
        // because the builder holds its address.
        auto build = [this](Scene& s) {
            door = &s.create("Door").add<Door>();
            lamp = &s.create("Lamp");
        };
        rig.engine->registerScene("Menu", build);
        rig.engine->registerScene("Race", build);
        rig.engine->registerScene("Ending", build);
        rig.engine->loadSceneNow("Menu");
    }
};

TEST(SceneRequest, TakesEffectAtTheEndOfTheFrameAndTheFirstWins) {
    World w;
    eng::Engine& e = *w.rig.engine;
    Scene* menu = e.scene();
    GameObject* oldLamp = w.lamp;
    bool uiRanAfterRequest = false;
    w.door->onUpdate = [&](Door& d) {
        e.loadScene("Race");
        // The rest of this handler still acts on the leaving scene.
        EXPECT_EQ(e.scene(), menu);
        EXPECT_EQ(&d.scene(), menu);
        oldLamp->setActive(false);
        EXPECT_FALSE(d.scene().find("Lamp")->activeSelf());
        // Still pending at this point; by the end of the frame that changes the scene it must have
        // been written out.
        e.store().setInt("coins", 5);
        e.loadScene("Ending");   // too late: logged, ignored
        e.loadScene("Nowhere");  // unknown: an error, no change
        e.queueUi([&] { uiRanAfterRequest = true; });
        // Has to stay the last statement: it replaces the function that is running, and the
        // captures used above go with it.
        d.onUpdate = nullptr;
    };
    e.frame(0.02f);
    EXPECT_EQ(e.scene()->name(), "Race");
    EXPECT_EQ(w.rig.lines(eng::LogLevel::Info, "Ending"), 1u);
    EXPECT_EQ(w.rig.lines(eng::LogLevel::Error, "Nowhere"), 1u);
    EXPECT_FALSE(e.store().hasPending());
    EXPECT_EQ(e.store().getInt("coins"), 5);
    e.frame(0.02f);
    EXPECT_FALSE(uiRanAfterRequest);  // queued for the leaving scene
    EXPECT_EQ(e.scene()->name(), "Race");
    // The lamp switched off above belonged to Menu; this pointer was set again when Race was
    // built.
    EXPECT_TRUE(w.lamp->activeSelf());  // a fresh scene
}

TEST(SceneRequest, NoMoreUiInputReachesTheLeavingScene) {
    World w;
    eng::Engine& e = *w.rig.engine;
    std::vector<std::string> ran;
    int leavingUpdates = 0;
    w.door->onUpdate = [&](Door&) { ++leavingUpdates; };
    e.queueUi([&] { ran.push_back("first"); });
    e.queueUi([&] {
        ran.push_back("quit to race");
        e.loadScene("Race");
    });
    // Queued before the frame began, yet dropped, because the request made by the entry ahead of
    // it closes the queue for this scene.
    e.queueUi([&] { ran.push_back("click after the request"); });
    e.frame(0.02f);
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "quit to race"}));
    EXPECT_EQ(leavingUpdates, 1);  // the rest of the frame still ran in the leaving scene
    EXPECT_EQ(e.scene()->name(), "Race");
}

TEST(SceneRequest, UnknownNameChangesNothing) {
    World w;
    eng::Engine& e = *w.rig.engine;
    e.loadScene("Credits");
    EXPECT_FALSE(e.sceneChangePending());
    EXPECT_EQ(w.rig.lines(eng::LogLevel::Error, "Credits"), 1u);
    // Menu loaded a second time would still be called Menu, so the load count is compared as well
    // as the name.
    const uint64_t loads = e.scenesLoaded();
    e.frame(0.02f);
    EXPECT_EQ(e.scene()->name(), "Menu");
    EXPECT_EQ(e.scenesLoaded(), loads);
    // The immediate form reports an unknown name by returning null, and the current scene stays
    // loaded.
    EXPECT_EQ(e.loadSceneNow("Credits"), nullptr);
    EXPECT_EQ(e.scene()->name(), "Menu");
}

}  // namespace

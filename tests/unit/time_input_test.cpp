// Game time (clamped frames, time scale, fixed steps) and keyboard state per frame.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/log.h"
#include "engine/store.h"

namespace {

using eng::GameTime;
using eng::Key;
using eng::Scene;

// The members are built in the order they are declared and destroyed in reverse: the store is made
// from the log, and the engine takes both. Moving engine above either of them would hand it
// something not yet constructed.
struct Rig {
    eng::Log log;
    std::unique_ptr<eng::SavedStore> store = eng::SavedStore::inMemory(log);
    eng::Engine engine{log, *store};
};

TEST(GameTime, FrameTimeIsClampedAndScaled) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float frame;
        float scale;
        float unscaled;  // what the frame counts as
    } cases[] = {
        {0.016f, 1.0f, 0.016f},
        {3600.0f, 1.0f, GameTime::kMaxFrame},
        {inf, 1.0f, GameTime::kMaxFrame},
        {nan, 1.0f, 0.0f},
        {-0.5f, 1.0f, 0.0f},
        {0.25f, 0.5f, 0.25f},
        {0.25f, 0.001f, 0.25f},
        {3600.0f, 0.001f, GameTime::kMaxFrame},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "frame " << c.frame << " scale " << c.scale);
        // A fresh clock for each case, so after one beginFrame the running totals equal that
        // single frame's share and can be compared with it directly.
        GameTime t;
        t.setTimeScale(c.scale);
        t.beginFrame(c.frame);
        EXPECT_FLOAT_EQ(t.unscaledDeltaTime(), c.unscaled);
        // The scale applies after the clamp. A 3600 s frame at scale 0.001 counts as kMaxFrame *
        // 0.001, not as 3.6 s cut down to kMaxFrame.
        EXPECT_FLOAT_EQ(t.deltaTime(), c.unscaled * c.scale);
        // The product is taken in float and only then widened. Multiplying in double could give a
        // slightly different value, and EXPECT_DOUBLE_EQ allows just a few units in the last
        // place.
        EXPECT_DOUBLE_EQ(t.time(), static_cast<double>(c.unscaled * c.scale));
        EXPECT_DOUBLE_EQ(t.realTime(), static_cast<double>(c.unscaled));
    }
}

TEST(GameTime, ScaleStaysWithinZeroAndTheMaximum) {
    const struct {
        float set;
        float expected;
    } cases[] = {
        {1.0f, 1.0f},
        {0.001f, 0.001f},
        {0.0f, 0.0f},
        {-2.0f, 0.0f},
        {std::numeric_limits<float>::quiet_NaN(), 0.0f},
        {1e6f, GameTime::kMaxTimeScale},
        {std::numeric_limits<float>::infinity(), GameTime::kMaxTimeScale},  // used to hang
    };
    for (const auto& c : cases) {
        GameTime t;
        t.setTimeScale(c.set);
        EXPECT_EQ(t.timeScale(), c.expected) << c.set;
        const int steps = t.beginFrame(0.1f);
        EXPECT_TRUE(std::isfinite(t.time())) << c.set;
        // At scale 1 a 0.1 s frame holds five steps of 0.02 s. The tolerance of one covers
        // rounding at a step boundary, where a step may fall into this frame or the next.
        EXPECT_NEAR(steps, c.expected * 0.1f / GameTime::kFixedStep, 1.0f) << c.set;
    }
}

TEST(GameTime, FixedStepsCountGameTime) {
    const struct {
        float frame;
        float scale;
        int frames;
        int steps;
    } cases[] = {
        {1.0f / 60.0f, 1.0f, 60, 50},     // about 0.83 steps a frame
        {0.02f, 1.0f, 50, 50},            // one step a frame, never drifting late
        {0.05f, 1.0f, 20, 50},            // 2 or 3 steps a frame
        {1.0f / 60.0f, 0.001f, 1200, 1},  // paused: one step per 20 s of real time
        {1.0f / 3.0f, 1.0f, 3, 50},       // a stalled frame at the clamp
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "frame " << c.frame << " scale " << c.scale);
        GameTime t;
        t.setTimeScale(c.scale);
        int steps = 0;
        // Time left over from one frame has to carry into the next. A 1/60 s frame is shorter than
        // a 0.02 s step, so dropping the remainder would give no steps at all instead of 50 over
        // 60 frames.
        for (int i = 0; i < c.frames; ++i) steps += t.beginFrame(c.frame);
        EXPECT_NEAR(steps, c.steps, 1);
    }
    // Paused, no step at all in the first ~19 s of real time.
    GameTime paused;
    // The tolerance above would let the single paused step come at any moment, so this pins down
    // when it may not. 1140 frames of 1/60 s are 19 s of real time, or 0.019 s of game time at
    // this scale, just short of one step.
    paused.setTimeScale(0.001f);
    int early = 0;
    for (int i = 0; i < 1140; ++i) early += paused.beginFrame(1.0f / 60.0f);
    EXPECT_EQ(early, 0);
}

// Records what a component sees from inside its callbacks. The values have to be captured there,
// because the clock's answers differ between a fixed step and the rest of the frame.
class Stepper : public eng::Component {
  public:
    std::vector<float> fixedDeltas;
    std::vector<bool> inStep;
    // Starts at a value no clamped frame can produce, so an Update that never ran can't pass for a
    // real delta.
    float updateDelta = -1.0f;
    void FixedUpdate() override {
        fixedDeltas.push_back(time().deltaTime());
        inStep.push_back(time().inFixedStep());
    }
    void Update() override { updateDelta = time().deltaTime(); }
};

TEST(GameTime, DeltaTimeInsideAFixedStepIsTheStep) {
    Rig rig;
    Stepper* s = nullptr;
    // The builder stores the component's address through the captured reference, so s is usable
    // only once the scene has been loaded, and only while that scene lives.
    rig.engine.registerScene("Race", [&s](Scene& sc) { s = &sc.create("Quad").add<Stepper>(); });
    rig.engine.loadSceneNow("Race");
    rig.engine.time().setTimeScale(0.5f);
    rig.engine.frame(0.1f);  // 0.05 s of game time: two steps
    // Exact equality is intended: a fixed step reports kFixedStep itself, and the time scale of
    // 0.5 changes how many steps run, not how long each one is.
    EXPECT_EQ(s->fixedDeltas, (std::vector<float>{GameTime::kFixedStep, GameTime::kFixedStep}));
    EXPECT_EQ(s->inStep, (std::vector<bool>{true, true}));
    // Update gets the whole scaled frame, 0.1 * 0.5 = 0.05 s, although the two steps used up only
    // 0.04 s of it.
    EXPECT_FLOAT_EQ(s->updateDelta, 0.05f);
    EXPECT_FALSE(rig.engine.time().inFixedStep());
}

TEST(GameTime, SceneChangeRestartsTheClockAndKeepsTheScale) {
    Rig rig;
    rig.engine.registerScene("Race", [](Scene& sc) { sc.create("Quad"); });
    rig.engine.registerScene("Ending", [](Scene& sc) { sc.create("Text"); });
    rig.engine.loadSceneNow("Race");
    rig.engine.time().setTimeScale(0.001f);
    for (int i = 0; i < 30; ++i) rig.engine.frame(0.25f);
    // 30 frames of 0.25 s at scale 0.001 make 0.0075 s, which shows the clock had moved before the
    // scene change resets it.
    EXPECT_NEAR(rig.engine.time().time(), 0.0075, 1e-6);
    rig.engine.loadScene("Ending");
    // loadScene only asks for the change; this frame carries it out. The clock still reads zero
    // afterwards, so the frame that switches scenes adds nothing to the new scene's time.
    rig.engine.frame(0.25f);
    EXPECT_EQ(rig.engine.scene()->name(), "Ending");
    EXPECT_EQ(rig.engine.time().time(), 0.0);
    EXPECT_EQ(rig.engine.time().timeScale(), 0.001f);
    rig.engine.frame(0.25f);
    EXPECT_NEAR(rig.engine.time().time(), 0.00025, 1e-9);
}

class KeyReader : public eng::Component {
  public:
    std::vector<std::string> frames;  // "held down up" per frame, as 0/1
    void Update() override {
        const auto& in = input();
        // Each answer becomes a 0 or 1 digit, so "110" is a key that went down this frame and
        // "100" one that is merely still held.
        frames.push_back(std::to_string(in.getKey(Key::Up)) +
                         std::to_string(in.getKeyDown(Key::Up)) +
                         std::to_string(in.getKeyUp(Key::Up)));
    }
};

TEST(Input, KeyChangesShowInTheFrameTheyAreApplied) {
    Rig rig;
    KeyReader* r = nullptr;
    rig.engine.registerScene("Race", [&r](Scene& sc) { r = &sc.create("Quad").add<KeyReader>(); });
    rig.engine.loadSceneNow("Race");
    eng::Input& in = rig.engine.input();

    // Each entry: the key changes queued before that frame.
    const std::vector<std::vector<bool>> queued = {
        {},             // 1: nothing
        {true},         // 2: pressed
        {},             // 3: held
        {true},         // 4: a repeated press changes nothing
        {false},        // 5: released
        {},             // 6: up
        {true, false},  // 7: a tap inside one frame
        {false},        // 8: releasing a key that is up changes nothing
    };
    for (const auto& changes : queued) {
        // Changes are queued in order and all applied by the one frame that follows, which is how
        // entry 7 fits a press and a release into a single Update.
        for (bool down : changes) in.queueKey(Key::Up, down);
        rig.engine.frame(0.02f);
    }
    // The tap reads "011": both edges are reported though the key is not held, so a press shorter
    // than a frame isn't lost. Exactly eight entries also means that loading the scene ran no
    // Update of its own.
    EXPECT_EQ(r->frames,
              (std::vector<std::string>{"000", "110", "100", "100", "001", "000", "011", "000"}));
    EXPECT_FALSE(in.getKey(Key::Down));  // other keys untouched
}

TEST(Input, QueuedKeysWaitForTheNextFrame) {
    eng::Input in;
    in.queueKey(Key::Space, true);
    EXPECT_FALSE(in.getKey(Key::Space));
    in.beginFrame();
    EXPECT_TRUE(in.getKeyDown(Key::Space));
    // The release goes through the next beginFrame like a queued key, so code polling getKeyUp
    // still gets to see it.
    in.releaseAll();
    EXPECT_TRUE(in.getKey(Key::Space));  // released at the next frame
    in.beginFrame();
    EXPECT_FALSE(in.getKey(Key::Space));
    EXPECT_TRUE(in.getKeyUp(Key::Space));
}

TEST(Input, LastDeviceIsTheLatestPressOrControllerReading) {
    using D = eng::InputDevice;
    eng::Input in;
    EXPECT_EQ(in.lastDevice(), D::None);
    in.queueKey(Key::Up, true);
    EXPECT_EQ(in.lastDevice(), D::None);  // applied with the frame's keys
    in.beginFrame();
    EXPECT_EQ(in.lastDevice(), D::Keyboard);
    // Takes effect at once, unlike a key press, which counts only when beginFrame applies it.
    in.notePointer();
    EXPECT_EQ(in.lastDevice(), D::Pointer);
    // Letting go, or pressing a key already held, is no new use of the keyboard.
    in.queueKey(Key::Up, true);
    in.queueKey(Key::Up, false);
    in.beginFrame();
    EXPECT_EQ(in.lastDevice(), D::Pointer);
    // A controller's buttons come as keys of its own; a reading at rest is no use.
    in.queueKey(Key::F, true, D::Controller);
    in.beginFrame();
    EXPECT_EQ(in.lastDevice(), D::Controller);
    // Puts the keyboard back as the last device first. Straight after the controller's F, the zero
    // reading below would leave the same answer whether or not it counted.
    in.queueKey(Key::W, true);
    in.beginFrame();
    in.setAxis(eng::Axis::Throttle, 0.0f);
    EXPECT_EQ(in.lastDevice(), D::Keyboard);
    // A negative reading counts as use just as a positive one would, and without waiting for
    // beginFrame.
    in.setAxis(eng::Axis::SteerX, -0.4f);
    EXPECT_EQ(in.lastDevice(), D::Controller);
}

TEST(Input, KeyNames) {
    const struct {
        const char* name;
        std::optional<Key> key;
    } cases[] = {
        {"Escape", Key::Escape}, {"Esc", Key::Escape},
        {"Back", Key::Escape},   {"Enter", Key::Enter},
        {"Return", Key::Enter},  {"Space", Key::Space},
        {"Up", Key::Up},         {"Left", Key::Left},
        {"F", Key::F},           {"f", Key::F},
        {"w", Key::W},           {"D", Key::D},
        {"F11", Key::F11},       {"F12", Key::F12},
        {"Tab", Key::Tab},       {"Backspace", Key::Backspace},
        {"escape", Key::Escape}, {"SPACE", Key::Space},
        {"up", Key::Up},         {"", std::nullopt},
        {"Nope", std::nullopt},  {"F13", std::nullopt},
        {"Up ", std::nullopt},
    };
    // Names match whatever their case, but only as a whole: "SPACE" is found, while "Up " with its
    // trailing space, "F13" and the empty string give nullopt.
    for (const auto& c : cases) EXPECT_EQ(eng::keyFromName(c.name), c.key) << '"' << c.name << '"';
    // The casts rely on the keys being numbered from 0 without gaps, with Count last. Where
    // several names lead to one key, as with Escape, Esc and Back, keyName has to return one that
    // reads back to the same key.
    for (int i = 0; i < static_cast<int>(Key::Count); ++i) {
        const Key k = static_cast<Key>(i);
        EXPECT_EQ(eng::keyFromName(eng::keyName(k)), k) << eng::keyName(k);
    }
}

}  // namespace

// A scene's audio sources: how long a one-shot counts as playing, which is what the
// mixer follows each frame.

#include <gtest/gtest.h>

#include "engine/audio.h"
#include "engine/engine.h"
#include "engine/scene.h"

#include "support/engine_rig.h"

namespace {

struct Case {
    const char* what;
    float clipLength;
    bool loop;
    float frame;      // seconds per frame
    int framesHeard;  // updates after play() that still report it playing (of 10)
};

// A one-shot is heard for as many frames as it lasts, and at least for the frame it
// was played in, however slow: a click (0.04 s) in the first frames after start-up
// must reach the mixer. Loops never end on their own.
TEST(AudioSource, OneShotPlaysAtLeastTheFrameItStartedIn) {
    const Case cases[] = {
        {"click at 60 fps", 0.04f, false, 1.0f / 60.0f, 2},
        {"click in a slow frame", 0.04f, false, 0.1f, 1},
        {"click in the longest frame", 0.04f, false, 1.0f / 3.0f, 1},
        {"coin at 10 fps", 0.45f, false, 0.1f, 4},
        {"loop in a slow frame", 0.04f, true, 0.1f, 10},
    };
    for (const Case& c : cases) {
        testing_support::EngineRig rig;
        eng::AudioSource* source = nullptr;
        rig.engine->registerScene("Menu", [&source, &c](eng::Scene& s) {
            source = &s.create("Sound").add<eng::AudioSource>();
            source->clip = "click";
            source->clipLength = c.clipLength;
            source->loop = c.loop;
        });
        ASSERT_NE(rig.engine->loadSceneNow("Menu"), nullptr) << c.what;
        rig.engine->frame(c.frame);  // starts run
        source->play();
        int heard = 0;
        for (int i = 0; i < 10; ++i) {
            rig.engine->frame(c.frame);
            if (!source->isPlaying()) break;
            if (!c.loop) {
                EXPECT_LE(source->playhead(), c.clipLength) << c.what;
            }
            ++heard;
        }
        EXPECT_EQ(heard, c.framesHeard) << c.what;
    }
}

}  // namespace

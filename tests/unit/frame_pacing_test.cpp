// Even frame pacing and the minimap's two textures: when a frame without vsync is
// presented (app/frame_pacer.h), on a fake clock, and which copy of a camera texture a
// frame draws into and which the UI shows (engine/render/texture_pair.h).

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "app/frame_pacer.h"
#include "engine/render/texture_pair.h"

namespace {

constexpr double kTick = 1.0 / 60.0;
constexpr double kEps = 1e-9;

// Runs frames of the given costs on a fake clock the way the runner does (work, sleep
// to the pacer's time, present, which takes `presentCost`) and returns when each
// frame was presented.
std::vector<double> presents(const std::vector<double>& costs, double presentCost = 0.0005) {
    app::FramePacer pacer(kTick);
    std::vector<double> at;
    double clock = 3.25;  // whatever the steady clock reads at the first frame
    for (double cost : costs) {
        clock += cost;
        const double when = pacer.presentAt(clock);
        EXPECT_GE(when, clock - kEps) << "a present is never scheduled in the past";
        clock = when;
        at.push_back(clock);
        clock += presentCost;
    }
    return at;
}

TEST(FramePacer, DeadlinesAdvanceInFixedTicksFromTheFirstFrame) {
    // Uneven but cheap frames: every present lands on the schedule of the first one,
    // not a tick after each frame's own start.
    const std::vector<double> at = presents({0.004, 0.012, 0.002, 0.015, 0.008, 0.001, 0.011});
    for (std::size_t i = 0; i < at.size(); ++i)
        EXPECT_NEAR(at[i], at[0] + static_cast<double>(i) * kTick, 1e-9) << "frame " << i;
}

TEST(FramePacer, FastFramesAreNeverPresentedCloserThanATick) {
    std::vector<double> costs;
    for (int i = 0; i < 200; ++i) costs.push_back(0.0005 + 0.0001 * (i % 7));
    const std::vector<double> at = presents(costs);
    for (std::size_t i = 1; i < at.size(); ++i) EXPECT_GE(at[i] - at[i - 1], kTick - kEps);
}

TEST(FramePacer, ALateFrameIsPresentedAtOnceAndReanchorsWithoutABurst) {
    // Frame 2 takes 40 ms: it goes out as soon as it is done, and the frames after it
    // keep a tick apart from it instead of catching up on the two ticks it missed.
    const std::vector<double> at = presents({0.005, 0.005, 0.040, 0.002, 0.002, 0.002});
    const double lateDone = at[1] + 0.0005 + 0.040;
    EXPECT_NEAR(at[2], lateDone, 1e-9);
    for (std::size_t i = 3; i < at.size(); ++i)
        EXPECT_NEAR(at[i], at[2] + static_cast<double>(i - 2) * kTick, 1e-9) << "frame " << i;
}

TEST(FramePacer, AFrameDoneOnItsTickIsNotLate) {
    app::FramePacer pacer(kTick);
    EXPECT_DOUBLE_EQ(pacer.presentAt(1.0), 1.0);
    EXPECT_DOUBLE_EQ(pacer.presentAt(1.0 + kTick), 1.0 + kTick);
    EXPECT_DOUBLE_EQ(pacer.presentAt(1.0 + kTick + 0.001), 1.0 + 2 * kTick);
}

// One frame of a camera texture: whether the camera is in the frame's scene, and
// whether the renderer draws it that frame (below full scale the map is drawn every
// other frame).
struct MapFrame {
    bool inScene;
    bool drawn;
    int wantDrawInto;  // -1: not drawn
    int wantShown;
    bool wantEarlier;  // the copy shown was finished before this frame
};

TEST(TexturePair, DrawsIntoOneCopyWhileTheUiShowsTheOtherFrameByFrame) {
    const std::vector<MapFrame> frames = {
        {true, true, 0, 0, false},  // first frame: only the copy just drawn exists
        {true, true, 1, 0, true},      {true, true, 0, 1, true}, {true, true, 1, 0, true},
        {true, false, -1, 1, true},  // not redrawn: keeps showing the newest finished
        {true, false, -1, 1, true},    {true, true, 0, 1, true}, {true, false, -1, 0, true},
        {false, false, -1, -1, false},  // another scene (the Ending) is drawn meanwhile
        {true, true, 0, 0, false},      // back: the old picture is not shown
        {true, true, 1, 0, true},
    };
    eng::render::TexturePair pair;
    uint64_t frameNo = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const MapFrame& f = frames[i];
        ++frameNo;
        if (!f.inScene) continue;
        pair.beginFrame(frameNo);
        const int into = f.drawn ? pair.drawInto() : -1;
        EXPECT_EQ(into, f.wantDrawInto) << "frame " << i;
        EXPECT_EQ(pair.shown(), f.wantShown) << "frame " << i;
        EXPECT_EQ(pair.showsEarlierFrame(), f.wantEarlier) << "frame " << i;
        if (f.drawn && f.wantEarlier) {
            EXPECT_NE(into, pair.shown()) << "frame " << i;
        }
    }
}

}  // namespace

#include "app/sound_clips.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>

namespace {

using app::clips::Clip;

struct Expect {
    const char* name;
    float minSeconds;
    float maxSeconds;
    bool loop;
};

// The scenes rely on these names; music loops run 8 to 16 seconds.
constexpr Expect kExpected[] = {
    {"coin", 0.2f, 0.5f, false},       {"nitro", 0.5f, 4.0f, true},
    {"hit", 0.1f, 0.6f, false},        {"beep", 0.05f, 0.4f, false},
    {"click", 0.01f, 0.1f, false},     {"music_menu", 8.0f, 16.0f, true},
    {"music_race", 8.0f, 16.0f, true},
};

// Built once: the generators are pure, and the music takes a moment under sanitizers.
const std::vector<Clip>& clipsOnce() {
    static const std::vector<Clip> clips = app::clips::all();
    return clips;
}

const Clip* named(const std::vector<Clip>& clips, const std::string& name) {
    for (const Clip& c : clips)
        if (c.name == name) return &c;
    return nullptr;
}

// Largest sample magnitude in the first or last `frames` stereo frames.
int edgePeak(const Clip& c, std::size_t frames, bool atEnd) {
    const std::size_t n = std::min(frames * 2, c.pcm.size());
    const std::size_t from = atEnd ? c.pcm.size() - n : 0;
    int peak = 0;
    for (std::size_t i = from; i < from + n; ++i) peak = std::max(peak, std::abs(int{c.pcm[i]}));
    return peak;
}

TEST(SoundClips, EveryClipHasItsNameLengthAndKind) {
    const std::vector<Clip>& clips = clipsOnce();
    std::set<std::string> names;
    for (const Clip& c : clips) EXPECT_TRUE(names.insert(c.name).second) << c.name << " twice";
    for (const Expect& e : kExpected) {
        SCOPED_TRACE(e.name);
        const Clip* c = named(clips, e.name);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->pcm.size() % app::clips::kChannels, 0u);
        EXPECT_GE(c->seconds(), e.minSeconds);
        EXPECT_LE(c->seconds(), e.maxSeconds);
        EXPECT_EQ(c->loop, e.loop);
    }
}

TEST(SoundClips, LevelsAreAudibleWithoutClipping) {
    for (const Clip& c : clipsOnce()) {
        SCOPED_TRACE(c.name);
        int peak = 0;
        double sum = 0.0;
        for (int16_t s : c.pcm) {
            peak = std::max(peak, std::abs(int{s}));
            sum += static_cast<double>(s) * s;
        }
        // Normalised below full scale (no wrap-around or clamped plateaus) and not silent.
        EXPECT_LT(peak, 32767);
        EXPECT_GT(peak, 32767 / 4);
        EXPECT_GT(sum / static_cast<double>(c.pcm.size()), 100.0 * 100.0);
        // Both speakers carry sound.
        int left = 0, right = 0;
        for (std::size_t i = 0; i + 1 < c.pcm.size(); i += 2) {
            left = std::max(left, std::abs(int{c.pcm[i]}));
            right = std::max(right, std::abs(int{c.pcm[i + 1]}));
        }
        EXPECT_GT(left, 1000);
        EXPECT_GT(right, 1000);
    }
}

TEST(SoundClips, ClipsStartAndEndAtRestSoLoopsAndCutsDoNotClick) {
    for (const Clip& c : clipsOnce()) {
        SCOPED_TRACE(c.name);
        EXPECT_LE(std::abs(int{c.pcm.front()}), 1);
        EXPECT_LE(std::abs(int{c.pcm.back()}), 1);
        // A loop's seam: its first and last half millisecond stay within 1% of full scale.
        if (!c.loop) continue;
        EXPECT_LE(edgePeak(c, 22, false), 328);
        EXPECT_LE(edgePeak(c, 22, true), 328);
    }
}

TEST(SoundClips, GeneratorsAreDeterministic) {
    const std::vector<Clip>& a = clipsOnce();
    const std::vector<Clip> b = app::clips::all();
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i].pcm, b[i].pcm) << a[i].name;
}

}  // namespace

#include "app/mixer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "app/sound_clips.h"

namespace {

using Pcm = std::vector<int16_t>;

// Mixes `frames` stereo frames, no device open.
Pcm mixed(app::Mixer& m, std::size_t frames) {
    Pcm out(frames * 2, 12345);  // overwritten whole
    m.mix(out.data(), frames);
    return out;
}

// Mono frames as stereo: the same sample both sides.
Pcm stereo(std::initializer_list<int16_t> mono) {
    Pcm out(mono.size() * 2);
    std::size_t i = 0;
    for (int16_t s : mono) {
        out[i++] = s;
        out[i++] = s;
    }
    return out;
}

TEST(Mixer, ChannelsSumAtTheirVolumesClippedTo16Bits) {
    struct Case {
        int16_t a, b;
        int volumeA, volumeB;
        int16_t expect;
    };
    const Case cases[] = {
        {1000, 2000, 128, 128, 3000},
        {30000, 10000, 128, 128, 32767},     // clipped high
        {-30000, -10000, 128, 128, -32768},  // clipped low
        {30000, -10000, 128, 128, 20000},    // no clipping part way
        {1000, 0, 64, 128, 500},             // half volume
        {-1001, 0, 64, 128, -500},           // the product truncates towards zero
        {1000, 1000, 0, 128, 1000},          // silent
        {1000, 0, 500, 128, 1000},           // volumes clamp to full
        {1000, 0, -5, 128, 0},
        {32767, 0, 127, 128, 32511},
    };
    for (const Case& c : cases) {
        app::Mixer m(4);
        const Pcm a = stereo({c.a, c.a, c.a}), b = stereo({c.b, c.b, c.b});
        ASSERT_TRUE(m.play(0, a.data(), 3, false));
        ASSERT_TRUE(m.play(3, b.data(), 3, false));
        m.setVolume(0, c.volumeA);
        m.setVolume(3, c.volumeB);
        EXPECT_EQ(mixed(m, 3), stereo({c.expect, c.expect, c.expect}))
            << c.a << "@" << c.volumeA << " + " << c.b << "@" << c.volumeB;
    }
}

TEST(Mixer, AOneShotEndsAndFreesItsChannelALoopWrapsWithoutAGap) {
    app::Mixer m(2);
    const Pcm shot = stereo({1, 2, 3});
    const Pcm loop = {10, -10, 20, -20};  // two frames, left and right apart
    ASSERT_TRUE(m.play(0, shot.data(), 3, false));
    ASSERT_TRUE(m.play(1, loop.data(), 2, true));
    EXPECT_EQ(m.samples(0), shot.data());
    EXPECT_EQ(mixed(m, 2), (Pcm{11, -9, 22, -18}));
    EXPECT_TRUE(m.playing(0));
    // The one-shot's last frame, then silence; the loop goes on across the calls.
    EXPECT_EQ(mixed(m, 5), (Pcm{13, -7, 20, -20, 10, -10, 20, -20, 10, -10}));
    EXPECT_FALSE(m.playing(0));
    EXPECT_EQ(m.samples(0), nullptr);
    EXPECT_TRUE(m.playing(1));
    // A channel keeps its volume from one clip to the next; halting stops it at once.
    m.setVolume(1, 64);
    m.halt(1);
    EXPECT_FALSE(m.playing(1));
    EXPECT_EQ(m.volume(1), 64);
    EXPECT_EQ(mixed(m, 2), Pcm(4, 0));
}

TEST(Mixer, PauseSilencesAndResumeContinuesWhereItStopped) {
    app::Mixer m(3);
    const Pcm a = stereo({1, 2, 3, 4, 5});
    ASSERT_TRUE(m.play(0, a.data(), 5, false));
    EXPECT_EQ(mixed(m, 2), stereo({1, 2}));
    m.pauseAll();
    EXPECT_TRUE(m.playing(0));  // paused still counts as playing
    EXPECT_EQ(mixed(m, 3), Pcm(6, 0));
    // A channel started while paused plays; pausing it alone silences it.
    const Pcm b = stereo({100, 100, 100});
    ASSERT_TRUE(m.play(1, b.data(), 3, false));
    EXPECT_EQ(mixed(m, 1), stereo({100}));
    m.pause(1);
    EXPECT_EQ(mixed(m, 1), stereo({0}));
    m.resumeAll();
    EXPECT_EQ(mixed(m, 4), stereo({103, 104, 5, 0}));
    EXPECT_FALSE(m.playing(0));
    EXPECT_FALSE(m.playing(1));
}

TEST(Mixer, RefusesWhatItCannotPlay) {
    app::Mixer m(2);
    const Pcm a = stereo({1});
    EXPECT_FALSE(m.play(-1, a.data(), 1, false));
    EXPECT_FALSE(m.play(2, a.data(), 1, false));
    EXPECT_FALSE(m.play(0, a.data(), 0, true));  // an empty loop would never end
    EXPECT_FALSE(m.play(0, nullptr, 1, false));
    EXPECT_FALSE(m.playLive(0, nullptr, nullptr));
    EXPECT_FALSE(m.playing(5));
    EXPECT_EQ(mixed(m, 1), stereo({0}));
}

void renderSynth(void* synth, int16_t* out, std::size_t frames) {
    static_cast<app::clips::EngineSynth*>(synth)->render(out, frames);
}

// An engine voice is heard as its writer writes it, at the channel's volume, across
// buffers of any size, and alongside a clip.
TEST(Mixer, ALiveVoiceIsWhatItsWriterWrote) {
    app::clips::EngineSynth voiced, alone;
    voiced.reset(2, 4200.0f, 0.7f, -0.3f);
    alone.reset(2, 4200.0f, 0.7f, -0.3f);
    app::Mixer m(2);
    ASSERT_TRUE(m.playLive(1, &renderSynth, &voiced));
    m.setVolume(1, 96);
    const Pcm hum(7000 * 2, 0);
    ASSERT_TRUE(m.play(0, hum.data(), 7000, false));
    for (const std::size_t frames : {std::size_t{1}, std::size_t{512}, std::size_t{2500}}) {
        Pcm expect(frames * 2);
        alone.render(expect.data(), std::min<std::size_t>(frames, 1024));
        // The mixer asks the writer for at most 1024 frames at a time.
        for (std::size_t done = 1024; done < frames; done += 1024)
            alone.render(expect.data() + done * 2, std::min<std::size_t>(frames - done, 1024));
        for (int16_t& s : expect) s = static_cast<int16_t>(s * 96 / 128);
        EXPECT_EQ(mixed(m, frames), expect) << frames << " frames";
    }
    EXPECT_GT(m.stats().liveNanos, 0u);
    EXPECT_EQ(m.stats().buffers, 3u);
}

// The game's own clips come out as they were made, scaled as the channel's volume
// says: a one-shot whole, then silence; a loop twice over, seamlessly. Mixed in
// buffers that split it anywhere.
TEST(Mixer, TheGamesClipsPlayAsMade) {
    struct Case {
        app::clips::Clip clip;
        int volume;
        bool loop;
    };
    const Case cases[] = {
        {app::clips::coin(), 96, false},
        {app::clips::beepLong(), 128, false},
        {app::clips::nitro(), 40, true},
    };
    for (const Case& c : cases) {
        const std::size_t frames = c.clip.pcm.size() / 2;
        ASSERT_GT(frames, 1000u) << c.clip.name;
        Pcm expect;
        for (int16_t s : c.clip.pcm) expect.push_back(static_cast<int16_t>(s * c.volume / 128));
        if (c.loop)
            expect.insert(expect.end(), expect.begin(), expect.end());
        else
            expect.resize(expect.size() + 1000, 0);
        app::Mixer m(32);
        ASSERT_TRUE(m.play(17, c.clip.pcm.data(), frames, c.loop));
        m.setVolume(17, c.volume);
        Pcm out;
        while (out.size() < expect.size()) {
            const Pcm part =
                mixed(m, std::min<std::size_t>(1500, (expect.size() - out.size()) / 2));
            out.insert(out.end(), part.begin(), part.end());
        }
        EXPECT_EQ(out, expect) << c.clip.name;
        EXPECT_EQ(m.playing(17), c.loop) << c.clip.name;
    }
}

}  // namespace

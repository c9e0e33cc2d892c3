#include "app/sound_clips.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <set>
#include <vector>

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
    {"beep_long", 0.4f, 1.0f, false},  {"click", 0.01f, 0.1f, false},
    {"music_menu", 8.0f, 16.0f, true}, {"music_race", 8.0f, 16.0f, true},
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

// Each clip is made one way: the effects once for the run, the music by its name when
// a scene plays it. A clip in neither list would never sound; one in both would be
// made twice and kept in scenes that do not play it.
TEST(SoundClips, EveryClipIsAnEffectOrMusicMadeByName) {
    const auto& all = app::clips::generators();
    const auto& effects = app::clips::effects();
    const std::vector<Clip>& clips = clipsOnce();
    ASSERT_EQ(clips.size(), all.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(clips[i].name);
        const bool effect = std::find(effects.begin(), effects.end(), all[i]) != effects.end();
        const app::clips::Generator music = app::clips::musicNamed(clips[i].name);
        EXPECT_NE(effect, music != nullptr);
        if (music) {
            EXPECT_EQ(music, all[i]);
        }
        EXPECT_EQ(music != nullptr, clips[i].name.rfind("music_", 0) == 0);
    }
    EXPECT_EQ(app::clips::musicNamed("coin"), nullptr);
    EXPECT_EQ(app::clips::musicNamed(""), nullptr);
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

// The synthesis worker gives a clip up when the game ends: every clip asks the stop as
// it is made, stops at the first yes without asking again, and comes back empty rather
// than half made; a stop that never says yes changes nothing.
TEST(SoundClips, AStopPartWayGivesTheClipUpEmpty) {
    const std::vector<Clip>& whole = clipsOnce();
    const auto& makers = app::clips::generators();
    ASSERT_EQ(makers.size(), whole.size());
    for (std::size_t i = 0; i < makers.size(); ++i) {
        SCOPED_TRACE(whole[i].name);
        int steps = 0;
        const Clip unstopped = makers[i]([&] {
            ++steps;
            return false;
        });
        EXPECT_EQ(unstopped.name, whole[i].name);
        EXPECT_EQ(unstopped.pcm, whole[i].pcm);
        ASSERT_GE(steps, 1);
        if (whole[i].seconds() > 5.0f) {
            EXPECT_GT(steps, 50) << "the music asks at each note";
        }
        // At the first step, half way, and at the last, when every note is mixed.
        for (const int at : {1, steps / 2 + 1, steps}) {
            int asked = 0;
            const Clip c = makers[i]([&] { return ++asked >= at; });
            EXPECT_EQ(asked, at) << "stopped at step " << at << " of " << steps;
            EXPECT_TRUE(c.name.empty());
            EXPECT_TRUE(c.pcm.empty());
        }
    }
}

// ---- the engine synthesiser -------------------------------------------------

using app::clips::EngineSynth;
using Pcm = std::vector<int16_t>;

// `frames` stereo frames of a fresh voice, rendered in pieces of `chunk` frames.
Pcm engine(int character, float rpm, float load, std::size_t frames, std::size_t chunk = 1024,
           float pan = 0.0f) {
    EngineSynth synth;
    synth.reset(character, rpm, load, pan);
    Pcm out(frames * 2);
    for (std::size_t at = 0; at < frames; at += chunk)
        synth.render(out.data() + 2 * at, std::min(chunk, frames - at));
    return out;
}

std::vector<double> left(const Pcm& pcm) {
    std::vector<double> m;
    for (std::size_t i = 0; i < pcm.size(); i += 2) m.push_back(pcm[i]);
    return m;
}

double rms(const std::vector<double>& x) {
    double e = 0.0;
    for (double v : x) e += v * v;
    return std::sqrt(e / static_cast<double>(x.size()));
}

// The repeat length in samples: the first autocorrelation peak within 80% of the best.
int repeatLength(const std::vector<double>& x, int shortest, int longest) {
    std::vector<double> r(static_cast<std::size_t>(longest) + 2, 0.0);
    double best = 0.0;
    for (int lag = shortest - 1; lag <= longest + 1; ++lag) {
        double a = 0.0;
        for (std::size_t i = 0; i + static_cast<std::size_t>(lag) < x.size(); ++i)
            a += x[i] * x[i + static_cast<std::size_t>(lag)];
        r[static_cast<std::size_t>(lag)] = a / static_cast<double>(x.size() - lag);
        if (lag >= shortest && lag <= longest)
            best = std::max(best, r[static_cast<std::size_t>(lag)]);
    }
    for (int lag = shortest; lag <= longest; ++lag) {
        const std::size_t l = static_cast<std::size_t>(lag);
        if (r[l] >= 0.8 * best && r[l] >= r[l - 1] && r[l] >= r[l + 1]) return lag;
    }
    return -1;
}

TEST(EngineSynth, EveryVoiceIsAudibleAndBoundedAcrossItsRange) {
    for (int c = 0; c < EngineSynth::kCharacters; ++c) {
        for (float rpm : {1000.0f, 4000.0f, 11000.0f}) {
            for (float load : {0.0f, 1.0f}) {
                SCOPED_TRACE(testing::Message()
                             << "character " << c << " rpm " << rpm << " load " << load);
                const Pcm pcm = engine(c, rpm, load, app::clips::kRate / 2);
                int peak = 0;
                for (int16_t v : pcm) peak = std::max(peak, std::abs(int{v}));
                // Soft-limited below full scale, never silent; under load it is louder.
                EXPECT_LT(peak, 32767 * 0.95);
                EXPECT_GT(rms(left(pcm)), 300.0);
                if (load > 0.0f) {
                    EXPECT_GT(rms(left(pcm)),
                              1.5 * rms(left(engine(c, rpm, 0.0f, app::clips::kRate / 2))));
                }
            }
        }
    }
}

TEST(EngineSynth, BufferSizesDoNotChangeTheSound) {
    // The mixer asks for whatever it needs; the voice's state carries over exactly.
    const Pcm whole = engine(4, 5200.0f, 0.7f, 9000, 9000);
    for (std::size_t chunk : {std::size_t{1}, std::size_t{37}, std::size_t{512}, std::size_t{1024}})
        EXPECT_EQ(engine(4, 5200.0f, 0.7f, 9000, chunk), whole) << "pieces of " << chunk;
}

TEST(EngineSynth, ChangesGlideWithoutAClick) {
    // From idle to high revs under load between two buffers: the first samples after the
    // change move no faster than the voice does when it runs there steadily.
    EngineSynth synth;
    synth.reset(0, 1300.0f, 0.0f, 0.0f);
    Pcm pcm(2 * 8192);
    synth.render(pcm.data(), 4096);
    synth.set(9500.0f, 1.0f, 0.8f);
    synth.render(pcm.data() + 2 * 4096, 4096);
    int jump = 0;
    for (std::size_t i = 2 * 4096; i < 2 * 4200; ++i)
        jump = std::max(jump, std::abs(pcm[i] - pcm[i - 2]));
    const Pcm steady = engine(0, 9500.0f, 1.0f, 8192, 1024, 0.8f);
    int steadyJump = 0;
    for (std::size_t i = 2; i < steady.size(); ++i)
        steadyJump = std::max(steadyJump, std::abs(steady[i] - steady[i - 2]));
    EXPECT_LE(jump, steadyJump);
}

TEST(EngineSynth, NonsenseParametersAreIgnoredOrClamped) {
    const Pcm plain = engine(1, 3000.0f, 0.5f, 4000);
    EngineSynth synth;
    synth.reset(1, 3000.0f, 0.5f, 0.0f);
    synth.set(std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
              std::numeric_limits<float>::quiet_NaN());
    Pcm pcm(2 * 4000);
    synth.render(pcm.data(), 4000);
    EXPECT_EQ(pcm, plain);
    // Out of range: the most it revs and the fullest load, not more.
    EXPECT_EQ(engine(1, 1e9f, 7.0f, 4000), engine(1, 20000.0f, 1.0f, 4000));
    EXPECT_EQ(engine(1, -50.0f, -1.0f, 4000), engine(1, 0.0f, 0.0f, 4000));
    EngineSynth odd;
    odd.reset(99, 3000.0f, 0.5f, 0.0f);
    EXPECT_EQ(odd.character(), EngineSynth::kCharacters - 1);
}

TEST(EngineSynth, PitchIsTheFiringRate) {
    // A single fires once every two turns; an even twin twice; the V-twin's uneven
    // pair repeats once a cycle. Twice the revs, half the repeat.
    struct Case {
        int character;
        int firingsPerCycle;
    };
    for (const Case c : {Case{0, 1}, Case{2, 1}, Case{3, 2}, Case{4, 1}}) {
        for (float rpm : {3000.0f, 6000.0f}) {
            SCOPED_TRACE(testing::Message() << "character " << c.character << " rpm " << rpm);
            const double expected = app::clips::kRate * 120.0 / rpm / c.firingsPerCycle;
            const int found = repeatLength(left(engine(c.character, rpm, 0.6f, 22050)), 300, 4000);
            EXPECT_NEAR(found, expected, expected * 0.01);
        }
    }
}

TEST(EngineSynth, EveryQuadHasItsOwnVoiceAndPanMoves) {
    std::vector<double> brightness;  // zero crossings per second at the same revs and load
    for (int c = 0; c < EngineSynth::kCharacters; ++c) {
        const std::vector<double> x = left(engine(c, 4000.0f, 0.5f, app::clips::kRate));
        int crossings = 0;
        for (std::size_t i = 1; i < x.size(); ++i) crossings += (x[i] >= 0.0) != (x[i - 1] >= 0.0);
        brightness.push_back(crossings);
    }
    for (std::size_t a = 0; a < brightness.size(); ++a)
        for (std::size_t b = a + 1; b < brightness.size(); ++b)
            EXPECT_GT(
                std::max(brightness[a], brightness[b]) / std::min(brightness[a], brightness[b]),
                1.1)
                << "characters " << a << " and " << b;
    // Panned right: the left speaker carries less.
    const Pcm right = engine(0, 4000.0f, 0.5f, 8000, 1024, 0.8f);
    double l = 0.0, r = 0.0;
    for (std::size_t i = 0; i < right.size(); i += 2) {
        l += std::abs(right[i]);
        r += std::abs(right[i + 1]);
    }
    EXPECT_LT(l, 0.4 * r);
}

}  // namespace

#include "app/sound_clips.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <initializer_list>

namespace app::clips {

namespace {

constexpr double kTwoPi = 6.283185307179586;

std::size_t framesOf(double seconds) {
    // Never negative, so adding a half and truncating rounds to the nearest frame.
    // NOLINTNEXTLINE(bugprone-incorrect-roundings)
    return static_cast<std::size_t>(std::max(0.0, seconds) * kRate + 0.5);
}

double timeOf(std::size_t frame) {
    return static_cast<double>(frame) / kRate;
}

double noteHz(int midi) {
    return 440.0 * std::pow(2.0, (midi - 69) / 12.0);
}

// Float stereo while mixing; turned into 16-bit at the end.
struct Buffer {
    Buffer(double seconds, const Stop& stop)
        : l(framesOf(seconds), 0.0f), r(framesOf(seconds), 0.0f), stop_(stop) {}
    std::size_t frames() const { return l.size(); }
    // True once the stop was asked for; it is not asked again after that.
    bool stopped() {
        if (!stopped_ && stop_ && stop_()) stopped_ = true;
        return stopped_;
    }
    void add(std::size_t i, double v, float pan) {
        if (i >= l.size()) return;
        l[i] += static_cast<float>(v * (1.0 - std::max(0.0f, pan)));
        r[i] += static_cast<float>(v * (1.0 + std::min(0.0f, pan)));
    }
    std::vector<float> l, r;

  private:
    const Stop& stop_;
    bool stopped_ = false;
};

// White noise from a fixed seed, so every start-up makes the same sounds.
class Noise {
  public:
    explicit Noise(uint32_t seed) : state_(seed) {}
    double next() {
        state_ = state_ * 1664525u + 1013904223u;
        return static_cast<double>(state_ >> 8) / 8388608.0 - 1.0;
    }

  private:
    uint32_t state_;
};

// One-pole low-pass coefficient for a cut-off in Hz.
double lowPassCoefficient(double hz) {
    return 1.0 - std::exp(-kTwoPi * hz / kRate);
}

struct Envelope {
    double attack = 0.005;  // seconds to full level
    double decay = 0.0;     // exponential fall per second (0: held)
    double release = 0.02;  // seconds fading to silence before the note's end
    double at(double t, double length) const {
        double a = attack > 0.0 ? std::min(1.0, t / attack) : 1.0;
        a *= std::exp(-decay * t);
        if (release > 0.0) a *= std::clamp((length - t) / release, 0.0, 1.0);
        return a;
    }
};

// A note of harmonics (partial 1, 2, 3... with the given levels). Oscillators turn
// by a fixed rotation per sample, which keeps building the music at start-up quick.
void addTone(Buffer& b, double start, double length, double hz, double amp, float pan,
             std::initializer_list<double> harmonics, Envelope env) {
    if (b.stopped()) return;
    constexpr int kMaxPartials = 8;
    double level[kMaxPartials], c[kMaxPartials], s[kMaxPartials], x[kMaxPartials], y[kMaxPartials];
    int partials = 0;
    int k = 1;
    for (double h : harmonics) {
        if (partials < kMaxPartials && h != 0.0 && hz * k < kRate / 2.0) {
            const double w = kTwoPi * hz * k / kRate;
            level[partials] = h;
            c[partials] = std::cos(w);
            s[partials] = std::sin(w);
            x[partials] = 1.0;  // (cos, sin) of the partial's phase
            y[partials] = 0.0;
            ++partials;
        }
        ++k;
    }
    const std::size_t first = framesOf(start);
    const std::size_t n = std::min(framesOf(length), b.frames() - std::min(first, b.frames()));
    const double fall = std::exp(-env.decay / kRate);
    const std::size_t attackEnd = framesOf(env.attack);
    const std::size_t releaseStart = n - std::min(n, framesOf(env.release));
    const double gainL = amp * (1.0 - std::max(0.0f, pan));
    const double gainR = amp * (1.0 + std::min(0.0f, pan));
    float* outL = b.l.data() + first;
    float* outR = b.r.data() + first;
    double decay = 1.0;
    for (std::size_t i = 0; i < n; ++i) {
        double v = 0.0;
        for (int p = 0; p < partials; ++p) {
            v += level[p] * y[p];
            const double nx = x[p] * c[p] - y[p] * s[p];
            y[p] = x[p] * s[p] + y[p] * c[p];
            x[p] = nx;
        }
        double a = decay;
        if (i < attackEnd) a *= static_cast<double>(i) / static_cast<double>(attackEnd);
        if (i > releaseStart)
            a *= static_cast<double>(n - i) / static_cast<double>(n - releaseStart);
        outL[i] += static_cast<float>(gainL * a * v);
        outR[i] += static_cast<float>(gainR * a * v);
        decay *= fall;
    }
}

// A tone whose pitch falls from `fromHz` towards `toHz`: kicks and thuds.
void addSweep(Buffer& b, double start, double length, double fromHz, double toHz, double fall,
              double amp, Envelope env) {
    if (b.stopped()) return;
    const std::size_t first = framesOf(start);
    const std::size_t n = framesOf(length);
    double phase = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = timeOf(i);
        const double hz = toHz + (fromHz - toHz) * std::exp(-fall * t);
        b.add(first + i, amp * env.at(t, length) * std::sin(phase), 0.0f);
        phase += kTwoPi * hz / kRate;
    }
}

// Noise through a low-pass (`lowHz`) minus a lower one (`highHz`): a band of hiss.
void addNoise(Buffer& b, Noise& noise, double start, double length, double highHz, double lowHz,
              double amp, float pan, Envelope env) {
    if (b.stopped()) return;
    const std::size_t first = framesOf(start);
    const std::size_t n = framesOf(length);
    const double aLow = lowPassCoefficient(lowHz);
    const double aHigh = lowPassCoefficient(highHz);
    double lp = 0.0, hp = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double x = noise.next();
        lp += aLow * (x - lp);
        hp += aHigh * (lp - hp);
        b.add(first + i, amp * env.at(timeOf(i), length) * (lp - hp), pan);
    }
}

void addKick(Buffer& b, double start, double amp) {
    addSweep(b, start, 0.24, 160.0, 45.0, 25.0, amp, {0.002, 9.0, 0.03});
}

void addHat(Buffer& b, Noise& noise, double start, double amp, float pan) {
    addNoise(b, noise, start, 0.05, 6000.0, 16000.0, amp, pan, {0.001, 50.0, 0.01});
}

void addSnare(Buffer& b, Noise& noise, double start, double amp) {
    addNoise(b, noise, start, 0.18, 1200.0, 8000.0, amp, 0.0f, {0.001, 18.0, 0.03});
    addTone(b, start, 0.1, 190.0, amp * 0.5, 0.0f, {1.0}, {0.001, 30.0, 0.02});
}

// Scales the mix to `peak` of full scale, fades the very ends so nothing clicks,
// and interleaves into 16-bit stereo.
Clip finish(std::string name, Buffer& b, double peak, bool loop) {
    if (b.stopped()) return {};
    float most = 0.0f;
    for (std::size_t i = 0; i < b.frames(); ++i)
        most = std::max({most, std::fabs(b.l[i]), std::fabs(b.r[i])});
    const double scale = most > 0.0f ? peak / most : 0.0;
    const std::size_t fade = std::min(framesOf(0.003), b.frames() / 2);
    Clip c;
    c.name = std::move(name);
    c.loop = loop;
    c.pcm.resize(b.frames() * kChannels);
    for (std::size_t i = 0; i < b.frames(); ++i) {
        double g = scale * 32767.0;
        if (fade > 0) {
            const std::size_t edge = std::min(i, b.frames() - 1 - i);
            if (edge < fade) g *= static_cast<double>(edge) / static_cast<double>(fade);
        }
        const auto toPcm = [g](float v) {
            return static_cast<int16_t>(std::clamp(std::lround(v * g), -32767L, 32767L));
        };
        c.pcm[2 * i] = toPcm(b.l[i]);
        c.pcm[2 * i + 1] = toPcm(b.r[i]);
    }
    return c;
}

}  // namespace

Clip coin(const Stop& stop) {
    Buffer b(0.4, stop);
    const Envelope ring{0.002, 9.0, 0.03};
    addTone(b, 0.0, 0.1, noteHz(83), 0.6, -0.1f, {1.0, 0.3, 0.1}, ring);
    addTone(b, 0.07, 0.33, noteHz(88), 0.7, 0.1f, {1.0, 0.3, 0.1}, ring);
    return finish("coin", b, 0.8, false);
}

Clip nitro(const Stop& stop) {
    // Two seconds of hiss whose colour and level sway at whole cycles per loop.
    constexpr double kSeconds = 2.0;
    Buffer b(kSeconds, stop);
    Noise left(0x5eed1u), right(0x5eed2u);
    double lpL[2] = {0.0, 0.0}, lpR[2] = {0.0, 0.0}, lowL = 0.0, lowR = 0.0;
    const double aRumble = lowPassCoefficient(120.0);
    for (std::size_t i = 0; i < b.frames(); ++i) {
        const double t = timeOf(i);
        const double a = lowPassCoefficient(1100.0 + 600.0 * std::sin(kTwoPi * t / 1.0));
        const double level = 0.8 + 0.2 * std::sin(kTwoPi * 4.0 * t / kSeconds);
        lpL[0] += a * (left.next() - lpL[0]);
        lpL[1] += a * (lpL[0] - lpL[1]);
        lpR[0] += a * (right.next() - lpR[0]);
        lpR[1] += a * (lpR[0] - lpR[1]);
        lowL += aRumble * (lpL[1] - lowL);
        lowR += aRumble * (lpR[1] - lowR);
        b.l[i] = static_cast<float>(level * (lpL[1] - 0.5 * lowL));
        b.r[i] = static_cast<float>(level * (lpR[1] - 0.5 * lowR));
    }
    // Ease in and out over 10 ms so the loop seam sits at rest.
    const std::size_t fade = framesOf(0.01);
    for (std::size_t i = 0; i < fade; ++i) {
        const float g = static_cast<float>(i) / static_cast<float>(fade);
        b.l[i] *= g;
        b.r[i] *= g;
        b.l[b.frames() - 1 - i] *= g;
        b.r[b.frames() - 1 - i] *= g;
    }
    return finish("nitro", b, 0.7, true);
}

Clip hit(const Stop& stop) {
    Buffer b(0.35, stop);
    Noise noise(0x7417u);
    addSweep(b, 0.0, 0.35, 120.0, 40.0, 18.0, 0.9, {0.002, 10.0, 0.05});
    addNoise(b, noise, 0.0, 0.12, 60.0, 500.0, 0.8, 0.0f, {0.001, 30.0, 0.03});
    return finish("hit", b, 0.85, false);
}

Clip beep(const Stop& stop) {
    Buffer b(0.18, stop);
    addTone(b, 0.0, 0.18, 880.0, 0.8, 0.0f, {1.0, 0.0, 0.2, 0.0, 0.08}, {0.005, 0.0, 0.03});
    return finish("beep", b, 0.7, false);
}

Clip beepLong(const Stop& stop) {
    Buffer b(0.6, stop);
    addTone(b, 0.0, 0.6, 1760.0, 0.8, 0.0f, {1.0, 0.0, 0.2, 0.0, 0.08}, {0.005, 1.5, 0.08});
    return finish("beep_long", b, 0.75, false);
}

Clip click(const Stop& stop) {
    Buffer b(0.04, stop);
    Noise noise(0xc11cu);
    addTone(b, 0.0, 0.04, 1800.0, 0.6, 0.0f, {1.0, 0.2}, {0.0005, 120.0, 0.005});
    addNoise(b, noise, 0.0, 0.02, 3000.0, 12000.0, 0.5, 0.0f, {0.0005, 200.0, 0.005});
    return finish("click", b, 0.6, false);
}

Clip musicMenu(const Stop& stop) {
    // 80 beats a minute, one bar per chord: Cmaj7, Am7, Fmaj7, G6. Twelve seconds.
    constexpr double kBeat = 60.0 / 80.0;
    constexpr double kBar = 4 * kBeat;
    const int chords[4][4] = {
        {60, 64, 67, 71}, {57, 60, 64, 67}, {53, 57, 60, 64}, {55, 59, 62, 64}};
    const int roots[4] = {36, 33, 29, 31};
    Buffer b(4 * kBar, stop);
    Noise noise(0x3e7u);
    for (int bar = 0; bar < 4; ++bar) {
        const double t0 = bar * kBar;
        for (int note : chords[bar]) {
            const double hz = noteHz(note);
            addTone(b, t0, kBar, hz, 0.10, -0.3f, {1.0, 0.2, 0.05}, {0.4, 0.0, 0.5});
            addTone(b, t0, kBar, hz * 1.003, 0.10, 0.3f, {1.0, 0.2, 0.05}, {0.4, 0.0, 0.5});
        }
        for (int half = 0; half < 2; ++half)
            addTone(b, t0 + half * 2 * kBeat, 2 * kBeat - 0.05, noteHz(roots[bar]), 0.35, 0.0f,
                    {1.0, 0.5, 0.25}, {0.01, 1.5, 0.1});
        // A soft arpeggio an octave up on eighth notes.
        for (int e = 0; e < 8; ++e) {
            const int note = chords[bar][(e * 3) % 4] + 12;
            addTone(b, t0 + e * kBeat / 2, kBeat / 2, noteHz(note), 0.05, e % 2 ? 0.4f : -0.4f,
                    {1.0, 0.1}, {0.005, 5.0, 0.05});
        }
        for (int beat = 0; beat < 4; ++beat) {
            const double tb = t0 + beat * kBeat;
            if (beat % 2 == 0) addKick(b, tb, 0.45);
            addHat(b, noise, tb + kBeat / 2, 0.06, 0.3f);
        }
    }
    return finish("music_menu", b, 0.6, true);
}

Clip musicRace(const Stop& stop) {
    // 128 beats a minute, two bars per chord: Am, F, C, G. Fifteen seconds.
    constexpr double kBeat = 60.0 / 128.0;
    constexpr double kEighth = kBeat / 2;
    constexpr double kBar = 4 * kBeat;
    const int chords[4][3] = {{57, 60, 64}, {53, 57, 60}, {55, 60, 64}, {55, 59, 62}};
    const int roots[4] = {33, 29, 36, 31};
    Buffer b(8 * kBar, stop);
    Noise noise(0xace5u);
    for (int bar = 0; bar < 8; ++bar) {
        const int chord = bar / 2;
        const double t0 = bar * kBar;
        for (int note : chords[chord])
            addTone(b, t0, kBar, noteHz(note), 0.06, 0.0f, {1.0, 0.3, 0.1}, {0.1, 0.0, 0.15});
        for (int e = 0; e < 8; ++e) {
            const double te = t0 + e * kEighth;
            // Driving eighth-note bass, octave jumps on the off-beats.
            const int bass = roots[chord] + (e % 2 ? 12 : 0);
            addTone(b, te, kEighth - 0.02, noteHz(bass), 0.3, 0.0f, {1.0, 0.6, 0.35, 0.2},
                    {0.003, 7.0, 0.02});
            // Chord stabs on the off-beats.
            if (e % 2)
                for (int note : chords[chord])
                    addTone(b, te, kEighth - 0.02, noteHz(note + 12), 0.05, 0.2f,
                            {1.0, 0.5, 0.33, 0.25}, {0.003, 6.0, 0.02});
            addHat(b, noise, te, e % 2 ? 0.10 : 0.05, -0.3f);
        }
        for (int beat = 0; beat < 4; ++beat) {
            const double tb = t0 + beat * kBeat;
            addKick(b, tb, 0.6);
            if (beat % 2) addSnare(b, noise, tb, 0.3);
        }
    }
    return finish("music_race", b, 0.65, true);
}

const std::vector<Generator>& generators() {
    // The menu's click first: it is the sound most likely asked for while the rest
    // are still being made.
    static const std::vector<Generator> list = {click,    coin,  hit,       beep,
                                                beepLong, nitro, musicMenu, musicRace};
    return list;
}

const std::vector<Generator>& effects() {
    static const std::vector<Generator> list = {click, coin, hit, beep, beepLong, nitro};
    return list;
}

Generator musicNamed(const std::string& name) {
    if (name == "music_menu") return musicMenu;
    if (name == "music_race") return musicRace;
    return nullptr;
}

std::vector<Clip> all() {
    std::vector<Clip> out;
    for (Generator make : generators()) out.push_back(make({}));
    return out;
}

// ---- engines ---------------------------------------------------------------

namespace {

// What makes one quad's engine its own.
struct Character {
    int firings;               // per cycle of two turns: 1 single, 2 twin
    double secondFiring;       // where in the cycle a twin's second cylinder fires
    double bodyHz, bodyWidth;  // the low thump of the engine and frame
    double pipeHz, pipeWidth;  // the exhaust's resonance (rises with load)
    double bodyMix;            // share of each kick that goes to the thump
    double rasp;               // noise in each firing
    double burble;             // cycle-to-cycle unevenness at idle
    double gain;               // evens out the characters' loudness
};

// Garage order: Mud Runner, Dust Devil, Rock Hopper, Storm Rider, Thunderclaw.
// clang-format off
constexpr Character kVoices[EngineSynth::kCharacters] = {
    {1, 0.0,   95.0, 28.0, 330.0,  90.0, 0.55, 0.30, 0.22, 0.80},  // a plain single
    {1, 0.0,  115.0, 34.0, 440.0, 120.0, 0.45, 0.40, 0.18, 0.80},  // a high-revving single
    {1, 0.0,   72.0, 22.0, 250.0,  70.0, 0.65, 0.25, 0.30, 0.85},  // a big thumper
    {2, 0.5,  100.0, 30.0, 370.0, 100.0, 0.50, 0.30, 0.12, 0.62},  // an even twin
    {2, 0.375, 66.0, 20.0, 230.0,  65.0, 0.60, 0.28, 0.20, 0.62},  // a loping V-twin
};
// clang-format on

constexpr double kMaxRpm = 20000.0;
constexpr int kRetuneEvery = 64;        // samples between filter retunes
constexpr double kGlideSeconds = 0.03;  // parameters settle to a new value in about this

// tanh-like and bounded by ±1.
double softClip(double x) {
    const double t = std::clamp(x, -3.0, 3.0);
    return t * (27.0 + t * t) / (27.0 + 9.0 * t * t);
}

}  // namespace

void EngineSynth::Resonator::tune(double hz, double bandwidthHz) {
    const double w = kTwoPi * std::min(hz, kRate * 0.45) / kRate;
    const double r = std::exp(-3.141592653589793 * bandwidthHz / kRate);
    a1 = 2.0 * r * std::cos(w);
    a2 = r * r;
    in = std::sin(w);  // a kick of 1 rings at about 1
}

void EngineSynth::reset(int character, float rpm, float load, float pan) {
    character_ = std::clamp(character, 0, kCharacters - 1);
    targetRpm_ = 0.0f;
    targetLoad_ = 0.0f;
    targetPan_ = 0.0f;
    set(rpm, load, pan);
    rpm_ = targetRpm_.load();
    load_ = targetLoad_.load();
    pan_ = targetPan_.load();
    cycle_ = carry_ = rasp_ = tone_ = 0.0;
    seed_ = 0x9e3779b9u * static_cast<uint32_t>(character_ + 1);
    body_ = pipe_ = Resonator{};
    sinceTune_ = 0;
    retune();
}

void EngineSynth::set(float rpm, float load, float pan) {
    if (std::isfinite(rpm))
        targetRpm_.store(std::clamp(rpm, 0.0f, static_cast<float>(kMaxRpm)),
                         std::memory_order_relaxed);
    if (std::isfinite(load))
        targetLoad_.store(std::clamp(load, 0.0f, 1.0f), std::memory_order_relaxed);
    if (std::isfinite(pan))
        targetPan_.store(std::clamp(pan, -1.0f, 1.0f), std::memory_order_relaxed);
}

double EngineSynth::random() {
    seed_ = seed_ * 1664525u + 1013904223u;
    return static_cast<double>(seed_ >> 8) / 8388608.0 - 1.0;
}

void EngineSynth::retune() {
    const Character& c = kVoices[character_];
    body_.tune(c.bodyHz, c.bodyWidth);
    pipe_.tune(c.pipeHz * (1.0 + 0.35 * load_), c.pipeWidth * (1.0 + 0.5 * load_));
    // Muffled coasting, open under load.
    toneCoefficient_ = lowPassCoefficient(900.0 + 4200.0 * load_);
}

void EngineSynth::render(int16_t* stereo, std::size_t frames) {
    const Character& c = kVoices[character_];
    const double rpmTo = targetRpm_.load(std::memory_order_relaxed);
    const double loadTo = targetLoad_.load(std::memory_order_relaxed);
    const double panTo = targetPan_.load(std::memory_order_relaxed);
    const double glide = 1.0 - std::exp(-1.0 / (kGlideSeconds * kRate));
    const double raspFall = std::exp(-1.0 / (0.004 * kRate));
    for (std::size_t i = 0; i < frames; ++i) {
        rpm_ += (rpmTo - rpm_) * glide;
        load_ += (loadTo - load_) * glide;
        pan_ += (panTo - pan_) * glide;
        if (++sinceTune_ >= kRetuneEvery) {
            sinceTune_ = 0;
            retune();
        }

        // The cycle turns once every two revolutions; a cylinder fires as it passes
        // its point. The kick is shared between this sample and the next by how far
        // past the point the cycle went, so the firing rate is exact, not rounded to
        // whole samples.
        const double step = rpm_ / 120.0 / kRate;
        const double before = cycle_;
        cycle_ += step;
        double kick = carry_;
        carry_ = 0.0;
        const auto fire = [&](double at) {
            double past = cycle_ - at;
            if (before >= at || past < 0.0) return;
            past = step > 0.0 ? std::min(1.0, past / step) : 0.0;
            // Harder under load; uneven at idle; now and then a crackle on the overrun.
            double strength =
                (0.35 + 0.65 * load_) * (1.0 + c.burble * random() * (1.0 - 0.7 * load_));
            if (load_ < 0.1 && rpm_ > 4500.0 && random() > 0.93) strength *= 2.5;
            kick += strength * (1.0 - past);
            carry_ += strength * past;
            rasp_ = std::max(rasp_, strength);
        };
        fire(0.0 + (cycle_ >= 1.0 ? 1.0 : 0.0));
        if (c.firings > 1) fire(c.secondFiring);
        if (cycle_ >= 1.0) cycle_ -= 1.0;

        const double noise = random() * rasp_ * c.rasp * (0.4 + 0.6 * load_);
        rasp_ *= raspFall;
        const double raw =
            body_.step(kick * c.bodyMix) + pipe_.step(kick * (1.0 - c.bodyMix) + noise * 0.3);
        tone_ += toneCoefficient_ * (raw + noise - tone_);
        const double v = 0.9 * softClip(c.gain * tone_);
        const double left = std::min(1.0, 1.0 - pan_) * v;
        const double right = std::min(1.0, 1.0 + pan_) * v;
        stereo[2 * i] = static_cast<int16_t>(std::lround(left * 32767.0));
        stereo[2 * i + 1] = static_cast<int16_t>(std::lround(right * 32767.0));
    }
}

}  // namespace app::clips

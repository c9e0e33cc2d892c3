#pragma once
// The game's sounds, synthesised at start-up: small deterministic generators that
// return 16-bit stereo PCM (interleaved left, right) ready for the mixer. No device
// is needed to build them, so they are tested on their own.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace app::clips {

constexpr int kRate = 44100;  // samples per second per channel
constexpr int kChannels = 2;

struct Clip {
    std::string name;
    std::vector<int16_t> pcm;  // interleaved stereo
    bool loop = false;         // made to repeat seamlessly (starts and ends at rest)
    float seconds() const {
        const std::size_t frames = pcm.size() / kChannels;
        return static_cast<float>(frames) / static_cast<float>(kRate);
    }
};

// Asked between the steps of making a clip (each note, each burst of noise): once it
// answers true the clip is given up and comes back empty, no name and no samples,
// never half made. Without one a clip is always made whole.
using Stop = std::function<bool()>;

Clip coin(const Stop& stop = {});       // a short two-note chime
Clip nitro(const Stop& stop = {});      // a looping whoosh of filtered noise
Clip hit(const Stop& stop = {});        // a low thud
Clip beep(const Stop& stop = {});       // a countdown beep
Clip beepLong(const Stop& stop = {});   // the countdown's last, longer beep: go
Clip click(const Stop& stop = {});      // a UI click
Clip musicMenu(const Stop& stop = {});  // a calm looping chord progression
Clip musicRace(const Stop& stop = {});  // a driving looping track

// The generators above, the UI click and the other short effects first, the music last.
using Generator = Clip (*)(const Stop&);
const std::vector<Generator>& generators();

// The short effects of generators(): kept for the whole run.
const std::vector<Generator>& effects();
// The music's generator by the clip's name, null for a name that is no music. The
// music is long (a few megabytes a clip), so it is made only for the scene that plays it.
Generator musicNamed(const std::string& name);

// Every clip above, by the names scenes use ("coin", "nitro", "hit", "beep",
// "beep_long", "click", "music_menu", "music_race").
std::vector<Clip> all();

// A quad's engine, made while it plays: each firing of the cylinder(s) kicks a body
// and an exhaust resonance, with a burst of rasp and a little cycle-to-cycle burble,
// so the pitch is the firing rate itself. Under load it fires harder and brighter;
// coasting from high revs it crackles. Each quad model has its own cylinders and
// resonances (its character, 0..kCharacters-1).
//
// The game thread hands over revs, load and pan through set() at any time; render()
// runs on the mixer's thread and glides towards them sample by sample, so changes
// and buffer boundaries never click.
class EngineSynth {
  public:
    static constexpr int kCharacters = 5;

    // A fresh voice at these settings, at rest. Not while render() may run.
    void reset(int character, float rpm, float load, float pan);
    // Any thread. Values out of range are clamped, non-finite ones ignored.
    void set(float rpm, float load, float pan);
    // Fills `frames` interleaved stereo frames (overwriting). One thread at a time.
    void render(int16_t* stereo, std::size_t frames);

    int character() const { return character_; }

  private:
    struct Resonator {
        double a1 = 0.0, a2 = 0.0, in = 0.0;  // feedback and input gain
        double y1 = 0.0, y2 = 0.0;
        void tune(double hz, double bandwidthHz);
        double step(double x) {
            const double y = in * x + a1 * y1 - a2 * y2;
            y2 = y1;
            y1 = y;
            return y;
        }
    };
    void retune();
    double random();  // -1..1

    std::atomic<float> targetRpm_{0.0f}, targetLoad_{0.0f}, targetPan_{0.0f};
    int character_ = 0;
    double rpm_ = 0.0, load_ = 0.0, pan_ = 0.0;
    double cycle_ = 0.0;  // position in the four-stroke cycle (two turns), 0..1
    double carry_ = 0.0;  // the part of a firing's kick that lands on the next sample
    double rasp_ = 0.0;   // the current firing's noise burst, decaying
    double tone_ = 0.0;   // output low-pass state
    double toneCoefficient_ = 0.0;
    uint32_t seed_ = 1;
    int sinceTune_ = 0;
    Resonator body_, pipe_;
};

}  // namespace app::clips

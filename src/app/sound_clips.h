#pragma once
// The game's sounds, synthesised at start-up: small deterministic generators that
// return 16-bit stereo PCM (interleaved left, right) ready for the mixer. No device
// is needed to build them, so they are tested on their own.

#include <cstdint>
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
        return static_cast<float>(pcm.size() / kChannels) / static_cast<float>(kRate);
    }
};

Clip coin();       // a short two-note chime
Clip nitro();      // a looping whoosh of filtered noise
Clip hit();        // a low thud
Clip beep();       // a countdown beep
Clip click();      // a UI click
Clip musicMenu();  // a calm looping chord progression
Clip musicRace();  // a driving looping track

// The generators above, short effects first.
using Generator = Clip (*)();
const std::vector<Generator>& generators();

// Every clip above, by the names scenes use ("coin", "nitro", "hit", "beep",
// "click", "music_menu", "music_race").
std::vector<Clip> all();

}  // namespace app::clips

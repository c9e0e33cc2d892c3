#pragma once
// Sound for windowed runs: opens the audio device through SDL_mixer (falling back to
// SDL's dummy driver, then to silence, never failing the game), synthesises the
// clips at start-up and each frame makes the mixer's channels follow the scene's
// audio sources. Headless runs never create one.

#include <atomic>
#include <future>
#include <map>
#include <string>
#include <vector>

#include "app/sound_clips.h"

struct Mix_Chunk;

namespace eng {
class Audio;
class AudioSource;
class Log;
class Scene;
}  // namespace eng

namespace app {

class Sound {
  public:
    explicit Sound(eng::Log& log);
    ~Sound();
    Sound(const Sound&) = delete;
    Sound& operator=(const Sound&) = delete;

    // After each engine frame: start, restart and stop channels to match the
    // scene's playing sources, and apply pause and volumes.
    void update(const eng::Scene* scene, const eng::Audio& audio);
    bool open() const { return open_; }

  private:
    static constexpr int kChannels = 32;

    struct Loaded {
        clips::Clip clip;  // owns the samples the chunk points into
        Mix_Chunk* chunk = nullptr;
    };
    // What we know of a source that is playing.
    struct Tracked {
        std::string clip;
        int channel = -1;  // -1: its one-shot ended or no channel was free
        float playhead = 0.0f;
        bool seen = false;  // still in the scene and playing this frame
    };

    bool openDevice(eng::Log& log);
    void load(std::vector<clips::Clip> made);
    void start(const eng::AudioSource& source, Tracked& t, bool paused);
    void halt(Tracked& t);

    eng::Log& log_;
    // The clips are made on a worker thread so the first frames are not held up;
    // sources that play before they are ready start (loops) once they are.
    std::future<std::vector<clips::Clip>> making_;
    std::atomic<bool> quitting_{false};  // a short run does not wait for all of them
    bool open_ = false;
    bool subsystem_ = false;
    bool paused_ = false;
    std::map<std::string, Loaded> clips_;
    std::map<const eng::AudioSource*, Tracked> playing_;
    const eng::AudioSource* owner_[kChannels] = {};
};

}  // namespace app

#pragma once
// Sound for windowed runs: once the first frame is presented, synthesises the clips
// on a worker thread and opens the audio device with the game's mixer (app/mixer.h;
// falling back to SDL's dummy driver, then to silence, never failing the game) and
// each frame makes the mixer's channels follow the scene's audio sources. Engine
// sources are voiced live: the engine synthesiser writes their channel's samples as
// the mixer needs them, retuned every frame. Headless runs never create one.

#include <array>
#include <atomic>
#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "app/mixer.h"
#include "app/sound_clips.h"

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
    // scene's playing sources, retune the engine voices, let the one-shots of a
    // scene that just unloaded finish, and apply pause and volumes.
    void update(const eng::Scene* scene, eng::Audio& audio);
    // A scene was just built, before its first frame: the music no source of it plays
    // is freed and the music it plays is made now, so it sounds from its first frame.
    void sceneLoaded(const eng::Scene& scene);
    bool open() const { return open_; }

    // What the mixer's callback on SDL's audio thread has cost so far.
    struct Cost {
        uint64_t buffers = 0;
        double meanMicros = 0.0;  // the whole mix of one buffer
        double maxMicros = 0.0;
        double engineMeanMicros = 0.0;  // of which the engine voices
        double bufferMicros = 0.0;      // how long one buffer plays
    };
    Cost cost() const;

  private:
    static constexpr int kChannels = 32;
    static constexpr int kEngineVoices = 6;  // more than the engines ever heard at once
    static constexpr int kBufferFrames = 1024;

    // What we know of a source that is playing.
    struct Tracked {
        std::string clip;
        int channel = -1;  // -1: its one-shot ended or no channel was free
        int voice = -1;    // engine voice, for live sources
        float playhead = 0.0f;
        bool seen = false;  // still in the scene and playing this frame
        bool loop = false;
        bool waiting = false;  // its clip was not made yet when it started
    };
    // An engine voice and the channel it is heard on.
    struct Voice {
        clips::EngineSynth synth;
        int channel = -1;
    };

    void startMaking();
    void loadMade();  // the clips made since the last frame
    void openNow();
    bool openDevice(eng::Log& log);
    void load(std::vector<clips::Clip> made);
    void wantMusicOf(const eng::Scene& scene);
    void makeMusic(const std::string& name);  // at once, on this thread
    void freeMusic(const std::string& name);
    int freeChannel(uint64_t owner);
    void start(const eng::AudioSource& source, Tracked& t, bool paused);
    void startLive(const eng::AudioSource& source, Tracked& t, bool paused);
    void ringOut(const std::string& clip, float volume, bool paused);
    void halt(Tracked& t);
    void release(Tracked& t);  // lets a one-shot finish without an owner
    void logCost() const;

    static void renderVoice(void* voice, int16_t* stereo, std::size_t frames);

    eng::Log& log_;
    // The clips are made on a worker thread once the first frame is presented, and
    // handed over one by one; sources that play before theirs is ready start when it
    // arrives, if they still play then.
    std::future<void> making_;
    std::mutex madeMutex_;
    std::vector<clips::Clip> made_;  // made, not loaded yet
    bool trimAfterMaking_ = false;
    std::atomic<bool> quitting_{false};  // asked at each note: an ending run waits for none of them
    bool open_ = false;
    bool deviceTried_ = false;
    int updates_ = 0;
    bool subsystem_ = false;
    bool paused_ = false;
    std::map<std::string, clips::Clip> clips_;  // the mixer plays their samples in place
    // The music clips the current scene's sources name, and those asked of the worker.
    std::set<std::string> musicWanted_, musicMaking_;
    bool wantKnown_ = false;
    std::map<uint64_t, Tracked> playing_;  // by AudioSource::id()
    uint64_t owner_[kChannels] = {};       // 0: nobody's
    std::unique_ptr<std::array<Voice, kEngineVoices>> voices_;
    Mixer mixer_{kChannels};
};

}  // namespace app

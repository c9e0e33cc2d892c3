#pragma once
// The game's mixer: a fixed table of channels, each playing one clip's 16-bit stereo
// samples once or looped, or a live voice whose samples a writer makes as they are
// needed (the engines), at a volume of 0..kMaxVolume applied linearly; their sum is
// clipped to 16 bits. It plays on SDL's audio device through a callback on SDL's
// audio thread; every call below takes the device's lock for the few instructions
// it changes the table in, so the callback never sees a channel half set. mix() is
// the callback's whole work and, with no device open, can be called directly.
//
// The mixer never copies or frees samples: a clip's must stay put while a channel
// plays it (halt the channel first).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace app {

class Mixer {
  public:
    static constexpr int kMaxVolume = 128;
    // Fills `frames` interleaved stereo frames of a live voice (overwriting). Runs on
    // the audio thread.
    using Writer = void (*)(void* user, int16_t* stereo, std::size_t frames);

    explicit Mixer(int channels);
    ~Mixer();
    Mixer(const Mixer&) = delete;
    Mixer& operator=(const Mixer&) = delete;

    // Opens SDL's current audio driver's default output at `rate`, 16-bit stereo,
    // buffers of `bufferFrames`, converted by SDL if the device runs another format,
    // and starts playing. SDL's audio subsystem must be up. False, with SDL's reason
    // in `error`, when there is no device.
    bool open(int rate, int bufferFrames, std::string& error);
    // Stops the callback (SDL's audio thread is joined) and closes the device.
    void close();
    bool isOpen() const { return device_ != 0; }

    int channels() const { return static_cast<int>(channels_.size()); }
    // Starts `frames` stereo frames on a channel, from the start, replacing whatever
    // it played; false for a channel out of range or no samples. The volume stays.
    bool play(int channel, const int16_t* stereo, std::size_t frames, bool loop);
    bool playLive(int channel, Writer writer, void* user);
    void halt(int channel);
    void haltAll();
    void setVolume(int channel, int volume);  // clamped to 0..kMaxVolume
    int volume(int channel) const;
    // A paused channel keeps its place and still counts as playing.
    void pause(int channel);
    void pauseAll();   // every channel playing now
    void resumeAll();  // every paused channel, from where it stopped
    bool playing(int channel) const;
    // The samples a channel plays (null for none or a live voice).
    const int16_t* samples(int channel) const;

    // Mixes every playing channel into `frames` interleaved stereo frames
    // (overwriting), moving the channels on.
    void mix(int16_t* stereo, std::size_t frames);

    // What mix() has cost so far.
    struct Stats {
        uint64_t buffers = 0;
        uint64_t nanos = 0;
        uint64_t maxNanos = 0;
        uint64_t liveNanos = 0;  // of which in the live voices' writers
    };
    Stats stats() const;

  private:
    struct Channel {
        const int16_t* pcm = nullptr;
        std::size_t frames = 0;
        std::size_t at = 0;  // next frame to play
        Writer writer = nullptr;
        void* user = nullptr;
        int volume = kMaxVolume;
        bool loop = false;
        bool playing = false;
        bool paused = false;
    };
    // Holds the device's lock while alive, when a device is open.
    class Guard {
      public:
        explicit Guard(const Mixer& m);
        ~Guard();
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

      private:
        uint32_t device_;
    };

    static void callback(void* self, uint8_t* stream, int len);
    bool valid(int channel) const { return channel >= 0 && channel < channels(); }
    // Puts `started` on `channel` from its first frame, keeping the channel's volume.
    void start(int channel, Channel started);
    void mixPart(int16_t* stereo, std::size_t frames);
    void add(const int16_t* in, std::size_t frames, int volume, int32_t* sum) const;

    static constexpr std::size_t kPartFrames = 1024;
    std::vector<Channel> channels_;
    std::vector<int32_t> sum_;    // kPartFrames stereo frames, summed
    std::vector<int16_t> voice_;  // a live voice's part
    uint32_t device_ = 0;

    // Written on the audio thread.
    std::atomic<uint64_t> buffers_{0};
    std::atomic<uint64_t> nanos_{0};
    std::atomic<uint64_t> maxNanos_{0};
    std::atomic<uint64_t> liveNanos_{0};
};

}  // namespace app

/*
 * Sums the channels' 16-bit samples into 32-bit totals and clips them for SDL's audio device.
 * Control calls such as play() and halt() change the channel table under a Guard, while SDL's
 * audio thread enters through callback() and runs mix(), which cuts the request into parts and has
 * mixPart() move the channels on. The table and both scratch buffers get their size in the
 * constructor and keep it, so the mixing code itself allocates nothing. The cost counters are
 * atomics, which lets stats() read them without the device's lock.
 */
#include "app/mixer.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>

namespace app {

namespace {

constexpr std::size_t kStereo = 2;

uint64_t nowNanos() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

}  // namespace

// The id is copied, so the destructor unlocks the same device that was locked here. With id 0 both
// ends do nothing, and calls then have no protection from each other.
Mixer::Guard::Guard(const Mixer& m) : device_(m.device_) {
    if (device_) SDL_LockAudioDevice(device_);
}

Mixer::Guard::~Guard() {
    if (device_) SDL_UnlockAudioDevice(device_);
}

Mixer::Mixer(int channels)
    : channels_(static_cast<std::size_t>(std::max(channels, 0))),
      sum_(kPartFrames * kStereo),
      voice_(kPartFrames * kStereo) {}

Mixer::~Mixer() {
    close();
}

bool Mixer::open(int rate, int bufferFrames, std::string& error) {
    // Closing first keeps a second open() from leaving the earlier device running, and it leaves
    // device_ at 0 if the new one fails to open.
    close();
    SDL_AudioSpec want{};
    want.freq = rate;
    want.format = AUDIO_S16SYS;
    want.channels = static_cast<Uint8>(kStereo);
    want.samples = static_cast<Uint16>(bufferFrames);
    want.callback = &Mixer::callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    // No changes allowed: SDL converts from what we mix to what the device runs.
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device == 0) {
        error = SDL_GetError();
        return false;
    }
    device_ = device;
    // SDL opens a device paused; the callback starts to run only after this call.
    SDL_PauseAudioDevice(device_, 0);
    return true;
}

// Calling this twice is harmless, as the id is cleared. The channel table is left alone, so after
// another open() the channels carry on from where they stood.
void Mixer::close() {
    if (!device_) return;
    SDL_CloseAudioDevice(device_);
    device_ = 0;
}

void Mixer::callback(void* self, uint8_t* stream, int len) {
    // SDL holds the device's lock around this call.
    auto* out = reinterpret_cast<int16_t*>(stream);  // NOLINT: SDL's buffer is S16 as opened
    // The length comes in bytes and a stereo frame takes 4 of them, so 4096 bytes ask for 1024
    // frames.
    static_cast<Mixer*>(self)->mix(out,
                                   static_cast<std::size_t>(len) / (sizeof(int16_t) * kStereo));
}

bool Mixer::play(int channel, const int16_t* stereo, std::size_t frames, bool loop) {
    // An empty clip has to be refused: looped, it would never advance the fill loop in mixPart(),
    // which would then spin forever.
    if (!valid(channel) || !stereo || frames == 0) return false;
    Channel started;
    started.pcm = stereo;
    started.frames = frames;
    started.loop = loop;
    start(channel, started);
    return true;
}

bool Mixer::playLive(int channel, Writer writer, void* user) {
    if (!valid(channel) || !writer) return false;
    // pcm stays null here; mixPart() tells a live voice from a clip by its writer, and samples()
    // reports null for it.
    Channel started;
    started.writer = writer;
    started.user = user;
    start(channel, started);
    return true;
}

void Mixer::start(int channel, Channel started) {
    const Guard lock(*this);
    Channel& c = channels_[static_cast<std::size_t>(channel)];
    started.volume = c.volume;  // a channel's volume outlasts what it plays
    started.playing = true;
    c = started;
}

void Mixer::halt(int channel) {
    if (!valid(channel)) return;
    const Guard lock(*this);
    Channel& c = channels_[static_cast<std::size_t>(channel)];
    const int volume = c.volume;
    // Resetting the whole entry also drops the sample pointer. With a device open, the lock waits
    // for a running callback, so once this returns the mixer no longer reads the clip.
    c = Channel{};
    c.volume = volume;
}

void Mixer::haltAll() {
    // The lock is taken anew for each channel, so a buffer may be mixed between two halts.
    for (int ch = 0; ch < channels(); ++ch) halt(ch);
}

void Mixer::setVolume(int channel, int volume) {
    if (!valid(channel)) return;
    const Guard lock(*this);
    channels_[static_cast<std::size_t>(channel)].volume = std::clamp(volume, 0, kMaxVolume);
}

int Mixer::volume(int channel) const {
    if (!valid(channel)) return 0;
    const Guard lock(*this);
    return channels_[static_cast<std::size_t>(channel)].volume;
}

void Mixer::pause(int channel) {
    if (!valid(channel)) return;
    const Guard lock(*this);
    Channel& c = channels_[static_cast<std::size_t>(channel)];
    // An idle channel is left unmarked; start() would clear the mark anyway, since it stores a
    // fresh Channel.
    if (c.playing) c.paused = true;
}

void Mixer::pauseAll() {
    const Guard lock(*this);
    for (Channel& c : channels_)
        if (c.playing) c.paused = true;
}

void Mixer::resumeAll() {
    const Guard lock(*this);
    for (Channel& c : channels_) c.paused = false;
}

bool Mixer::playing(int channel) const {
    if (!valid(channel)) return false;
    const Guard lock(*this);
    return channels_[static_cast<std::size_t>(channel)].playing;
}

const int16_t* Mixer::samples(int channel) const {
    if (!valid(channel)) return nullptr;
    const Guard lock(*this);
    const Channel& c = channels_[static_cast<std::size_t>(channel)];
    return c.playing ? c.pcm : nullptr;
}

// Each counter is loaded on its own, so a snapshot taken during mixing may count a buffer's time
// but not yet the buffer.
Mixer::Stats Mixer::stats() const {
    Stats s;
    s.buffers = buffers_.load(std::memory_order_relaxed);
    s.nanos = nanos_.load(std::memory_order_relaxed);
    s.maxNanos = maxNanos_.load(std::memory_order_relaxed);
    s.liveNanos = liveNanos_.load(std::memory_order_relaxed);
    return s;
}

void Mixer::mix(int16_t* stereo, std::size_t frames) {
    const uint64_t began = nowNanos();
    while (frames > 0) {
        // The scratch buffers hold kPartFrames frames, so longer requests are split: 2500 frames
        // become 1024, 1024 and 452.
        const std::size_t n = std::min(frames, kPartFrames);
        mixPart(stereo, n);
        stereo += n * kStereo;
        frames -= n;
    }
    const uint64_t spent = nowNanos() - began;
    nanos_.fetch_add(spent, std::memory_order_relaxed);
    // A separate load and store is enough only while one thread at a time runs mix().
    if (spent > maxNanos_.load(std::memory_order_relaxed))
        maxNanos_.store(spent, std::memory_order_relaxed);
    buffers_.fetch_add(1, std::memory_order_relaxed);
}

void Mixer::add(const int16_t* in, std::size_t frames, int volume, int32_t* sum) const {
    // Scaled as v / kMaxVolume, the product truncated towards zero; full volume adds
    // the samples as they are.
    const std::size_t n = frames * kStereo;
    if (volume == kMaxVolume) {
        for (std::size_t i = 0; i < n; ++i) sum[i] += in[i];
        return;
    }
    // The product fits in 32 bits, at most 32768 * 128 in size. At volume 64 a sample of -3 gives
    // -192 / 128 = -1, where a shift would round down to -2.
    for (std::size_t i = 0; i < n; ++i) sum[i] += in[i] * volume / kMaxVolume;
}

void Mixer::mixPart(int16_t* stereo, std::size_t frames) {
    int32_t* sum = sum_.data();
    std::fill_n(sum, frames * kStereo, 0);
    for (Channel& c : channels_) {
        if (!c.playing || c.paused) continue;
        if (c.writer) {
            // A live voice is written even when silent, so it moves on in time.
            const uint64_t began = nowNanos();
            // The writer gets at most kPartFrames frames a call, so one device buffer can take
            // several calls.
            c.writer(c.user, voice_.data(), frames);
            liveNanos_.fetch_add(nowNanos() - began, std::memory_order_relaxed);
            if (c.volume > 0) add(voice_.data(), frames, c.volume, sum);
            continue;
        }
        // A loop wraps to its start within the buffer; a one-shot ends and frees its
        // channel.
        std::size_t done = 0;
        while (done < frames) {
            // Takes what the part still needs or what the clip has left, whichever is less. A
            // looped clip of 300 frames at frame 250 fills 1024 frames as 50, three times 300,
            // then 74, and is left at frame 74.
            const std::size_t n = std::min(frames - done, c.frames - c.at);
            if (c.volume > 0) add(c.pcm + c.at * kStereo, n, c.volume, sum + done * kStereo);
            c.at += n;
            done += n;
            if (c.at < c.frames) continue;
            if (!c.loop) {
                const int volume = c.volume;
                c = Channel{};
                c.volume = volume;
                break;
            }
            c.at = 0;
        }
    }
    // Clipping waits until every channel is in: 30000 + 30000 - 30000 stays 30000, whereas
    // clipping after each addition would give 2767.
    for (std::size_t i = 0; i < frames * kStereo; ++i)
        stereo[i] = static_cast<int16_t>(std::clamp<int32_t>(sum[i], INT16_MIN, INT16_MAX));
}

}  // namespace app

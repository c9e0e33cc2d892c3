#include "app/sound.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "app/memory.h"
#include "engine/audio.h"
#include "engine/log.h"
#include "engine/scene.h"

namespace app {

namespace {

// A playhead that falls back by more than this means the source was played again.
constexpr float kRestartJump = 0.05f;

int mixerVolume(float v) {
    return static_cast<int>(std::lround(std::clamp(v, 0.0f, 1.0f) * Mixer::kMaxVolume));
}

bool isLive(const std::string& clip) {
    return clip == eng::kEngineClip;
}

}  // namespace

Sound::Sound(eng::Log& log) : log_(log) {}

void Sound::startMaking() {
    // Each clip is handed over as soon as it is made, the short effects first, so a
    // click does not wait for the music; then the music of the scene showing. A game
    // that ends meanwhile stops the clip being made at its next note, so the exit does
    // not wait for the rest of it.
    std::vector<clips::Generator> list = clips::effects();
    for (const std::string& name : musicWanted_) {
        list.push_back(clips::musicNamed(name));
        musicMaking_.insert(name);
    }
    making_ = std::async(std::launch::async, [this, list = std::move(list)] {
        const clips::Stop stop = [this] { return quitting_.load(); };
        for (clips::Generator make : list) {
            if (stop()) break;
            clips::Clip c = make(stop);
            if (c.pcm.empty()) break;  // given up part way
            const std::lock_guard<std::mutex> lock(madeMutex_);
            made_.push_back(std::move(c));
        }
    });
}

void Sound::loadMade() {
    // Once the worker is done (its last clip is in made_), its scratch memory goes
    // back to the system.
    if (making_.valid() && making_.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
        trimAfterMaking_ = true;
    std::vector<clips::Clip> made;
    {
        const std::lock_guard<std::mutex> lock(madeMutex_);
        made.swap(made_);
    }
    // Music made for a scene that has gone since is not kept.
    std::vector<clips::Clip> keep;
    for (clips::Clip& c : made) {
        if (clips::musicNamed(c.name)) {
            musicMaking_.erase(c.name);
            if (!musicWanted_.count(c.name) || clips_.count(c.name)) continue;
        }
        keep.push_back(std::move(c));
    }
    if (!keep.empty()) load(std::move(keep));
    if (trimAfterMaking_) {
        trimAfterMaking_ = false;
        making_ = {};
        trimHeap();
    }
}

void Sound::wantMusicOf(const eng::Scene& scene) {
    wantKnown_ = true;
    musicWanted_.clear();
    for (const eng::AudioSource* s : scene.findObjectsOfType<eng::AudioSource>(true))
        if (clips::musicNamed(s->clip)) musicWanted_.insert(s->clip);
}

void Sound::sceneLoaded(const eng::Scene& scene) {
    wantMusicOf(scene);
    if (!open_) return;  // before the device: startMaking() makes what is wanted then
    std::vector<std::string> unwanted;
    for (const auto& [name, l] : clips_)
        if (clips::musicNamed(name) && !musicWanted_.count(name)) unwanted.push_back(name);
    for (const std::string& name : unwanted) freeMusic(name);
    for (const std::string& name : musicWanted_)
        if (!clips_.count(name) && !musicMaking_.count(name)) makeMusic(name);
}

void Sound::makeMusic(const std::string& name) {
    const auto begin = std::chrono::steady_clock::now();
    std::vector<clips::Clip> made;
    made.push_back(clips::musicNamed(name)({}));
    load(std::move(made));
    trimHeap();
    char line[120];
    std::snprintf(
        line, sizeof line, "Sound: %s made in %.1f ms", name.c_str(),
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin)
            .count());
    log_.info(line);
}

void Sound::freeMusic(const std::string& name) {
    const auto it = clips_.find(name);
    if (it == clips_.end()) return;
    // Nothing may still be mixing its samples: the sources that played it are gone
    // with their scene, and any channel left on it is stopped.
    for (auto p = playing_.begin(); p != playing_.end();) {
        if (p->second.clip == name) {
            halt(p->second);
            p = playing_.erase(p);
        } else {
            ++p;
        }
    }
    for (int ch = 0; ch < kChannels; ++ch)
        if (mixer_.samples(ch) == it->second.pcm.data()) {
            mixer_.halt(ch);
            owner_[ch] = 0;
        }
    clips_.erase(it);
}

void Sound::openNow() {
    if (!openDevice(log_)) return;
    open_ = true;
    voices_ = std::make_unique<std::array<Voice, kEngineVoices>>();
}

void Sound::load(std::vector<clips::Clip> made) {
    for (clips::Clip& c : made) {
        const std::string name = c.name;
        clips_[name] = std::move(c);
    }
}

bool Sound::openDevice(eng::Log& log) {
    std::string error;
    const auto tryOpen = [this, &error] {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            error = SDL_GetError();
            return false;
        }
        subsystem_ = true;
        // Mixed at the clips' own rate, 16-bit stereo; SDL converts for a device
        // that runs anything else.
        if (mixer_.open(clips::kRate, kBufferFrames, error)) return true;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        subsystem_ = false;
        return false;
    };
    bool ok = tryOpen();
    if (!ok) {
        // No sound card (ALSA finds none): SDL's dummy driver still runs the mixer.
        SDL_setenv("SDL_AUDIODRIVER", "dummy", 1);
        ok = tryOpen();
    }
    if (!ok) {
        log.info("No audio device; running silent: " + error);
        return false;
    }
    return true;
}

Sound::~Sound() {
    // The synthesis worker is joined before anything it hands over goes.
    quitting_ = true;
    if (making_.valid()) making_.wait();
    if (open_) {
        // The audio thread is joined before the samples and voices it plays go.
        mixer_.close();
        logCost();
    }
    if (subsystem_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void Sound::renderVoice(void* voice, int16_t* stereo, std::size_t frames) {
    static_cast<Voice*>(voice)->synth.render(stereo, frames);
}

Sound::Cost Sound::cost() const {
    const Mixer::Stats s = mixer_.stats();
    Cost c;
    c.buffers = s.buffers;
    c.bufferMicros = 1e6 * kBufferFrames / clips::kRate;
    if (c.buffers == 0) return c;
    const double n = static_cast<double>(c.buffers);
    c.meanMicros = static_cast<double>(s.nanos) / 1000.0 / n;
    c.maxMicros = static_cast<double>(s.maxNanos) / 1000.0;
    c.engineMeanMicros = static_cast<double>(s.liveNanos) / 1000.0 / n;
    return c;
}

void Sound::logCost() const {
    const Cost c = cost();
    if (c.buffers == 0) return;
    char line[200];
    std::snprintf(line, sizeof line,
                  "Sound: %llu buffers mixed, %.0f us each on average (engines %.0f us), at most "
                  "%.0f us, of %.0f us per buffer",
                  static_cast<unsigned long long>(c.buffers), c.meanMicros, c.engineMeanMicros,
                  c.maxMicros, c.bufferMicros);
    log_.info(line);
}

int Sound::freeChannel(uint64_t owner) {
    // A channel nobody is playing on; its last owner's one-shot has ended.
    for (int ch = 0; ch < kChannels; ++ch) {
        if (mixer_.playing(ch)) continue;
        if (const uint64_t old = owner_[ch]) {
            if (auto o = playing_.find(old); o != playing_.end() && o->second.channel == ch)
                o->second.channel = -1;
        }
        owner_[ch] = owner;
        mixer_.setVolume(ch, 0);  // set properly before the first samples are mixed
        return ch;
    }
    return -1;
}

void Sound::start(const eng::AudioSource& source, Tracked& t, bool paused) {
    halt(t);
    t.waiting = false;
    t.clip = source.clip;
    t.loop = source.loop;
    if (isLive(source.clip)) {
        startLive(source, t, paused);
        return;
    }
    auto it = clips_.find(source.clip);
    if (it == clips_.end() && clips::musicNamed(source.clip) && !musicMaking_.count(source.clip)) {
        // Music the scene was not known to play when it loaded.
        musicWanted_.insert(source.clip);
        makeMusic(source.clip);
        it = clips_.find(source.clip);
    }
    if (it == clips_.end()) {
        // Not made yet: it starts when it arrives, if the source still plays then.
        t.waiting = true;
        return;
    }
    const clips::Clip& clip = it->second;
    if (clip.pcm.empty()) return;
    const int ch = freeChannel(source.id());
    if (ch < 0) return;
    if (!mixer_.play(ch, clip.pcm.data(), clip.pcm.size() / clips::kChannels, source.loop)) {
        owner_[ch] = 0;
        return;
    }
    if (paused) mixer_.pause(ch);
    t.channel = ch;
}

void Sound::startLive(const eng::AudioSource& source, Tracked& t, bool paused) {
    int v = 0;
    while (v < kEngineVoices && (*voices_)[static_cast<std::size_t>(v)].channel >= 0) ++v;
    if (v == kEngineVoices) return;
    const int ch = freeChannel(source.id());
    if (ch < 0) return;
    Voice& voice = (*voices_)[static_cast<std::size_t>(v)];
    // Not on any channel, so the audio thread cannot be rendering it.
    voice.synth.reset(source.tone.character, source.tone.rpm, source.tone.load, source.tone.pan);
    if (!mixer_.playLive(ch, &Sound::renderVoice, &voice)) {
        owner_[ch] = 0;
        return;
    }
    if (paused) mixer_.pause(ch);
    voice.channel = ch;
    t.channel = ch;
    t.voice = v;
}

void Sound::ringOut(const std::string& clip, float volume, bool paused) {
    const auto it = clips_.find(clip);
    if (it == clips_.end() || it->second.pcm.empty()) return;
    const int ch = freeChannel(0);
    if (ch < 0) return;
    const clips::Clip& made = it->second;
    if (!mixer_.play(ch, made.pcm.data(), made.pcm.size() / clips::kChannels, false)) return;
    mixer_.setVolume(ch, mixerVolume(volume));
    if (paused) mixer_.pause(ch);
}

void Sound::halt(Tracked& t) {
    if (t.channel >= 0) {
        mixer_.halt(t.channel);  // the engine's voice is no longer rendered
        owner_[t.channel] = 0;
    }
    if (t.voice >= 0) (*voices_)[static_cast<std::size_t>(t.voice)].channel = -1;
    t.channel = -1;
    t.voice = -1;
}

void Sound::release(Tracked& t) {
    if (t.channel >= 0) owner_[t.channel] = 0;
    t.channel = -1;
}

void Sound::update(const eng::Scene* scene, eng::Audio& audio) {
    if (!deviceTried_) {
        // The first calls come while the first frames are drawn, which the clips'
        // synthesis and the device would only hold up on a machine with few cores;
        // on a software renderer those frames also build the scene's shaders, and the
        // synthesis' mixing buffers on top of the compiler's would set the run's peak
        // memory. Both start at the sixth, and sources already playing start as
        // their clips arrive.
        if (++updates_ < 6) return;
        deviceTried_ = true;
        if (!wantKnown_ && scene) wantMusicOf(*scene);
        startMaking();
        openNow();
        if (!open_) quitting_ = true;  // silent: nothing will play them
    }
    if (!open_) return;
    loadMade();
    const bool paused = audio.paused();
    // One-shots whose scene has gone: those already sounding finish on their own;
    // those played in the scene's last frame start now.
    for (const eng::RingOut& r : audio.takeRingOuts()) {
        if (auto it = playing_.find(r.source); it != playing_.end()) {
            if (it->second.channel >= 0 && !it->second.loop) {
                release(it->second);
                playing_.erase(it);
                continue;
            }
            halt(it->second);
            playing_.erase(it);
        }
        ringOut(r.clip, r.volume * audio.masterVolume, paused);
    }
    for (auto& [id, t] : playing_) t.seen = false;
    if (scene) {
        for (const eng::AudioSource* s : scene->findObjectsOfType<eng::AudioSource>()) {
            if (!s->isPlaying()) continue;
            auto [it, fresh] = playing_.try_emplace(s->id());
            Tracked& t = it->second;
            t.seen = true;
            // Played again: a new clip, a one-shot or an endless loop whose playhead
            // went back, or a loop whose channel was lost.
            const bool wentBack =
                s->playhead() + kRestartJump < t.playhead && (!s->loop || s->clipLength <= 0.0f);
            const bool live = isLive(s->clip);
            const bool arrived = t.waiting && clips_.count(s->clip) != 0;
            if (fresh || t.clip != s->clip || (wentBack && !live) || (s->loop && t.channel < 0) ||
                arrived)
                start(*s, t, paused);
            t.playhead = s->playhead();
            if (t.channel < 0) continue;
            mixer_.setVolume(t.channel, mixerVolume(s->volume * audio.masterVolume));
            if (t.voice >= 0)
                (*voices_)[static_cast<std::size_t>(t.voice)].synth.set(s->tone.rpm, s->tone.load,
                                                                        s->tone.pan);
        }
    }
    // Sources that stopped or left with their scene.
    for (auto it = playing_.begin(); it != playing_.end();) {
        if (it->second.seen) {
            ++it;
            continue;
        }
        halt(it->second);
        it = playing_.erase(it);
    }
    if (paused != paused_) {
        paused_ = paused;
        if (paused)
            mixer_.pauseAll();
        else
            mixer_.resumeAll();
    }
}

}  // namespace app

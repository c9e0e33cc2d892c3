#include "app/sound.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "engine/audio.h"
#include "engine/log.h"
#include "engine/scene.h"

namespace app {

namespace {

// A playhead that falls back by more than this means the source was played again.
constexpr float kRestartJump = 0.05f;

int mixerVolume(float v) {
    return static_cast<int>(std::lround(std::clamp(v, 0.0f, 1.0f) * MIX_MAX_VOLUME));
}

}  // namespace

Sound::Sound(eng::Log& log) : log_(log) {
    if (!openDevice(log)) return;
    open_ = true;
    Mix_AllocateChannels(kChannels);
    making_ = std::async(std::launch::async, [this] {
        std::vector<clips::Clip> made;
        for (clips::Generator make : clips::generators()) {
            if (quitting_) break;
            made.push_back(make());
        }
        return made;
    });
}

void Sound::load(std::vector<clips::Clip> made) {
    for (clips::Clip& c : made) {
        Loaded& l = clips_[c.name];
        l.clip = std::move(c);
        l.chunk = Mix_QuickLoad_RAW(reinterpret_cast<Uint8*>(l.clip.pcm.data()),
                                    static_cast<Uint32>(l.clip.pcm.size() * sizeof(int16_t)));
        if (!l.chunk) log_.info("Sound: cannot load clip " + l.clip.name + ": " + Mix_GetError());
    }
}

bool Sound::openDevice(eng::Log& log) {
    const auto tryOpen = [this] {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
        subsystem_ = true;
        if (Mix_OpenAudio(clips::kRate, AUDIO_S16SYS, clips::kChannels, 1024) == 0) return true;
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
        log.info(std::string("No audio device; running silent: ") + Mix_GetError());
        return false;
    }
    // The clips are made in the format asked for; any other would play as noise.
    int rate = 0, channels = 0;
    Uint16 format = 0;
    if (Mix_QuerySpec(&rate, &format, &channels) == 0 || rate != clips::kRate ||
        format != AUDIO_S16SYS || channels != clips::kChannels) {
        log.info("The audio device runs a format the clips are not made in; running silent.");
        Mix_CloseAudio();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        subsystem_ = false;
        return false;
    }
    return true;
}

Sound::~Sound() {
    quitting_ = true;
    if (making_.valid()) making_.wait();
    if (open_) {
        Mix_HaltChannel(-1);
        for (auto& [name, l] : clips_)
            if (l.chunk) Mix_FreeChunk(l.chunk);  // leaves our samples alone
        clips_.clear();
        Mix_CloseAudio();
    }
    if (subsystem_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void Sound::start(const eng::AudioSource& source, Tracked& t, bool paused) {
    halt(t);
    t.clip = source.clip;
    const auto it = clips_.find(source.clip);
    if (it == clips_.end() || !it->second.chunk) return;
    // A channel nobody is playing on; its last owner's one-shot has ended.
    for (int ch = 0; ch < kChannels; ++ch) {
        if (Mix_Playing(ch)) continue;
        if (const eng::AudioSource* old = owner_[ch]) {
            if (auto o = playing_.find(old); o != playing_.end() && o->second.channel == ch)
                o->second.channel = -1;
        }
        Mix_Volume(ch, 0);  // set properly below, before the first samples are mixed
        if (Mix_PlayChannel(ch, it->second.chunk, source.loop ? -1 : 0) < 0) return;
        if (paused) Mix_Pause(ch);
        owner_[ch] = &source;
        t.channel = ch;
        return;
    }
}

void Sound::halt(Tracked& t) {
    if (t.channel < 0) return;
    Mix_HaltChannel(t.channel);
    owner_[t.channel] = nullptr;
    t.channel = -1;
}

void Sound::update(const eng::Scene* scene, const eng::Audio& audio) {
    if (!open_) return;
    if (making_.valid() && making_.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
        load(making_.get());
    const bool paused = audio.paused();
    for (auto& [src, t] : playing_) t.seen = false;
    if (scene) {
        for (const eng::AudioSource* s : scene->findObjectsOfType<eng::AudioSource>()) {
            if (!s->isPlaying()) continue;
            auto [it, fresh] = playing_.try_emplace(s);
            Tracked& t = it->second;
            t.seen = true;
            // Played again: a new clip, a one-shot or an endless loop whose playhead
            // went back, or a loop whose channel was lost.
            const bool wentBack =
                s->playhead() + kRestartJump < t.playhead && (!s->loop || s->clipLength <= 0.0f);
            if (fresh || t.clip != s->clip || wentBack || (s->loop && t.channel < 0))
                start(*s, t, paused);
            t.playhead = s->playhead();
            if (t.channel >= 0) Mix_Volume(t.channel, mixerVolume(s->volume * audio.masterVolume));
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
            Mix_Pause(-1);
        else
            Mix_Resume(-1);
    }
}

}  // namespace app

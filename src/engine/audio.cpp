#include "engine/audio.h"

#include <atomic>

#include "engine/engine.h"
#include "engine/object.h"
#include "engine/scene.h"
#include "engine/time.h"

namespace eng {

namespace {

std::atomic<uint64_t> nextSourceId{1};

constexpr float kClickSeconds = 0.04f;

}  // namespace

void Audio::ringOut(RingOut r) {
    if (ringOuts_.size() >= kMaxRingOuts) ringOuts_.erase(ringOuts_.begin());
    ringOuts_.push_back(std::move(r));
}

std::vector<RingOut> Audio::takeRingOuts() {
    std::vector<RingOut> out;
    out.swap(ringOuts_);
    return out;
}

AudioSource::AudioSource() : id_(nextSourceId++) {}

void AudioSource::play() {
    playing_ = true;
    playhead_ = 0.0f;
    justPlayed_ = true;
}

void AudioSource::stop() {
    playing_ = false;
    playhead_ = 0.0f;
}

void AudioSource::OnEnable() {
    if (playOnAwake) play();
}

void AudioSource::OnDisable() {
    // A short one-shot cut by its scene unloading finishes in the mixer; anything
    // switched off in a live scene stops at once.
    if (playing_ && !loop && clipLength > 0.0f && !scene().live())
        engine().audio().ringOut({id_, clip, volume, playhead_});
    stop();
}

void AudioSource::Update() {
    if (!playing_) return;
    playhead_ += time().unscaledDeltaTime() * time().timeScale();
    const bool first = justPlayed_;
    justPlayed_ = false;
    if (clipLength > 0.0f && playhead_ >= clipLength) {
        if (loop)
            playhead_ -= clipLength;
        else if (first)
            // A one-shot shorter than this frame (a click in a slow frame, such as the
            // first ones after start-up) still plays: it ends at the next update.
            playhead_ = clipLength;
        else
            stop();
    }
}

AudioSource* findSource(const Scene& scene, std::string_view objectName) {
    GameObject* o = scene.find(objectName);
    return o ? o->get<AudioSource>() : nullptr;
}

void playUiClick(Scene& scene) {
    AudioSource* click = findSource(scene, kUiClickObject);
    if (!click) {
        click = &scene.create(std::string(kUiClickObject)).add<AudioSource>();
        click->clip = "click";
        click->clipLength = kClickSeconds;
    }
    if (click->isActiveAndEnabled()) click->play();
}

}  // namespace eng

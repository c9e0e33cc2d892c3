#include "engine/audio.h"

#include "engine/time.h"

namespace eng {

void AudioSource::play() {
    playing_ = true;
    playhead_ = 0.0f;
}

void AudioSource::stop() {
    playing_ = false;
    playhead_ = 0.0f;
}

void AudioSource::OnEnable() {
    if (playOnAwake) play();
}

void AudioSource::OnDisable() {
    stop();
}

void AudioSource::Update() {
    if (!playing_) return;
    playhead_ += time().unscaledDeltaTime() * time().timeScale();
    if (clipLength > 0.0f && playhead_ >= clipLength) {
        if (loop)
            playhead_ -= clipLength;
        else
            stop();
    }
}

}  // namespace eng

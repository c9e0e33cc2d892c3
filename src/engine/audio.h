#pragma once
// Audio state the game drives: a global pause and audio sources that play, stop and
// report whether they are playing. The windowed runner mixes what is playing; the
// headless runner keeps the same state without a device.

#include <string>

#include "engine/component.h"

namespace eng {

class Audio {
public:
    bool paused() const { return paused_; }
    void setPaused(bool p) { paused_ = p; }
    float masterVolume = 1.0f;

private:
    bool paused_ = false;
};

class AudioSource : public Component {
public:
    std::string clip;        // name of a synthesised clip
    float clipLength = 0.0f;  // seconds; 0 for a clip that plays until stopped
    bool loop = false;
    bool playOnAwake = false;
    float volume = 1.0f;

    void play();
    void stop();
    bool isPlaying() const { return playing_; }
    // Seconds into the clip (for the mixer).
    float playhead() const { return playhead_; }

    void OnEnable() override;
    void OnDisable() override;
    void Update() override;

private:
    bool playing_ = false;
    float playhead_ = 0.0f;
};

}  // namespace eng

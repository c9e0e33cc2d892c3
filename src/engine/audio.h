#pragma once
// Audio state the game drives: a global pause and audio sources that play, stop and
// report whether they are playing. The windowed runner mixes what is playing; the
// headless runner keeps the same state without a device.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/component.h"

namespace eng {

// A one-shot whose scene unloaded while it played (the click of a button that leaves
// the scene): the mixer lets it finish.
struct RingOut {
    uint64_t source = 0;  // AudioSource::id() of the source it came from
    std::string clip;
    float volume = 1.0f;
    float playhead = 0.0f;
};

class Audio {
  public:
    bool paused() const { return paused_; }
    void setPaused(bool p) { paused_ = p; }
    float masterVolume = 1.0f;

    // Kept for the mixer to take; without one (headless) only the newest few stay.
    void ringOut(RingOut r);
    std::vector<RingOut> takeRingOuts();
    static constexpr std::size_t kMaxRingOuts = 8;

  private:
    bool paused_ = false;
    std::vector<RingOut> ringOuts_;
};

// Clip name of sources the mixer synthesises as they play, from their `tone`: the
// quads' engines.
inline constexpr std::string_view kEngineClip = "engine";

// How a live source sounds at the moment; set every frame by its owner.
struct LiveTone {
    float rpm = 0.0f;   // engine revolutions per minute
    float load = 0.0f;  // 0 coasting .. 1 full throttle, wheelspin or nitro
    int character = 0;  // whose voice: the quad model's index
    float pan = 0.0f;   // -1 left .. 1 right of the listener
};

class AudioSource : public Component {
  public:
    AudioSource();

    std::string clip;         // name of a synthesised clip
    float clipLength = 0.0f;  // seconds; 0 for a clip that plays until stopped
    bool loop = false;
    bool playOnAwake = false;
    float volume = 1.0f;
    LiveTone tone;  // only for clip kEngineClip

    void play();
    void stop();
    bool isPlaying() const { return playing_; }
    // Seconds into the clip (for the mixer).
    float playhead() const { return playhead_; }
    // Unique for the whole run (addresses are reused from scene to scene).
    uint64_t id() const { return id_; }

    void OnEnable() override;
    void OnDisable() override;
    void Update() override;

  private:
    bool playing_ = false;
    float playhead_ = 0.0f;
    bool justPlayed_ = false;  // played since the last update
    uint64_t id_;
};

// Where the player hears from (the camera that films the player's quad). Live
// sources such as the engines grow quieter with distance from it.
class AudioListener : public Component {};

// The audio source on the object named `objectName` (a path works too), or null.
AudioSource* findSource(const Scene& scene, std::string_view objectName);

// Name of the object carrying a scene's button click.
inline constexpr std::string_view kUiClickObject = "UiClick";
// Plays the scene's button click; a scene built without one gets it here, once.
void playUiClick(Scene& scene);

}  // namespace eng

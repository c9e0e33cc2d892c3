#pragma once
// The engine note of a quad: a looping live audio source on the quad whose revs and
// load follow its speed, throttle, wheelspin and nitro. Revs climb with speed through
// the gears and drop back at each change, flare when the wheels spin or the quad is
// in the air, and every model has its own revs and voice. Quads far from the
// listener are quieter, and only the few nearest are heard at all.

#include <array>
#include <cstddef>
#include <functional>
#include <vector>

#include "engine/component.h"

namespace eng {
class AudioListener;
class AudioSource;
}  // namespace eng

namespace drive {

class CarController;

// How a model's engine revs: tick-over, where it stops pulling, and its gears.
struct EngineRevs {
    float idleRpm;
    float redlineRpm;
    // Share of top speed at which each gear runs out, lowest first; the last is 1.
    std::array<float, 5> shiftAt;
};

// Garage order, as drive/quads.h.
// clang-format off
inline constexpr std::array<EngineRevs, 5> kEngineRevs = {{
    {1400.0f,  8500.0f, {0.16f, 0.34f, 0.53f, 0.75f, 1.0f}},
    {1600.0f, 10500.0f, {0.15f, 0.32f, 0.51f, 0.74f, 1.0f}},
    {1150.0f,  7200.0f, {0.18f, 0.37f, 0.56f, 0.77f, 1.0f}},
    {1300.0f,  9000.0f, {0.16f, 0.33f, 0.52f, 0.75f, 1.0f}},
    {1050.0f,  7800.0f, {0.17f, 0.36f, 0.55f, 0.76f, 1.0f}},
}};
// clang-format on

// What the engine feels at one moment.
struct EngineInput {
    float speed = 0.0f;      // m/s along the heading; the sign is ignored
    float throttle = 0.0f;   // -1..1; reverse pulls as hard as forward
    float wheelspin = 0.0f;  // 0..1: slip of the driven (rear) wheels
    bool airborne = false;   // no wheel on the ground: the engine revs free
    bool nitro = false;
    int gear = 0;  // the gear it was in (1..5); 0 picks one from the speed
};

// What it sounds like.
struct EngineTone {
    float rpm = 0.0f;
    float load = 0.0f;    // 0..1
    float volume = 0.0f;  // 0..1, as loud as the engine itself is (before distance)
    int gear = 1;
};

// The note of `model` (an index into kQuadSpecs, clamped) for `in`. Gears change
// with a little hysteresis around the change points, so a quad hovering at one does
// not flutter between two.
EngineTone engineTone(std::size_t model, const EngineInput& in);

// Volume share heard at `distance` metres: 1 up to `nearDistance`, falling with
// distance, silent from `farDistance`.
float distanceGain(float distance, float nearDistance, float farDistance);

class EngineSound : public eng::Component {
  public:
    // The quad's own looping source; its clip is set to the live engine voice.
    eng::Ref<eng::AudioSource> source{this, "source"};
    std::size_t model = 0;  // index into kQuadSpecs: revs and voice
    // Whether the quad is boosting (the race's nitro flag for the player, the
    // opponent's own otherwise); empty means never.
    std::function<bool()> boosting;
    float level = 0.9f;          // source volume at full engine volume, close up
    float nearDistance = 8.0f;   // metres: full volume within
    float farDistance = 150.0f;  // metres: silent beyond

    // At most this many engines are heard at once: the nearest to the listener.
    static constexpr int kAudible = 4;

    const EngineTone& tone() const { return tone_; }
    float distance() const { return distance_; }
    bool audible() const { return audible_; }
    // 0..1: the fade in and out as the engine joins or leaves the nearest few.
    float presence() const { return presence_; }

    void Start() override;
    void OnEnable() override;
    void OnDisable() override;
    void Update() override;
    void LateUpdate() override;

  private:
    EngineInput sense() const;
    void hear();
    eng::AudioListener* listener();

    CarController* car_ = nullptr;
    eng::AudioListener* listener_ = nullptr;
    std::vector<EngineSound*> engines_;  // every engine of the scene, this one included
    EngineTone tone_;
    float rpm_ = 0.0f;  // smoothed
    float load_ = 0.0f;
    float distance_ = 0.0f;
    float pan_ = 0.0f;
    bool audible_ = false;
    float presence_ = 0.0f;
    bool fresh_ = true;  // the first frame after switching on jumps to the note
};

}  // namespace drive

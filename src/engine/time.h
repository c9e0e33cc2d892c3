#pragma once
// Game time: a time scale (pausing uses 0.001, never 0), the scaled frame time, and
// the fixed 0.02 s physics step counted in game time.

#include <cstdint>

namespace eng {

class GameTime {
  public:
    static constexpr float kFixedStep = 0.02f;
    static constexpr double kFixedStepSeconds = 0.02;
    // The longest frame the game ever sees: a stall (a load, a full-screen ad, the
    // app sleeping in the background) never pays coins or runs clocks for time the
    // player did not play.
    static constexpr float kMaxFrame = 1.0f / 3.0f;
    // The fastest the game clock may run; keeps the physics steps of one frame bounded.
    static constexpr float kMaxTimeScale = 100.0f;

    float timeScale() const { return timeScale_; }
    // Negative and NaN scales count as 0, anything above kMaxTimeScale as kMaxTimeScale.
    void setTimeScale(float s) {
        timeScale_ = !(s > 0.0f) ? 0.0f : (s > kMaxTimeScale ? kMaxTimeScale : s);
    }

    // Whether game time `now` has reached `due`. Game time is a sum of float frame times
    // and delays are floats, so both are off the exact decimal values by a few float
    // roundings: a due time within that margin counts as reached (100 frames of 0.02 s
    // reach a 2 s delay, although 100 * 0.02f is a hair under 2).
    static bool reached(double now, double due) {
        const double margin = (due < 0.0 ? -due : due) * 2.5e-7 + 1e-9;
        return now >= due - margin;
    }

    // Scaled time of this frame (the fixed step inside a physics step), and the
    // unscaled (clamped) frame time.
    float deltaTime() const { return inFixed_ ? kFixedStep : delta_; }
    float unscaledDeltaTime() const { return unscaled_; }
    // Game time since the scene loaded (scaled).
    double time() const { return time_; }
    double fixedTime() const { return fixedTime_; }
    double realTime() const { return realTime_; }
    uint64_t frameCount() const { return frames_; }
    // True while the engine is inside a physics step.
    bool inFixedStep() const { return inFixed_; }

    // Starts a frame of `unscaledSeconds` real time (clamped to 0..kMaxFrame).
    // Returns the number of physics steps due in it.
    int beginFrame(float unscaledSeconds);
    void beginFixedStep();
    void endFixedStep() { inFixed_ = false; }
    // A new scene: game time starts again at 0; the scale is kept (the scene sets it).
    void resetForScene();

  private:
    float timeScale_ = 1.0f;
    float delta_ = 0.0f;
    float unscaled_ = 0.0f;
    double time_ = 0.0;
    double fixedTime_ = 0.0;
    double realTime_ = 0.0;
    double accumulator_ = 0.0;
    uint64_t frames_ = 0;
    bool inFixed_ = false;
};

}  // namespace eng

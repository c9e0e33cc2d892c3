#pragma once
// What drives the engine's frames: the headless runner (a fixed frame time, as fast as
// the machine goes) or the window (the clock, a picture each frame). The script
// player and the demo step frames through this, so they run the same either way.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace eng {
class Engine;
}

namespace app {

class FrameRunner {
  public:
    virtual ~FrameRunner() = default;
    // Runs one engine frame; returns the unscaled seconds it covered (already clamped
    // to the engine's longest frame).
    virtual float runFrame() = 0;
    // Whether there is a picture to save.
    virtual bool canScreenshot() const { return false; }
    // Saves the current picture as a PNG; false with a message in `error` on failure.
    virtual bool screenshot(const std::filesystem::path& /*file*/, std::string* error) {
        if (error) *error = "no picture in a headless run";
        return false;
    }

    // Whether an advertisement on screen closes by itself as soon as its countdown
    // allows, as nobody is there to press its close button: so in headless runs and
    // scripts. In a game played at the window the player closes them with the
    // overlay's button.
    bool adsCloseThemselves() const { return adsCloseThemselves_; }
    void setAdsCloseThemselves(bool on) { adsCloseThemselves_ = on; }

  private:
    bool adsCloseThemselves_ = true;
};

// Advances the advertising network by one frame of real time (before the frame, so
// controllers see loads and closes in it). With `closeWhenAllowed`, an advertisement
// whose countdown has ended is closed at once, as if its close button were pressed.
void advanceAds(float realSeconds, bool closeWhenAllowed = true);

// What a run of frames cost, for the line a runner logs when it ends: the game
// seconds covered, the wall time, the physics steps, and the game's own work per
// frame (Engine::lastFrameTimes().gameSeconds) as its median and 99th percentile.
class FrameCosts {
  public:
    explicit FrameCosts(const eng::Engine& engine);
    // After each engine frame that covered `gameSeconds`.
    void add(double gameSeconds);
    // "Simulated 91.2 s in 0.154 s wall: 4560 physics steps (29610 a second); game work
    // per frame median 41 us, p99 88 us over 5472 frames"
    std::string summary() const;

  private:
    const eng::Engine& engine_;
    std::chrono::steady_clock::time_point start_;
    uint64_t stepsAtStart_ = 0;
    double simulated_ = 0.0;
    uint64_t frames_ = 0;
    std::vector<float> workMicros_;  // reserved up front; the first hour of frames
};

// Fixed frame time, no window, no pacing. Logs FrameCosts::summary() when it ends.
class HeadlessRunner : public FrameRunner {
  public:
    HeadlessRunner(eng::Engine& engine, float frameSeconds);
    ~HeadlessRunner() override;
    HeadlessRunner(const HeadlessRunner&) = delete;
    HeadlessRunner& operator=(const HeadlessRunner&) = delete;
    float runFrame() override;

  private:
    eng::Engine& engine_;
    float frameSeconds_;
    FrameCosts costs_;
};

// Set by SIGINT / SIGTERM: the runners ask the game to quit, and the program exits
// with kExitInterrupted once the store is committed and the throwaway files are gone.
void installInterruptHandler();
bool interrupted();

}  // namespace app

#pragma once
// Frames in a window: SDL events in (keys into the engine's input, mouse and touch
// to the UI's widgets, typed text to the focused entry, game controllers
// (app/gamepad.h), arrows / Tab / Enter moving and pressing the UI focus where no race
// is being driven, window close as quit, F11 full screen, F12 screenshot), frame time
// from the clock with the
// engine's clamp, a picture out, and 60 evenly spaced presents a second when there is
// no vsync (app/frame_pacer.h).

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "app/frame_pacer.h"
#include "app/gamepad.h"
#include "app/runner.h"
#include "app/sound.h"
#include "engine/bindings.h"
#include "engine/ui.h"

union SDL_Event;

namespace eng {
class Engine;
}

namespace app {

class FrameStats;
class Window;

class WindowRunner : public FrameRunner {
  public:
    // F12 screenshots are saved into `screenshotDir`.
    WindowRunner(eng::Engine& engine, Window& window, std::filesystem::path screenshotDir);
    // Logs FrameCosts::summary() for the frames it ran.
    ~WindowRunner() override;
    WindowRunner(const WindowRunner&) = delete;
    WindowRunner& operator=(const WindowRunner&) = delete;

    float runFrame() override;
    bool canScreenshot() const override { return true; }
    // Draws the current state again (nothing advances) and saves it.
    bool screenshot(const std::filesystem::path& file, std::string* error) override;
    // Times every presented frame into `stats` (--frame-stats); none, the default,
    // costs nothing.
    void setFrameStats(FrameStats* stats) { stats_ = stats; }
    // Holds the graphics quality at `level` (--quality), whatever the game's settings
    // ask for.
    void forceQuality(int level) { forcedQuality_ = level; }
    // Why the world cannot be drawn, once one of its shaders failed to build (the run
    // then quits); empty while all is well.
    const std::string& worldFault() const { return worldFault_; }

  private:
    void pollEvents();
    // One event from SDL: window close, keys, typed text, the mouse and touches.
    void handleEvent(const SDL_Event& e);
    void handleKey(const SDL_Event& e);
    void handleMouse(const SDL_Event& e);
    enum class Pointer { Down, Up, Move };
    // Hands a pointer event (reference units) to the UI before the frame's update.
    void queuePointer(Pointer what, glm::vec2 p);
    // Arrow keys and Tab (Shift+Tab backwards) move the UI focus, on the UI queue.
    void navigateByKey(eng::Key key, bool shift);
    void saveScreenshotToDataDir();
    uint64_t now() const;
    void checkVsync(uint64_t presentTicks);
    // Once: logs the time since the process started when the menu first takes a click.
    void noteInteractive();
    // After the first frame is presented, one of the world's shaders a frame; a fault
    // quits the run.
    void buildWorld(bool all);

    eng::Engine& engine_;
    Window& window_;
    eng::ui::PointerRouter router_;
    eng::BoundKeys boundKeys_{nullptr};  // physical keys to the game's, by the bindings
    eng::ui::UiFocus focus_;             // game controller and keyboard navigation between buttons
    std::filesystem::path screenshotDir_;
    uint64_t last_ = 0;  // performance counter at the start of the previous frame
    uint64_t ticksPerSecond_ = 1;
    bool screenshotWanted_ = false;
    bool pace_ = false;  // sleep to ~60 frames per second (no working vsync)
    bool vsyncChecked_ = false;
    int probeFrames_ = 0;
    uint64_t probeTicks_ = 0;  // time spent in present over the probe frames
    Sound sound_;
    std::unique_ptr<Gamepads> gamepads_;  // after focus_, which it moves
    FrameStats* stats_ = nullptr;
    int forcedQuality_ = -1;  // below 0: the game's own setting
    FrameCosts costs_;
    FramePacer pacer_;  // when frames are presented while pace_
    bool interactiveNoted_ = false;
    bool presented_ = false;  // the first frame is on the screen
    std::string worldFault_;
};

}  // namespace app

#pragma once
// The engine: owns the current scene and the services the game's components use
// (game time, input, the log, the saved store, audio state, the quality level), and
// runs one frame at a time. Both runners, windowed and headless, drive the same loop.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "engine/audio.h"
#include "engine/input.h"
#include "engine/scene.h"
#include "engine/time.h"

namespace eng {

class Desktop;
class Log;
class SavedStore;

class Engine {
  public:
    using SceneBuilder = std::function<void(Scene&)>;
    // Why a scene cannot be loaded now (e.g. a data file it is built from is broken),
    // or empty when it can.
    using SceneCheck = std::function<std::string()>;

    Engine(Log& log, SavedStore& store);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    Log& log() const { return log_; }
    SavedStore& store() const { return store_; }
    GameTime& time() { return time_; }
    Input& input() { return input_; }
    Audio& audio() { return audio_; }

    // Graphics quality 0..4; anything outside is clamped.
    int quality() const { return quality_; }
    void setQuality(int level);

    // The desktop settings (bindings, window, UI scale) where the runner has them;
    // null otherwise. Not owned.
    Desktop* desktop() const { return desktop_; }
    void setDesktop(Desktop* d) { desktop_ = d; }
    // The UI scale, 0.75..1.5 (anything outside is clamped): the UI lays out on a
    // canvas of the reference size divided by it, drawn that much larger.
    float uiScale() const { return uiScale_; }
    void setUiScale(float scale) {
        if (!(scale == scale)) scale = 1.0f;  // NaN
        uiScale_ = scale < 0.75f ? 0.75f : (scale > 1.5f ? 1.5f : scale);
    }
    // The view the UI is drawn in, in pixels (the window's drawable; the runner sets
    // it every frame). Without one (headless) the UI lays out on the reference shape.
    void setUiView(int width, int height) {
        uiViewW_ = width;
        uiViewH_ = height;
    }
    // The canvas the UI lays out on, in reference units: the reference screen over the
    // UI scale, grown to the view's shape (eng::uiCanvasFor).
    float uiCanvasWidth() const;
    float uiCanvasHeight() const;

    // `check`, when given, is asked before every load of the scene: a scene it refuses
    // is not loaded (the current one stays), with an error line giving the reason.
    void registerScene(std::string name, SceneBuilder builder, SceneCheck check = {});
    bool hasScene(std::string_view name) const;

    // Builds and wakes a scene at once (start-up and tests); null, with an error
    // line, for a name no builder is registered for or one its check refuses.
    Scene* loadSceneNow(std::string_view name);
    // Asks for a scene change; it takes effect at the end of the frame. The first
    // request of a frame wins; later ones are logged and ignored. Once a change is
    // asked for, the leaving scene gets no more UI input.
    void loadScene(std::string_view name);
    bool sceneChangePending() const { return !pendingScene_.empty(); }
    const std::string& pendingScene() const { return pendingScene_; }
    Scene* scene() const { return scene_.get(); }

    // UI input queued by the runner or a script; applied after the keys at the start
    // of the next frame, before any per-frame callback.
    void queueUi(std::function<void()> action);

    // One whole frame of `unscaledSeconds` real time. `render` is called after the
    // late update, before the end-of-frame work (sequences waiting for the end of
    // the frame, the store commit, a scene change).
    void frame(float unscaledSeconds, const std::function<void()>& render = {});

    // Runs when a new scene has been built and woken (the renderer uploads it).
    std::function<void(Scene&)> onSceneLoaded;

    // The computer drives the player's quad too (headless races, demos, tests).
    bool autopilot = false;
    // Whether the world is drawn for anyone to see. A headless run clears it, and
    // the work that only feeds the picture (particles, the quads' dust and smoke,
    // which nothing else reads) is then left undone. Tests keep the default.
    bool picturesShown = true;

    // Where the last frame's time went, measured on the steady clock every frame:
    // `game` is the game's own work (UI input, starts, every component's fixed update,
    // update and late update, due calls and sequences), without the physics steps,
    // the render callback, the store commit and a scene switch.
    struct FrameTimes {
        int physicsSteps = 0;
        double physicsSeconds = 0.0;
        double gameSeconds = 0.0;
        double renderSeconds = 0.0;
        double commitSeconds = 0.0;
    };
    const FrameTimes& lastFrameTimes() const { return lastFrame_; }
    // Physics steps taken since the engine was made, in every scene.
    uint64_t physicsSteps() const { return physicsSteps_; }
    // How long the last scene switch took (build, wake, the runner's upload).
    double lastSceneLoadSeconds() const { return lastSceneLoadSeconds_; }

    void quit() { quitRequested_ = true; }
    bool quitRequested() const { return quitRequested_; }
    uint64_t scenesLoaded() const { return scenesLoaded_; }

  private:
    // Asks the scene's check; logs and returns true when it refuses.
    bool sceneRefused(std::string_view name);
    void switchScene();
    void timePhysics(Scene& s);

    Log& log_;
    SavedStore& store_;
    GameTime time_;
    Input input_;
    Audio audio_;
    int quality_ = 2;
    Desktop* desktop_ = nullptr;
    float uiScale_ = 1.0f;
    int uiViewW_ = 0;
    int uiViewH_ = 0;
    std::map<std::string, SceneBuilder, std::less<>> builders_;
    std::map<std::string, SceneCheck, std::less<>> checks_;
    std::unique_ptr<Scene> scene_;
    std::string pendingScene_;
    std::vector<std::function<void()>> uiQueue_;
    bool quitRequested_ = false;
    uint64_t scenesLoaded_ = 0;
    FrameTimes lastFrame_;
    std::chrono::steady_clock::duration physicsTime_{};  // the current frame's steps
    int framePhysicsSteps_ = 0;
    uint64_t physicsSteps_ = 0;
    const Scene* physicsTimed_ = nullptr;  // the scene whose physics step is timed
    double lastSceneLoadSeconds_ = 0.0;
};

}  // namespace eng

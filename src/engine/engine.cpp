/*
 * Drives the game one frame at a time and replaces the scene between frames. UI actions and scene
 * changes are recorded when asked for: the actions run near the start of the next frame, the
 * change after the frame's commit. A non-empty pendingScene_ is itself the sign that a change is
 * due, and it stops further UI actions. loadSceneNow does not wait and switches within the call.
 * Until a scene has been loaded, a frame does nothing.
 */
#include "engine/engine.h"

#include <cstdio>

#include "engine/log.h"
#include "engine/physics_world.h"
#include "engine/store.h"
#include "engine/ui.h"

namespace eng {

namespace {
using Clock = std::chrono::steady_clock;
double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}
}  // namespace

Engine::Engine(Log& log, SavedStore& store) : log_(log), store_(store) {}

Engine::~Engine() {
    // The scene goes before the commit, so that anything its components store while being
    // destroyed is still included.
    scene_.reset();
    store_.commit();
}

float Engine::uiCanvasWidth() const {
    return uiCanvasFor(uiScale_, uiViewW_, uiViewH_).x;
}

float Engine::uiCanvasHeight() const {
    return uiCanvasFor(uiScale_, uiViewW_, uiViewH_).y;
}

void Engine::setQuality(int level) {
    quality_ = level < 0 ? 0 : (level > 4 ? 4 : level);
}

void Engine::registerScene(std::string name, SceneBuilder builder, SceneCheck check) {
    // Registering a name again without a check also drops its old check. The name is moved from
    // only in the last statement, after its use as a key here.
    if (check)
        checks_[name] = std::move(check);
    else
        checks_.erase(name);
    builders_[std::move(name)] = std::move(builder);
}

bool Engine::sceneRefused(std::string_view name) {
    auto it = checks_.find(name);
    if (it == checks_.end()) return false;
    // The check runs when the load is requested and is not repeated at the switch itself.
    const std::string why = it->second();
    if (why.empty()) return false;
    log_.error("Scene \"" + escapeControl(name) + "\" cannot be loaded: " + escapeControl(why));
    return true;
}

bool Engine::hasScene(std::string_view name) const {
    return builders_.count(name) != 0;
}

Scene* Engine::loadSceneNow(std::string_view name) {
    if (!hasScene(name)) {
        log_.error("There is no scene named \"" + escapeControl(name) + "\".");
        return nullptr;
    }
    if (sceneRefused(name)) return nullptr;
    pendingScene_ = std::string(name);
    switchScene();
    return scene_.get();
}

void Engine::loadScene(std::string_view name) {
    if (!hasScene(name)) {
        log_.error("There is no scene named \"" + escapeControl(name) + "\".");
        return;
    }
    if (!pendingScene_.empty()) {
        log_.info("Scene \"" + std::string(name) + "\" not loaded: \"" + pendingScene_ +
                  "\" was asked for first in this frame.");
        return;
    }
    if (sceneRefused(name)) return;
    pendingScene_ = std::string(name);
}

void Engine::queueUi(std::function<void()> action) {
    uiQueue_.push_back(std::move(action));
}

void Engine::switchScene() {
    const Clock::time_point start = Clock::now();
    // A new scene may be allocated at the old one's address and would then pass for already timed,
    // leaving its physics step unwrapped.
    physicsTimed_ = nullptr;
    // The request is taken and cleared before anything is built, so a loadScene made while the new
    // scene is built or woken stands as a fresh request, carried out at the end of the next frame.
    std::string name = std::move(pendingScene_);
    pendingScene_.clear();
    store_.commit();
    scene_.reset();  // the old scene, with everything pending in it, is gone first
    // Queued actions may refer to objects of the scene just destroyed.
    uiQueue_.clear();
    time_.resetForScene();
    scene_ = std::make_unique<Scene>(*this, name);
    // The lookup cannot miss: both ways of setting pendingScene_ check hasScene first, and
    // builders are never removed.
    builders_.find(name)->second(*scene_);
    scene_->wake();
    // The load is done once the static meshes' trees, built alongside, are.
    if (PhysicsWorld* w = PhysicsWorld::find(*scene_)) w->finishMeshTrees();
    // A race saves a few keys for the first time as it goes (a checkpoint's first
    // split, the first skid): their room is made here, not in the middle of a frame.
    store_.keepRoomForNewKeys(16);
    ++scenesLoaded_;
    if (onSceneLoaded) onSceneLoaded(*scene_);
    lastSceneLoadSeconds_ = seconds(Clock::now() - start);
    char ms[32];
    std::snprintf(ms, sizeof ms, "%.1f", lastSceneLoadSeconds_ * 1e3);
    log_.info("Scene " + name + " loaded in " + ms + " ms");
}

void Engine::timePhysics(Scene& s) {
    // The world hands the scene its step when it is first made; the engine wraps it
    // once per scene to time and count the steps apart from the components' work.
    physicsTimed_ = &s;
    s.physicsStep = [this, step = std::move(s.physicsStep)](float dt) {
        const Clock::time_point t0 = Clock::now();
        step(dt);
        physicsTime_ += Clock::now() - t0;
        ++framePhysicsSteps_;
        ++physicsSteps_;
    };
}

void Engine::frame(float unscaledSeconds, const std::function<void()>& render) {
    if (!scene_) return;
    Scene& s = *scene_;
    const Clock::time_point frameStart = Clock::now();
    physicsTime_ = {};
    framePhysicsSteps_ = 0;
    const int steps = time_.beginFrame(unscaledSeconds);
    input_.beginFrame();
    std::vector<std::function<void()>> ui;
    // Swapping the queue out lets an action queue another one without disturbing this loop; the
    // new one waits for the next frame.
    ui.swap(uiQueue_);
    for (auto& action : ui) {
        if (sceneChangePending()) break;  // the leaving scene takes no more input
        s.guard(nullptr, "UI input", action);
    }
    s.runStarts();
    for (int i = 0; i < steps; ++i) {
        // Tested before each step, because the physics step may first appear during this frame's
        // starts or an earlier fixed step.
        if (s.physicsStep && physicsTimed_ != &s) timePhysics(s);
        time_.beginFixedStep();
        s.runStarts();
        s.fixedUpdate();
        time_.endFixedStep();
    }
    // Components added during the fixed steps get their start before their first update.
    s.runStarts();
    s.update();
    s.runDue();
    s.lateUpdate();
    const Clock::time_point renderStart = Clock::now();
    if (render) render();
    const Clock::time_point renderEnd = Clock::now();
    s.endOfFrame();
    const Clock::time_point commitStart = Clock::now();
    store_.commit();
    const Clock::time_point commitEnd = Clock::now();
    lastFrame_.physicsSteps = framePhysicsSteps_;
    lastFrame_.physicsSeconds = seconds(physicsTime_);
    lastFrame_.renderSeconds = seconds(renderEnd - renderStart);
    lastFrame_.commitSeconds = seconds(commitEnd - commitStart);
    // Time before rendering plus the end-of-frame work, less the physics inside it: 6 ms before, 1
    // ms after and 2 ms of physics give 5 ms.
    lastFrame_.gameSeconds =
        seconds((renderStart - frameStart) + (commitStart - renderEnd) - physicsTime_);
    // This destroys the scene that s refers to, so it must stay last and nothing may use s
    // afterwards.
    if (!pendingScene_.empty()) switchScene();
}

}  // namespace eng

#include "engine/engine.h"

#include "engine/log.h"
#include "engine/store.h"

namespace eng {

Engine::Engine(Log& log, SavedStore& store) : log_(log), store_(store) {}

Engine::~Engine() {
    scene_.reset();
    store_.commit();
}

void Engine::setQuality(int level) {
    quality_ = level < 0 ? 0 : (level > 4 ? 4 : level);
}

void Engine::registerScene(std::string name, SceneBuilder builder) {
    builders_[std::move(name)] = std::move(builder);
}

bool Engine::hasScene(std::string_view name) const {
    return builders_.count(name) != 0;
}

Scene* Engine::loadSceneNow(std::string_view name) {
    if (!hasScene(name)) {
        log_.error("There is no scene named \"" + escapeControl(name) + "\".");
        return nullptr;
    }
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
    pendingScene_ = std::string(name);
}

void Engine::queueUi(std::function<void()> action) {
    uiQueue_.push_back(std::move(action));
}

void Engine::switchScene() {
    std::string name = std::move(pendingScene_);
    pendingScene_.clear();
    store_.commit();
    scene_.reset();  // the old scene, with everything pending in it, is gone first
    uiQueue_.clear();
    time_.resetForScene();
    scene_ = std::make_unique<Scene>(*this, name);
    builders_.find(name)->second(*scene_);
    scene_->wake();
    ++scenesLoaded_;
    if (onSceneLoaded) onSceneLoaded(*scene_);
}

void Engine::frame(float unscaledSeconds, const std::function<void()>& render) {
    if (!scene_) return;
    Scene& s = *scene_;
    const int steps = time_.beginFrame(unscaledSeconds);
    input_.beginFrame();
    std::vector<std::function<void()>> ui;
    ui.swap(uiQueue_);
    for (auto& action : ui) {
        if (sceneChangePending()) break;  // the leaving scene takes no more input
        s.guard(nullptr, "UI input", action);
    }
    s.runStarts();
    for (int i = 0; i < steps; ++i) {
        time_.beginFixedStep();
        s.runStarts();
        s.fixedUpdate();
        time_.endFixedStep();
    }
    s.runStarts();
    s.update();
    s.runDue();
    s.lateUpdate();
    if (render) render();
    s.endOfFrame();
    store_.commit();
    if (!pendingScene_.empty()) switchScene();
}

}  // namespace eng

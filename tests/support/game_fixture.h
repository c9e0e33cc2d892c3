/*
 * Gives each test its own engine, wired in SetUp in a fixed order: log sink, store, engine, then
 * the game's scenes. Tests load a scene, step it frame by frame and look objects up by path. Those
 * lookups read the engine's current scene, so references they return belong to that scene.
 */
#pragma once
// A real engine with the game's scenes on an in-memory store, for behaviour and
// scene tests.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "content/scenes.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/store.h"

namespace testing_support {

class GameFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        log.addSink(logged);
        store = eng::SavedStore::inMemory(log);
        engine = std::make_unique<eng::Engine>(log, *store);
        content::registerScenes(*engine);
    }

    eng::Scene& load(const std::string& scene) {
        eng::Scene* s = engine->loadSceneNow(scene);
        if (!s) throw std::runtime_error("no scene " + scene);
        return *s;
    }

    // Runs frames of `dt` real seconds until `seconds` of real time have passed.
    void run(double seconds, float dt = 1.0f / 60.0f) {
        // The small slack stops rounding in `t` from adding a frame: 0.5 seconds at 0.25 runs
        // exactly two.
        for (double t = 0.0; t + 1e-9 < seconds; t += dt) engine->frame(dt);
    }
    void frames(int n, float dt = 1.0f / 60.0f) {
        for (int i = 0; i < n; ++i) engine->frame(dt);
    }

    eng::GameObject& object(const std::string& path) {
        int matches = 0;
        eng::GameObject* o = engine->scene()->find(path, &matches);
        if (!o) throw std::runtime_error("no object " + path);
        if (matches > 1) throw std::runtime_error("ambiguous object " + path);
        return *o;
    }
    template <class T>
    T& component(const std::string& path) {
        T* c = object(path).get<T>();
        if (!c) throw std::runtime_error("no such component on " + path);
        return *c;
    }

    // Members are destroyed in reverse order, so the engine goes before the store and log it was
    // built on.
    eng::Log log;
    std::shared_ptr<eng::MemoryLogSink> logged = std::make_shared<eng::MemoryLogSink>();
    std::unique_ptr<eng::SavedStore> store;
    std::unique_ptr<eng::Engine> engine;
};

}  // namespace testing_support

#pragma once
// A real engine on an in-memory store, with every log line kept, for tests that build
// their own small scenes.

#include <functional>
#include <memory>
#include <stdexcept>
#include <string_view>

#include "engine/engine.h"
#include "engine/log.h"
#include "engine/store.h"

namespace testing_support {

struct EngineRig {
    eng::Log log;
    std::shared_ptr<eng::MemoryLogSink> sink = std::make_shared<eng::MemoryLogSink>();
    std::unique_ptr<eng::SavedStore> store;
    std::unique_ptr<eng::Engine> engine;

    EngineRig() {
        log.addSink(sink);
        store = eng::SavedStore::inMemory(log);
        engine = std::make_unique<eng::Engine>(log, *store);
    }

    // Registers `build` as the scene "Test" and loads it at once.
    eng::Scene& load(const std::function<void(eng::Scene&)>& build) {
        engine->registerScene("Test", build);
        eng::Scene* s = engine->loadSceneNow("Test");
        if (!s) throw std::runtime_error("scene did not load");
        return *s;
    }

    // Lines of `level` containing `text`.
    std::size_t lines(eng::LogLevel level, std::string_view text) const {
        std::size_t n = 0;
        for (const auto& l : sink->lines())
            if (l.level == level && l.text.find(text) != std::string::npos) ++n;
        return n;
    }
    std::size_t errors(std::string_view text = "") const {
        return lines(eng::LogLevel::Error, text);
    }
};

}  // namespace testing_support

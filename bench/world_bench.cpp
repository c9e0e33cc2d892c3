// What the world costs: the time to build the "Race" scene for a level (every
// environment, the four track directions with their layouts, the racers and the HUD,
// then the level's set-up) and the heap that scene holds while it is loaded.
//
//   cmake --build --preset release --target mud_bench
//   ./build/release/bench/mud_bench --benchmark_filter=RaceScene

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>
#include <memory>

#include "content/scenes.h"
#include "content/track/circuit_file.h"
#include "content/track/track_builder.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/store.h"

namespace {

double heapMegabytes() {
    return static_cast<double>(mallinfo2().uordblks) / (1024.0 * 1024.0);
}

struct World {
    World() {
        store = eng::SavedStore::inMemory(log);
        engine = std::make_unique<eng::Engine>(log, *store);
        content::registerScenes(*engine);
        store->setInt("gameplaystart", 1);
    }
    eng::Log log;
    std::unique_ptr<eng::SavedStore> store;
    std::unique_ptr<eng::Engine> engine;
};

// Loads "Race" for level state.range(0) again and again (from the small "Ending"
// scene each time); the scene's heap is "heap MB" (the live heap with the race loaded
// less the live heap with the end scene loaded). The circuits' shared geometry,
// built on the game's first race only, is measured by BM_CircuitGeometry.
void BM_RaceSceneBuild(benchmark::State& state) {
    World w;
    w.store->setInt("LevelNumber", static_cast<int>(state.range(0)));
    w.engine->loadSceneNow("Ending");
    const double baseline = heapMegabytes();
    const auto t0 = std::chrono::steady_clock::now();
    w.engine->loadSceneNow("Race");
    const double firstMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    const double withRace = heapMegabytes();
    w.engine->loadSceneNow("Ending");
    const double geometry = heapMegabytes() - baseline;
    double sceneHeap = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        w.engine->loadSceneNow("Ending");
        const double before = heapMegabytes();
        state.ResumeTiming();
        benchmark::DoNotOptimize(w.engine->loadSceneNow("Race"));
        state.PauseTiming();
        sceneHeap = heapMegabytes() - before;
        state.ResumeTiming();
    }
    state.counters["first ms"] = firstMs;
    state.counters["heap MB"] = sceneHeap;
    state.counters["shared MB"] = geometry;  // the circuits' geometry, kept after unload
    state.counters["first heap MB"] = withRace - baseline;
}
BENCHMARK(BM_RaceSceneBuild)->Arg(1)->Arg(4)->Arg(9)->Arg(17)->Unit(benchmark::kMillisecond);

// Building both circuits' geometry from their files (the one-off cost of the first
// race of a run) and the heap the two hold ("heap MB").
void BM_CircuitGeometry(benchmark::State& state) {
    double heap = 0.0;
    for (auto _ : state) {
        const double before = heapMegabytes();
        auto modern = content::track::loadCircuitFile(content::track::shippedCircuitFile("modern"));
        auto green = content::track::loadCircuitFile(content::track::shippedCircuitFile("green"));
        heap = heapMegabytes() - before;
        benchmark::DoNotOptimize(modern.geometry);
        benchmark::DoNotOptimize(green.geometry);
    }
    state.counters["heap MB"] = heap;
}
BENCHMARK(BM_CircuitGeometry)->Unit(benchmark::kMillisecond);

}  // namespace

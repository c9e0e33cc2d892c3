// How fast a race simulates: physics steps of a five-quad race on the test circuit,
// and whole headless races in game seconds per wall second.
//
//   cmake --build --preset release --target mud_bench && ./build/release/bench/mud_bench

#include <benchmark/benchmark.h>

#include <memory>

#include "content/scenes.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/physics_world.h"
#include "engine/store.h"

namespace {

struct Game {
    Game() {
        store = eng::SavedStore::inMemory(log);
        engine = std::make_unique<eng::Engine>(log, *store);
        content::registerScenes(*engine);
        store->setInt("gameplaystart", 1);
        engine->autopilot = true;
    }
    eng::Scene& race(int level) {
        store->setInt("LevelNumber", level);
        return *engine->loadSceneNow("Race");
    }
    eng::Log log;
    std::unique_ptr<eng::SavedStore> store;
    std::unique_ptr<eng::Engine> engine;
};

// One physics step of the world alone (five raycast quads, the circuit, triggers),
// mid-race with everyone driving.
void BM_PhysicsStep(benchmark::State& state) {
    Game game;
    eng::Scene& scene = game.race(1);
    for (int i = 0; i < 60 * 20; ++i) game.engine->frame(1.0f / 60.0f);
    eng::PhysicsWorld& world = eng::PhysicsWorld::of(scene);
    for (auto _ : state) world.step(eng::GameTime::kFixedStep);
    state.SetItemsProcessed(state.iterations());
    state.counters["steps/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PhysicsStep)->Unit(benchmark::kMicrosecond);

// One whole engine frame of 0.02 s (one physics step, every component), mid-race.
void BM_RaceFrame(benchmark::State& state) {
    Game game;
    game.race(1);
    for (int i = 0; i < 60 * 20; ++i) game.engine->frame(1.0f / 60.0f);
    for (auto _ : state) game.engine->frame(eng::GameTime::kFixedStep);
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RaceFrame)->Unit(benchmark::kMicrosecond);

// A whole Time Trial (90 s on the clock, then the end scene) at 60 frames a second.
void BM_WholeRace(benchmark::State& state) {
    double gameSeconds = 0.0;
    for (auto _ : state) {
        Game game;
        game.race(9);
        double t = 0.0;
        while (game.engine->scene()->name() == "Race" && t < 600.0) {
            game.engine->frame(1.0f / 60.0f);
            t += 1.0 / 60.0;
        }
        gameSeconds += t;
    }
    state.counters["game s per wall s"] =
        benchmark::Counter(gameSeconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WholeRace)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();

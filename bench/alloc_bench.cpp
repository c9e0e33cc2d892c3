// Heap allocations per frame in a race's steady state: every operator new in this
// benchmark binary is counted, and a real five-racer race (level 2, everyone on
// autopilot) runs headless through the real engine. After the start counter and the
// first seconds of racing, the frames are counted one by one.
//
//   ./build/release/bench/mud_bench --benchmark_filter=RaceAllocations

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>

#include "content/scenes.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/store.h"

namespace {
std::atomic<unsigned long long> gAllocations{0};

void* counted(std::size_t size) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

void* countedAligned(std::size_t size, std::align_val_t align) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    const auto a = static_cast<std::size_t>(align);
    const std::size_t rounded = (size + a - 1) / a * a;
    if (void* p = std::aligned_alloc(a, rounded == 0 ? a : rounded)) return p;
    throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t size) {
    return counted(size);
}
void* operator new[](std::size_t size) {
    return counted(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new(std::size_t size, std::align_val_t align) {
    return countedAligned(size, align);
}
void* operator new[](std::size_t size, std::align_val_t align) {
    return countedAligned(size, align);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}

namespace {

// Frames of 1/60 s: one physics step on most of them, none on some, as in the window.
void BM_RaceAllocations(benchmark::State& state) {
    eng::Log log;
    std::unique_ptr<eng::SavedStore> store = eng::SavedStore::inMemory(log);
    eng::Engine engine(log, *store);
    content::registerScenes(engine);
    store->setInt("gameplaystart", 1);
    store->setInt("LevelNumber", 2);
    engine.autopilot = true;
    engine.loadSceneNow("Race");
    // The start counter and the first seconds of racing.
    for (int i = 0; i < 60 * 8; ++i) engine.frame(1.0f / 60.0f);
    if (engine.scene()->name() != "Race") {
        state.SkipWithError("the race ended during the warm-up");
        return;
    }
    const unsigned long long before = gAllocations.load(std::memory_order_relaxed);
    for (auto _ : state) engine.frame(1.0f / 60.0f);
    const unsigned long long counted = gAllocations.load(std::memory_order_relaxed) - before;
    if (engine.scene()->name() != "Race") state.SkipWithError("the race ended while counting");
    state.counters["allocs/frame"] =
        static_cast<double>(counted) / static_cast<double>(state.iterations());
    state.counters["allocs"] = static_cast<double>(counted);
}
BENCHMARK(BM_RaceAllocations)->Iterations(1200)->Unit(benchmark::kMicrosecond);

}  // namespace

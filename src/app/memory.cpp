#include "app/memory.h"

#include <malloc.h>
#include <sys/mman.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "engine/engine.h"

namespace app {

void tuneMalloc() {
    mallopt(M_ARENA_MAX, 2);
}

bool isDriverCode(std::string_view line) {
    // "start-end perms offset dev inode   path"
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos || line.size() < space + 5) return false;
    // Only code: executable, not writable, private. Such pages are never changed in
    // the process, so dropping them loses nothing.
    if (line.substr(space + 1, 4) != "r-xp") return false;
    const std::size_t slash = line.find('/');
    if (slash == std::string_view::npos) return false;
    const std::string_view path = line.substr(slash);
    const std::size_t base = path.rfind('/');
    const std::string_view file = path.substr(base + 1);
    return file.rfind("libLLVM", 0) == 0 || path.find("/dri/") != std::string_view::npos;
}

std::size_t releaseStartupMemory() {
    std::size_t released = 0;
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (!isDriverCode(line)) continue;
        unsigned long start = 0, end = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx", &start, &end) != 2 || end <= start) continue;
        // NOLINTNEXTLINE(performance-no-int-to-ptr): an address read from the maps
        if (madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED) == 0)
            released += end - start;
    }
    malloc_trim(0);
    return released;
}

MemoryKeepingRunner::MemoryKeepingRunner(std::unique_ptr<FrameRunner> inner,
                                         const eng::Engine& engine)
    : inner_(std::move(inner)), engine_(engine) {
    setAdsCloseThemselves(inner_->adsCloseThemselves());
}

float MemoryKeepingRunner::runFrame() {
    const float seconds = inner_->runFrame();
    if (engine_.scene() != scene_) {
        scene_ = engine_.scene();
        sceneFrames_ = 0;
        sceneSeconds_ = 0.0;
        releases_ = 0;
    }
    ++sceneFrames_;
    sceneSeconds_ += seconds;
    // After the first frames (most of the scene's variants), a second in, and then
    // every five seconds: a new view or effect builds a variant now and then, which
    // runs through the code generator again.
    constexpr int kFrames = 3;
    const double next = releases_ == 1 ? 1.0 : 5.0 * (releases_ - 1);
    const bool due = releases_ == 0 ? sceneFrames_ >= kFrames : sceneSeconds_ >= next;
    if (due) {
        ++releases_;
        releaseStartupMemory();
    }
    return seconds;
}

}  // namespace app


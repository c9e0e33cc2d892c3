#pragma once
// Keeping the windowed game's resident memory small.
//
// Most of a window's memory at start-up is not the game's own: the software GL
// driver maps a large code generator (LLVM) and, when the context is made, runs
// through tens of megabytes of it once, setting itself up. Those pages are clean
// copies of the library file; the system can drop them from the process and read
// them back from its file cache when they run again. Dropping them after start-up
// and after a scene's shaders are built keeps only the code the frames use resident.

#include <cstddef>
#include <memory>
#include <string_view>

#include "app/runner.h"

namespace app {

// A few malloc arenas for the whole process (glibc otherwise makes one per thread
// that allocates, up to eight per core, each keeping its free pages). Call before
// any thread starts.
void tuneMalloc();

// One line of /proc/self/maps: whether it is a read-only executable mapping of a
// file the release below applies to (the GL driver's code and its code generator).
bool isDriverCode(std::string_view mapsLine);

// Drops the resident pages of the driver's code mappings (they fault back in from
// the file cache when used) and hands the heap's free pages back to the system.
// Returns the bytes of mapping released (their size, resident or not).
std::size_t releaseStartupMemory();

// Runs the window's frames through `inner` and, after each scene's first three
// frames (when the shader variants its frames need are built), a second into it and
// then every five seconds, drops the driver's code pages with releaseStartupMemory().
class MemoryKeepingRunner : public FrameRunner {
  public:
    MemoryKeepingRunner(std::unique_ptr<FrameRunner> inner, const eng::Engine& engine);
    float runFrame() override;
    bool canScreenshot() const override { return inner_->canScreenshot(); }
    bool screenshot(const std::filesystem::path& file, std::string* error) override {
        return inner_->screenshot(file, error);
    }

  private:
    std::unique_ptr<FrameRunner> inner_;
    const eng::Engine& engine_;
    const void* scene_ = nullptr;
    int sceneFrames_ = 0;
    double sceneSeconds_ = 0.0;
    int releases_ = 0;
};

}  // namespace app

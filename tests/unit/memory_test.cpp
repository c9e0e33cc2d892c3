/*
 * Checks how the process gives back the memory held by the GL driver's code pages. One test feeds
 * single mapping lines to the rule that picks what may go. The others map a file that passes for a
 * driver, read its pages in, have them dropped, and look at the mapping's resident size in
 * /proc/self/smaps. The order matters: pages must be touched before a drop, or a resident size of
 * zero proves nothing, and contents are compared last because reading brings the pages back.
 */
#include "app/memory.h"

#include "engine/engine.h"
#include "engine/log.h"
#include "engine/store.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

TEST(StartupMemory, ReleasesOnlyTheDriversCodeMappings) {
    struct Case {
        const char* line;
        bool driverCode;
    };
    // To be picked, a line needs execute without write permission, a file behind it and a driver's
    // path. The /opt row shows that libLLVM must begin the file name, not just occur in it.
    const Case cases[] = {
        {"7fa728e00000-7fa72f57c000 r-xp 00000000 fe:00 332525   "
         "/usr/lib/x86_64-linux-gnu/libLLVM-15.so.1",
         true},
        {"7fa728e00000-7fa72f57c000 r-xp 00000000 fe:00 1   /usr/lib/x86_64-linux-gnu/dri/swrast_dri.so",
         true},
        // Relocated data and writable data of the same files hold the process's own
        // changes: never dropped.
        {"7fa72f57d000-7fa72fd9b000 r--p 0677c000 fe:00 332525   "
         "/usr/lib/x86_64-linux-gnu/libLLVM-15.so.1",
         false},
        {"7fa72fd9b000-7fa72fde1000 rw-p 06f9a000 fe:00 332525   "
         "/usr/lib/x86_64-linux-gnu/libLLVM-15.so.1",
         false},
        {"7fa72fd9b000-7fa72fde1000 rwxp 00000000 00:00 0   /usr/lib/x86_64-linux-gnu/dri/x.so", false},
        {"55d0c0000000-55d0c0100000 r-xp 00000000 fe:00 9   /work/build/release/mudline", false},
        {"7f0000000000-7f0000100000 r-xp 00000000 fe:00 9   /usr/lib/x86_64-linux-gnu/libc.so.6",
         false},
        {"7f0000000000-7f0000100000 r-xp 00000000 00:00 0 ", false},  // the JIT's own code
        {"7f0000000000-7f0000100000 r-xp 00000000 fe:00 9   /opt/notlibLLVM.so", false},
        {"", false},
        {"garbage", false},
    };
    for (const Case& c : cases) EXPECT_EQ(app::isDriverCode(c.line), c.driverCode) << c.line;
}

// Resident kilobytes of the mapping that starts at `address`, from smaps.
long residentKb(const void* address) {
    // Sixteen hex digits, the dash and the terminator take 18 characters. The dash makes the match
    // cover the whole start address, so a longer address with the same leading digits is not taken
    // for it.
    char start[32];
    std::snprintf(start, sizeof start, "%lx-", reinterpret_cast<unsigned long>(address));
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool in = false;
    while (std::getline(smaps, line)) {
        // The first Rss line after the mapping's header is its own, as smaps lists each mapping's
        // fields below its header.
        if (line.rfind(start, 0) == 0) in = true;
        else if (in && line.rfind("Rss:", 0) == 0) return std::stol(line.substr(4));
    }
    // Not found is -1, apart from 0 for mapped but not resident, so a mapping that went away
    // altogether fails the checks for 0.
    return -1;
}

// A file under a "dri" folder mapped as code, as the GL driver's is.
struct FakeDriverCode {
    // The process id keeps test programs running at the same time out of each other's folders.
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("mud-memory-" + std::to_string(getpid())) / "dri";
    std::vector<unsigned char> bytes = std::vector<unsigned char>(64 * 1024);
    void* map = MAP_FAILED;

    FakeDriverCode() {
        std::filesystem::create_directories(dir);
        const std::filesystem::path file = dir / "fake_dri.so";
        // The first byte of each 4096-byte page comes out as 3, since 4096 * 7 is a multiple of
        // 256. The 16 pages therefore sum to 48 in touch(), and a page that came back zeroed would
        // show.
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<unsigned char>(i * 7 + 3);
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before it is opened for mapping.
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        const int fd = open(file.c_str(), O_RDONLY);
        if (fd < 0) return;
        // Execute permission makes the mapping look like code. A folder mounted noexec refuses it,
        // map stays MAP_FAILED and the tests skip.
        map = mmap(nullptr, bytes.size(), PROT_READ | PROT_EXEC, MAP_PRIVATE, fd, 0);
        // The mapping keeps the file open by itself, so the descriptor is not needed any longer.
        close(fd);
    }
    ~FakeDriverCode() {
        if (map != MAP_FAILED) munmap(map, bytes.size());
        // The parent is the folder named after the process, so nothing of it stays behind.
        std::filesystem::remove_all(dir.parent_path());
    }
    // Reads every page, making them resident; returns their sum.
    unsigned touch() const {
        const auto* p = static_cast<const unsigned char*>(map);
        unsigned sum = 0;
        for (std::size_t i = 0; i < bytes.size(); i += 4096) sum += p[i];
        return sum;
    }
    // Reads the whole mapping and so makes it resident again: call it only after residentKb has
    // been checked.
    bool same() const {
        const auto* p = static_cast<const unsigned char*>(map);
        return std::vector<unsigned char>(p, p + bytes.size()) == bytes;
    }
};

TEST(StartupMemory, DroppedCodePagesReadBackUnchanged) {
    FakeDriverCode code;
    if (code.map == MAP_FAILED) GTEST_SKIP() << "the temporary folder allows no code mappings";
    EXPECT_GT(code.touch(), 0u);
    EXPECT_GT(residentKb(code.map), 0);

    // At least, not exactly, the fake's 64 KiB: real driver libraries loaded in the process may
    // add to the total.
    EXPECT_GE(app::releaseStartupMemory(), code.bytes.size());
    EXPECT_EQ(residentKb(code.map), 0);
    EXPECT_TRUE(code.same());
}

// Frames of a fixed length; remembers what was asked of it.
class CountingRunner : public app::FrameRunner {
  public:
    // The counter lives in the test, because the runner itself is moved into the one that wraps
    // it. The ads setting is made here so the test can see it carried over.
    explicit CountingRunner(int* frames) : frames_(frames) { setAdsCloseThemselves(false); }
    float runFrame() override {
        ++*frames_;
        return 1.0f / 60.0f;
    }
    bool canScreenshot() const override { return true; }
    bool screenshot(const std::filesystem::path& file, std::string* error) override {
        *error = "asked for " + file.string();
        return false;
    }

  private:
    int* frames_;
};

TEST(StartupMemory, TheWindowsRunnerDropsDriverCodeEarlyInEachScene) {
    FakeDriverCode code;
    if (code.map == MAP_FAILED) GTEST_SKIP() << "the temporary folder allows no code mappings";
    eng::Log log;
    std::unique_ptr<eng::SavedStore> store = eng::SavedStore::inMemory(log);
    eng::Engine engine(log, *store);
    engine.registerScene("A", [](eng::Scene&) {});
    engine.registerScene("B", [](eng::Scene&) {});
    ASSERT_TRUE(engine.loadSceneNow("A"));

    int frames = 0;
    app::MemoryKeepingRunner runner(std::make_unique<CountingRunner>(&frames), engine);
    EXPECT_FALSE(runner.adsCloseThemselves());
    EXPECT_TRUE(runner.canScreenshot());
    std::string why;
    EXPECT_FALSE(runner.screenshot("shot.png", &why));
    EXPECT_EQ(why, "asked for shot.png");

    // Frame by frame: whether the pages touched before it are gone after it.
    auto droppedBy = [&](int frame) {
        // Touching first fills the pages again after an earlier drop, so each frame is judged by
        // itself.
        code.touch();
        EXPECT_FLOAT_EQ(runner.runFrame(), 1.0f / 60.0f);
        EXPECT_EQ(frames, frame);
        return residentKb(code.map) == 0;
    };
    int frame = 0;
    for (; frame < 2;) EXPECT_FALSE(droppedBy(++frame)) << frame;
    EXPECT_TRUE(droppedBy(++frame));  // the scene's first frames are drawn
    // At 60 frames a second, frame 60 is one second and frame 300 five; the frames between must
    // leave the pages alone.
    for (; frame < 59;) EXPECT_FALSE(droppedBy(++frame)) << frame;
    EXPECT_TRUE(droppedBy(++frame));  // a second in
    for (; frame < 299;) EXPECT_FALSE(droppedBy(++frame)) << frame;
    EXPECT_TRUE(droppedBy(++frame));  // five seconds in
    for (; frame < 400;) EXPECT_FALSE(droppedBy(++frame)) << frame;

    ASSERT_TRUE(engine.loadSceneNow("B"));
    // Scene B starts after frame 400, so its first drop is due at frame 403: the count starts
    // again with each scene loaded.
    const int sceneStart = frame;
    for (; frame < sceneStart + 2;) EXPECT_FALSE(droppedBy(++frame)) << frame;
    EXPECT_TRUE(droppedBy(++frame));  // the new scene's first frames
    EXPECT_TRUE(code.same());
}

}  // namespace

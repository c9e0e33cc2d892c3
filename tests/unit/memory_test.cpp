#include "app/memory.h"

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
    char start[32];
    std::snprintf(start, sizeof start, "%lx-", reinterpret_cast<unsigned long>(address));
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool in = false;
    while (std::getline(smaps, line)) {
        if (line.rfind(start, 0) == 0) in = true;
        else if (in && line.rfind("Rss:", 0) == 0) return std::stol(line.substr(4));
    }
    return -1;
}

TEST(StartupMemory, DroppedCodePagesReadBackUnchanged) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("mud-memory-" + std::to_string(getpid())) / "dri";
    std::filesystem::create_directories(dir);
    const std::filesystem::path file = dir / "fake_dri.so";
    std::vector<unsigned char> bytes(64 * 1024);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 7 + 3);
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));

    const int fd = open(file.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    void* map = mmap(nullptr, bytes.size(), PROT_READ | PROT_EXEC, MAP_PRIVATE, fd, 0);
    close(fd);
    if (map == MAP_FAILED) {
        std::filesystem::remove_all(dir.parent_path());
        GTEST_SKIP() << "the temporary folder does not allow executable mappings";
    }
    const auto* p = static_cast<const unsigned char*>(map);
    unsigned sum = 0;
    for (std::size_t i = 0; i < bytes.size(); i += 4096) sum += p[i];
    EXPECT_GT(sum, 0u);
    EXPECT_GT(residentKb(map), 0);

    EXPECT_GE(app::releaseStartupMemory(), bytes.size());
    EXPECT_EQ(residentKb(map), 0);
    EXPECT_EQ(std::vector<unsigned char>(p, p + bytes.size()), bytes);

    munmap(map, bytes.size());
    std::filesystem::remove_all(dir.parent_path());
}

}  // namespace

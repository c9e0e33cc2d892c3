#include "app/sound.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "engine/audio.h"
#include "engine/log.h"

namespace {

// The threads of this process, as the system counts them.
int threadCount() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "Threads:") {
            int n = 0;
            status >> n;
            return n;
        }
        status.ignore(1 << 12, '\n');
    }
    return -1;
}

// A joined thread can still be counted for a moment while the system reaps it.
int threadCountSettled(int expected) {
    int n = threadCount();
    for (int i = 0; i < 200 && n != expected; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        n = threadCount();
    }
    return n;
}

// A run that ends just as the sound starts (the synthesis worker making its clips, the
// mixer's thread playing) leaves no thread of its own behind once the sound is gone.
TEST(Sound, EndingAsTheClipsAreMadeLeavesNoThreadBehind) {
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    const int before = threadCount();
    ASSERT_GT(before, 0);
    for (int run = 0; run < 3; ++run) {
        eng::Log log;
        eng::Audio audio;
        {
            app::Sound sound(log);
            // The sixth update starts the synthesis and opens the device.
            for (int i = 0; i < 6; ++i) sound.update(nullptr, audio);
            ASSERT_TRUE(sound.open());
            EXPECT_GT(threadCount(), before);  // at least the mixer's
            // The device's thread mixes buffer after buffer, even on the dummy driver.
            for (int i = 0; i < 300 && sound.cost().buffers < 2; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            EXPECT_GE(sound.cost().buffers, 2u);
        }
        EXPECT_EQ(threadCountSettled(before), before) << "run " << run;
    }
    ::unsetenv("SDL_AUDIODRIVER");
}

}  // namespace

/*
 * Checks a queue of build steps that runs one step per call, or all at once, in the order they
 * were added. The steps write their names into a list owned by the test, which shows what ran and
 * how often. A failing step leaves its message in the caller's string and stops the queue for
 * good.
 */
#include "engine/render/build_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using eng::render::BuildQueue;

// A queue of named steps that note when they run; `failing` fails with its name.
BuildQueue queueOf(std::vector<std::string>& ran, const std::vector<std::string>& names,
                   const std::string& failing = "") {
    BuildQueue q;
    // The name is copied into the step because the steps run after this loop has ended. `ran` is
    // held by reference and must outlive the queue.
    for (const std::string& n : names)
        q.add([&ran, n, failing](std::string* why) {
            ran.push_back(n);
            if (n != failing) return true;
            *why = "the " + n + " shader does not compile";
            return false;
        });
    return q;
}

TEST(BuildQueue, OneStepPerCallInOrderThenDone) {
    std::vector<std::string> ran;
    BuildQueue q = queueOf(ran, {"sky", "lit", "depth"});
    EXPECT_FALSE(q.done());
    EXPECT_EQ(q.pending(), 3u);
    std::string why;
    ASSERT_TRUE(q.runNext(&why));
    EXPECT_EQ(ran, std::vector<std::string>({"sky"}));
    EXPECT_FALSE(q.done());
    ASSERT_TRUE(q.runNext(&why));
    ASSERT_TRUE(q.runNext(&why));
    EXPECT_EQ(ran, std::vector<std::string>({"sky", "lit", "depth"}));
    EXPECT_TRUE(q.done());
    // Nothing is left to run: further calls succeed and run nothing again.
    EXPECT_TRUE(q.runNext(&why));
    EXPECT_TRUE(q.runAll(&why));
    EXPECT_EQ(ran.size(), 3u);
    EXPECT_TRUE(why.empty());
}

TEST(BuildQueue, EmptyQueueIsDone) {
    BuildQueue q;
    EXPECT_TRUE(q.done());
    // With nothing to run there is no message to write, so a null pointer is accepted here.
    EXPECT_TRUE(q.runNext(nullptr));
}

TEST(BuildQueue, AFailureStopsTheQueueAndKeepsItsMessage) {
    for (const bool all : {false, true}) {
        SCOPED_TRACE(all ? "runAll" : "runNext");
        std::vector<std::string> ran;
        BuildQueue q = queueOf(ran, {"sky", "lit", "depth"}, "lit");
        std::string why;
        if (all) {
            EXPECT_FALSE(q.runAll(&why));
        } else {
            // "sky" succeeds first, so the failure comes on the second call, whereas runAll meets
            // it within one.
            EXPECT_TRUE(q.runNext(&why));
            EXPECT_FALSE(q.runNext(&why));
        }
        EXPECT_EQ(why, "the lit shader does not compile");
        EXPECT_TRUE(q.failed());
        EXPECT_FALSE(q.done());
        // The step after the failed one never runs; every later call reports the fault.
        std::string again;
        EXPECT_FALSE(q.runNext(&again));
        EXPECT_FALSE(q.runAll(&again));
        EXPECT_EQ(again, "the lit shader does not compile");
        EXPECT_EQ(ran, std::vector<std::string>({"sky", "lit"}));
    }
}

TEST(BuildQueue, AFailureWithoutAMessageStillSaysSo) {
    BuildQueue q;
    q.add([](std::string*) { return false; });
    std::string why;
    EXPECT_FALSE(q.runNext(&why));
    // Only that some text is present is checked, not its wording.
    EXPECT_FALSE(why.empty());
}

}  // namespace

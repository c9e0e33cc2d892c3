// Frame timing for --frame-stats and the run-only options behind the frame-time
// benchmark: reading the process start from /proc, the file's lines, and the
// command line's --quality / --frame-stats.

#include "app/frame_stats.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/options.h"
#include "support/case_name.h"

namespace {

// An empty start means the line must be refused; the optional keeps that apart from a start time
// of 0.
struct StatCase {
    const char* name;
    std::string line;
    std::optional<uint64_t> start;
};
// GoogleTest finds this through the argument's namespace, so it has to stay beside StatCase; a
// failure then prints the case's name instead of its raw bytes.
void PrintTo(const StatCase& c, std::ostream* os) {
    *os << c.name;
}

class StartTicks : public ::testing::TestWithParam<StatCase> {};

TEST_P(StartTicks, ReadsField22CountedFromTheLastParenthesis) {
    EXPECT_EQ(app::startTicksFromStat(GetParam().line), GetParam().start);
}

// Fields 3..21 of a real line, then the start time and what follows it.
const std::string kMiddle = "S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 ";

// kMiddle holds 19 fields, 3 to 21, so whatever is appended to it is field 22. In tricky_name,
// counting from the first ')' would make "b" field 3 and give 16 as the start; counting from the
// last one gives 55. cut_short ends at field 6, so there is nothing to read.
INSTANTIATE_TEST_SUITE_P(
    Stat, StartTicks,
    ::testing::Values(StatCase{"plain", "4242 (mudline) " + kMiddle + "987654 11 12", 987654},
                      // A command name may hold spaces and ')' itself.
                      StatCase{"tricky_name", "7 (a) b (c) d) " + kMiddle + "55 1 2", 55},
                      StatCase{"last_field", "7 (x) " + kMiddle + "31", 31},
                      StatCase{"cut_short", "7 (x) S 1 2 3", std::nullopt},
                      StatCase{"not_a_number", "7 (x) " + kMiddle + "12ab 1", std::nullopt},
                      StatCase{"no_name", "7 x " + kMiddle + "5", std::nullopt}),
    testing_support::CaseName());

TEST(FrameStats, FirstLineIsTheFirstFrameThenOneLinePerFrame) {
    // The pid keeps test processes that run at the same time from writing to the same file.
    const std::filesystem::path file = std::filesystem::path(::testing::TempDir()) /
                                       ("frame_stats_" + std::to_string(getpid()) + ".txt");
    {
        // The inner block ends the life of stats before the file is read back, since nothing here
        // calls flush() or close().
        app::FrameStats stats;
        std::string why;
        ASSERT_TRUE(stats.open(file, &why)) << why;
        // All arguments are in seconds. The first is written twice, as 250.000 ms on the opening
        // line and as 0.250000 s on the frame's own line; the other four become milliseconds, so
        // 0.040 reads 40.000.
        stats.frame(0.25, 0.040, 0.010, 0.028, 0.001);
        stats.frame(0.30, 0.0165, 0.004, 0.012, 0.0005);
        EXPECT_EQ(stats.frames(), 2u);
    }
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    std::filesystem::remove(file);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "first_frame_ms 250.000");
    EXPECT_EQ(lines[1], "0 0.250000 40.000 10.000 28.000 1.000");
    EXPECT_EQ(lines[2], "1 0.300000 16.500 4.000 12.000 0.500");
}

TEST(FrameStats, UnwritablePlaceIsReported) {
    app::FrameStats stats;
    std::string why;
    EXPECT_FALSE(stats.open("/nonexistent-dir/frames.txt", &why));
    EXPECT_NE(why.find("/nonexistent-dir/frames.txt"), std::string::npos) << why;
    stats.frame(1.0, 0.01, 0.0, 0.0, 0.0);  // nothing open: no write, no crash
    EXPECT_EQ(stats.frames(), 0u);
}

// Lines that never reach the file (a full disk shows only at a flush or the close)
// are reported by close(), naming the file; a file that took every line closes quietly.
TEST(FrameStats, FailedWritesAreReportedAtClose) {
    // /dev/full can be opened like a normal file but fails its writes with "No space left on
    // device", so open() succeeds below and the error comes later.
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    const std::filesystem::path good = std::filesystem::path(::testing::TempDir()) /
                                       ("frame_stats_close_" + std::to_string(getpid()) + ".txt");
    struct Case {
        std::filesystem::path file;
        int frames;
        bool writes;
    };
    // A single short line can sit in a buffer until the flush, while 5000 lines, roughly 200 kB,
    // can start failing in the middle of the run. Both must end in the same report.
    for (const Case& c :
         {Case{"/dev/full", 1, false}, Case{"/dev/full", 5000, false}, Case{good, 5000, true}}) {
        SCOPED_TRACE(c.file.string() + " " + std::to_string(c.frames));
        app::FrameStats stats;
        std::string why;
        ASSERT_TRUE(stats.open(c.file, &why)) << why;
        for (int i = 0; i < c.frames; ++i) stats.frame(0.25 + i * 0.016, 0.016, 0.004, 0.01, 0.001);
        // Flushing first checks that an error met here is still remembered and reported by
        // close().
        stats.flush();
        EXPECT_EQ(stats.close(&why), c.writes);
        if (!c.writes) {
            EXPECT_EQ(
                why, "could not write the frame statistics \"/dev/full\": No space left on device");
        }
    }
    std::filesystem::remove(good);
}

TEST(FrameStats, ProcessStartIsBeforeNowAndSteady) {
    const double a = app::secondsSinceProcessStart();
    const double b = app::secondsSinceProcessStart();
    EXPECT_GT(a, 0.0);
    EXPECT_GE(b, a);
    EXPECT_LT(a, 600.0);  // from this process's exec, not from boot
}

struct OptionCase {
    const char* name;
    std::vector<std::string> args;
    std::optional<int> quality;
    std::optional<std::string> stats;
    const char* error;  // part of the message, "" when the line is good
};
void PrintTo(const OptionCase& c, std::ostream* os) {
    *os << c.name;
}

class RunOptions : public ::testing::TestWithParam<OptionCase> {};

TEST_P(RunOptions, QualityAndFrameStats) {
    const OptionCase& c = GetParam();
    const app::ParsedOptions p = app::parseOptions(c.args);
    // An empty message has the terminating zero as its first character, so good lines go on to the
    // checks below. Bad ones return here, and their quality and stats are not compared.
    if (*c.error) {
        EXPECT_NE(p.error.find(c.error), std::string::npos) << p.error;
        return;
    }
    ASSERT_EQ(p.error, "");
    // Comparing optionals means the "none" case demands an unset quality, not some default level.
    EXPECT_EQ(p.options.quality, c.quality);
    if (c.stats)
        EXPECT_EQ(p.options.frameStats, std::filesystem::path(*c.stats));
    else
        EXPECT_FALSE(p.options.frameStats);
}

// The cases take both ends of the range, 0 and 4, and the values just outside it. "-1" must be
// read as the value of --quality and refused for its range, not taken for another option.
INSTANTIATE_TEST_SUITE_P(
    Options, RunOptions,
    ::testing::Values(
        OptionCase{"none", {}, std::nullopt, std::nullopt, ""},
        OptionCase{"lowest", {"--quality", "0"}, 0, std::nullopt, ""},
        OptionCase{"highest_inline", {"--quality=4"}, 4, std::nullopt, ""},
        OptionCase{"both", {"--frame-stats", "f.txt", "--quality", "2"}, 2, "f.txt", ""},
        OptionCase{"above", {"--quality", "5"}, std::nullopt, std::nullopt, "from 0 to 4"},
        OptionCase{"below", {"--quality", "-1"}, std::nullopt, std::nullopt, "from 0 to 4"},
        OptionCase{"word", {"--quality", "high"}, std::nullopt, std::nullopt, "\"high\""},
        OptionCase{"missing", {"--quality"}, std::nullopt, std::nullopt, "needs a value"},
        OptionCase{"empty_file", {"--frame-stats="}, std::nullopt, std::nullopt, "needs a file"}),
    testing_support::CaseName());

}  // namespace

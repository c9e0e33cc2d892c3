/*
 * Checks the engine's logging: control characters are escaped, one log fans out to several sinks,
 * and the memory, stderr, recent-lines and file sinks each keep their own rules. The file tests
 * share a fixture that makes a fresh temporary folder for each test and deletes it afterwards.
 * They write through a sink, read the file back from disk and compare the text after the time
 * stamp. Several close the sink in an inner scope before reading, because destroying it writes out
 * a pending repeat count.
 */
#include "engine/log.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <csignal>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using eng::LogLevel;

std::vector<std::string> readLines(const fs::path& p) {
    // A file that cannot be opened gives an empty vector rather than an error, so callers check
    // the line count before they index into the result.
    std::ifstream in(p, std::ios::binary);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// The text after "YYYY-MM-DD HH:MM:SS.mmm ".
std::string body(const std::string& line) {
    // The stamp is 10 characters of date, a space, 12 of time and a space, which makes 24. The
    // size check also keeps substr from throwing on a line shorter than that.
    return line.size() > 24 ? line.substr(24) : "";
}

class FileLogSinkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "mud_log_XXXXXX").string();
        // mkdtemp replaces the XXXXXX inside the buffer it is given, so the template has to be a
        // writable string and dir_ can be set only after the call.
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

// A backslash is doubled, so an escaped newline and a literal backslash followed by n stay
// distinguishable. Bytes from 0x80 up pass unchanged, even the stray \x80\xff that is not valid
// UTF-8. The case that starts with a NUL gives its length of 4, since the string would otherwise
// end at once.
TEST(EscapeControl, MakesEveryValueOneVisibleLine) {
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"", ""},
        {"plain text = 1", "plain text = 1"},
        {"a\nb\rc\td", "a\\nb\\rc\\td"},
        {"\x1b[31m", "\\x1b[31m"},
        {std::string("\0\x01\x1f\x7f", 4), "\\x00\\x01\\x1f\\x7f"},
        {"C:\\mud\\n", "C:\\\\mud\\\\n"},
        {"caf\xc3\xa9 \xf0\x9f\x8f\x81 \x80\xff", "caf\xc3\xa9 \xf0\x9f\x8f\x81 \x80\xff"},
    };
    for (const auto& c : cases) EXPECT_EQ(eng::escapeControl(c.in), c.out) << c.in;
}

TEST(Log, EveryLineReachesEverySinkUntilRemoved) {
    eng::Log log;
    auto a = std::make_shared<eng::MemoryLogSink>();
    auto b = std::make_shared<eng::MemoryLogSink>();
    log.addSink(a);
    log.addSink(b);
    log.info("engine started");
    log.error("no such track: bog");
    // Removal goes by the raw pointer. The test's own shared_ptr keeps b alive, so its two earlier
    // lines can still be read below.
    log.removeSink(b.get());
    log.info("after");

    ASSERT_EQ(a->lines().size(), 3u);
    EXPECT_EQ(a->lines()[1].level, LogLevel::Error);
    EXPECT_EQ(a->lines()[1].text, "no such track: bog");
    EXPECT_EQ(b->lines().size(), 2u);
    EXPECT_TRUE(a->contains("track: bog"));
    EXPECT_EQ(a->count("track"), 1u);
    EXPECT_FALSE(b->contains("after"));
}

TEST(StderrLogSink, ErrorsAlwaysInfoOnlyWhenVerbose) {
    for (bool verbose : {false, true}) {
        eng::StderrLogSink sink(verbose);
        ::testing::internal::CaptureStderr();
        // The tab and the newline must come out escaped, so that each write stays one line on the
        // terminal.
        sink.write(LogLevel::Info, "loading\tbog");
        sink.write(LogLevel::Error, "bad\nline");
        const std::string out = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(out, std::string(verbose ? "mudline: loading\\tbog\n" : "") +
                           "mudline: error: bad\\nline\n");
    }
}

TEST(RecentLogSink, StaysBoundedAndRemembersEarlyTexts) {
    eng::RecentLogSink sink(3, 2);
    // With room for 3 recent lines and 2 distinct texts, the six writes leave c, d, e as recent,
    // while a and b fill the distinct set. The second a takes no new place in that set.
    for (const char* t : {"a", "b", "a", "c", "d", "e"}) sink.write(LogLevel::Info, t);
    ASSERT_EQ(sink.recent().size(), 3u);
    EXPECT_EQ(sink.recent().front().text, "c");
    EXPECT_EQ(sink.recent().back().text, "e");
    EXPECT_TRUE(sink.seen("a"));  // scrolled out, but in the distinct set
    EXPECT_TRUE(sink.seen("b"));
    EXPECT_TRUE(sink.seen("d"));  // set full: found among the recent lines only
    // These three push c, d and e out of the recent lines. d was in neither place after that,
    // while a is still held by the distinct set.
    for (const char* t : {"f", "g", "h"}) sink.write(LogLevel::Info, t);
    EXPECT_FALSE(sink.seen("d"));
    EXPECT_TRUE(sink.seen("a"));
    EXPECT_FALSE(sink.seen("never"));
}

TEST_F(FileLogSinkTest, WritesStampedEscapedLinesAndAppends) {
    // Neither logs nor deeper exists yet, so the sink has to create the whole chain of folders.
    const fs::path path = dir_ / "logs" / "deeper" / "mudline.log";
    {
        eng::FileLogSink sink(path);
        sink.write(LogLevel::Info, "started");
        sink.write(LogLevel::Error, "bad\nvalue\x1b");
        // Written at once, before any flush.
        EXPECT_EQ(readLines(path).size(), 2u);
    }
    { eng::FileLogSink(path).write(LogLevel::Info, "second run"); }
    const auto lines = readLines(path);
    // Two lines from the first sink and one from the second: opening an existing log must append,
    // not truncate.
    ASSERT_EQ(lines.size(), 3u);
    const std::regex stamp(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} INFO started)");
    EXPECT_TRUE(std::regex_match(lines[0], stamp)) << lines[0];
    EXPECT_EQ(body(lines[1]), "ERROR bad\\nvalue\\x1b");
    EXPECT_EQ(body(lines[2]), "INFO second run");
}

TEST_F(FileLogSinkTest, FoldsIdenticalConsecutiveLines) {
    const fs::path path = dir_ / "mudline.log";
    {
        eng::FileLogSink sink(path);
        // The first write goes to the file and the other four are only counted. The count is
        // written when a different line arrives.
        for (int i = 0; i < 5; ++i) sink.write(LogLevel::Error, "wheel stuck");
        sink.write(LogLevel::Info, "wheel stuck");  // another level is another line
        sink.write(LogLevel::Info, "wheel stuck");
        sink.write(LogLevel::Info, "free");
        sink.write(LogLevel::Info, "free");
        sink.write(LogLevel::Info, "free");
        // Flushing writes the pending count of 2, which makes six lines so far. A single repeat,
        // as with the INFO "wheel stuck" pair, is written out as itself instead of as a count.
        sink.flush();
        EXPECT_EQ(readLines(path).size(), 6u);
        // The flush did not forget the last text, so these two are again repeats and appear as a
        // second count when the sink closes.
        sink.write(LogLevel::Info, "free");
        sink.write(LogLevel::Info, "free");
    }
    std::vector<std::string> bodies;
    for (const auto& l : readLines(path)) bodies.push_back(body(l));
    const std::vector<std::string> expected = {"ERROR wheel stuck",
                                               "ERROR wheel stuck (repeated 4 times)",
                                               "INFO wheel stuck",
                                               "INFO wheel stuck",
                                               "INFO free",
                                               "INFO free (repeated 2 times)",
                                               "INFO free (repeated 2 times)"};
    EXPECT_EQ(bodies, expected);
}

TEST_F(FileLogSinkTest, RotationKeepsDiskUseUnderTwiceTheCap) {
    const fs::path path = dir_ / "mudline.log";
    const std::size_t cap = 64 * 1024;
    {
        eng::FileLogSink sink(path, cap);
        // A million identical lines fold into almost nothing, so the growth comes from the
        // distinct checkpoint lines. One of the later ones takes 24 + 21 + 1 = 46 bytes, so 64 KiB
        // holds about 1400 of them and the file rotates many times.
        for (int i = 0; i < 1000000; ++i) sink.write(LogLevel::Error, "suspension spring broke");
        for (int i = 0; i < 100000; ++i)
            sink.write(LogLevel::Info, "checkpoint " + std::to_string(i));
    }
    const fs::path older = dir_ / "mudline.log.1";
    ASSERT_TRUE(fs::exists(older));
    EXPECT_LE(fs::file_size(path), cap);
    EXPECT_LE(fs::file_size(older), cap);
    EXPECT_LT(fs::file_size(path) + fs::file_size(older), 2 * cap);
    std::size_t files = 0;
    for (const auto& e : fs::directory_iterator(dir_)) files += e.is_regular_file();
    EXPECT_EQ(files, 2u);
    // No line is lost at a rotation: the two files hold a run of whole, consecutive lines.
    auto lines = readLines(older);
    const auto newer = readLines(path);
    lines.insert(lines.end(), newer.begin(), newer.end());
    ASSERT_GT(lines.size(), 100u);
    EXPECT_EQ(body(lines.back()), "INFO checkpoint 99999");
    // "INFO checkpoint " is 16 characters long, so the number starts there. From that first number
    // each following line must count up by one, across the seam between the two files.
    const int first = std::stoi(body(lines.front()).substr(16));
    for (std::size_t i = 0; i < lines.size(); ++i)
        ASSERT_EQ(body(lines[i]), "INFO checkpoint " + std::to_string(first + static_cast<int>(i)));
}

TEST_F(FileLogSinkTest, IsSilentWhenTheFileCannotBeOpened) {
    std::ofstream(dir_ / "plain-file") << "x";
    // Two ways to fail: a path that treats a plain file as a folder, and a path that is itself a
    // folder.
    for (const fs::path& bad : {dir_ / "plain-file" / "mudline.log", dir_}) {
        eng::FileLogSink sink(bad, 1024);
        // The lines differ, so they are not folded, and together they far exceed the cap of 1024.
        // A failed open must still not set off a rotation.
        for (int i = 0; i < 2000; ++i) sink.write(LogLevel::Error, "lost " + std::to_string(i));
        sink.flush();
    }
    EXPECT_FALSE(fs::exists(dir_ / "plain-file.1"));
    std::ifstream in(dir_ / "plain-file");
    std::string content;
    std::getline(in, content);
    EXPECT_EQ(content, "x");
    // Reaching the end of the file on the first getline shows that no newline follows the x, so
    // nothing was appended.
    EXPECT_TRUE(in.eof());
}

// A log that cannot be written (the folder is missing, the disk is full) drops lines
// and counts them; once the file can be written again the first line says how many
// were lost and logging goes on.
TEST_F(FileLogSinkTest, LosesLinesWhileTheFileCannotBeWrittenAndSaysHowMany) {
    const fs::path blocked = dir_ / "later" / "mudline.log";
    std::ofstream(dir_ / "later") << "a file where the folder should be";
    {
        eng::FileLogSink sink(blocked, 4096, std::chrono::milliseconds(0));
        for (int i = 0; i < 3; ++i) sink.write(LogLevel::Error, "lost " + std::to_string(i));
        // Swapping the file for a folder of the same name makes the path writable, and the next
        // write has to notice it by itself.
        fs::remove(dir_ / "later");
        fs::create_directory(dir_ / "later");
        sink.write(LogLevel::Info, "back");
    }
    const auto lines = readLines(blocked);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(body(lines[0]), "ERROR (3 log lines were lost: the log file could not be written)");
    EXPECT_EQ(body(lines[1]), "INFO back");

    // An open file that stops taking writes (a disk filling up mid-run, here a file
    // size limit at its current size): the sink does not go quiet for good.
    const fs::path capped = dir_ / "capped.log";
    {
        eng::FileLogSink sink(capped, 4096, std::chrono::milliseconds(0));
        sink.write(LogLevel::Info, "before");
        rlimit was{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &was), 0);
        rlimit full = was;
        full.rlim_cur = fs::file_size(capped);
        // Writing past RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default. Ignored, it
        // lets the write fail with an error instead, so it has to be ignored before the limit is
        // set.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &full), 0);
        for (int i = 0; i < 3; ++i) sink.write(LogLevel::Error, "lost " + std::to_string(i));
        // The limit holds for the whole process, so it is lifted before the old handler comes back
        // and before anything else is written.
        setrlimit(RLIMIT_FSIZE, &was);
        std::signal(SIGXFSZ, oldHandler);
        sink.write(LogLevel::Info, "back");
    }
    const auto after = readLines(capped);
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(body(after[0]), "INFO before");
    EXPECT_EQ(body(after[1]), "ERROR (3 log lines were lost: the log file could not be written)");
    EXPECT_EQ(body(after[2]), "INFO back");

    // A device that takes nothing: every line is dropped, nothing throws or hangs.
    if (fs::exists("/dev/full")) {
        eng::FileLogSink full("/dev/full", 4096, std::chrono::milliseconds(0));
        // On Linux each write to /dev/full fails for lack of space although opening it works, so
        // this takes the failure path on an open file.
        for (int i = 0; i < 1000; ++i) full.write(LogLevel::Error, "x " + std::to_string(i));
        full.flush();
    }
}

}  // namespace

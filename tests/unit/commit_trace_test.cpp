#include "app/commit_trace.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <string>

#include "app/options.h"
#include "engine/log.h"
#include "engine/store.h"

namespace {

namespace fs = std::filesystem;

class CommitTraceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "mud_trace_XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    fs::path dir_;
    eng::Log log_;
};

// The game's store writing through a real trace: a block per commit with every key,
// typed and escaped so that a newline or tab in a name or a text cannot forge a
// line, and floats as the exact double the store binds. A second run appends.
TEST_F(CommitTraceTest, EachCommitIsABlockAndItsOutcome) {
    const fs::path file = dir_ / "trace.txt";
    for (int run = 0; run < 2; ++run) {
        app::CommitTrace trace;
        std::string error;
        ASSERT_TRUE(trace.open(file, &error)) << error;
        auto store = eng::SavedStore::openFile(dir_ / "progress.db", log_, &error);
        ASSERT_NE(store, nullptr) << error;
        store->setCommitObserver(&trace);
        store->setInt("coins", 1200 + run);
        store->setFloat("playertime", 0.1f);
        store->setString("name\nok 9", "a\tb\\");
        EXPECT_TRUE(store->commit());
        store->setCommitObserver(nullptr);
    }
    // The second run writes only what changed: the coins.
    EXPECT_EQ(read(file),
              "begin 1 3\n"
              "coins\tint\t1200\n"
              "name\\nok 9\tstring\ta\\tb\\\\\n"
              "playertime\tfloat\t0.10000000149011612\n"
              "ok 1\n"
              "begin 1 1\n"
              "coins\tint\t1201\n"
              "ok 1\n");
}

// A trace whose writes fail (a full disk) leaves the saves themselves alone and
// says, when closed, which file failed and why; a trace that wrote everything closes
// quietly.
TEST_F(CommitTraceTest, FailedWritesAreReportedAtClose) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    struct Case {
        fs::path file;
        bool writes;
    };
    for (const Case& c : {Case{"/dev/full", false}, Case{dir_ / "trace.txt", true}}) {
        SCOPED_TRACE(c.file.string());
        app::CommitTrace trace;
        std::string error;
        ASSERT_TRUE(trace.open(c.file, &error)) << error;
        auto store = eng::SavedStore::openFile(dir_ / "progress.db", log_, &error);
        ASSERT_NE(store, nullptr) << error;
        store->setCommitObserver(&trace);
        for (int coins = 1; coins <= 3; ++coins) {
            store->setInt("coins", coins);
            EXPECT_TRUE(store->commit());
        }
        store->setCommitObserver(nullptr);
        EXPECT_EQ(store->getInt("coins"), 3);
        EXPECT_EQ(trace.close(&error), c.writes);
        if (!c.writes) {
            EXPECT_EQ(error, "could not write the commit trace /dev/full: No space left on device");
        }
    }
}

TEST_F(CommitTraceTest, OptionAndUnwritableFile) {
    EXPECT_EQ(app::parseOptions({"--commit-trace=t.txt"}).options.commitTrace, fs::path("t.txt"));
    EXPECT_FALSE(app::parseOptions({}).options.commitTrace);
    EXPECT_NE(app::parseOptions({"--commit-trace", ""}).error.find("needs a file"),
              std::string::npos);
    EXPECT_NE(app::usageText().find("--commit-trace FILE"), std::string::npos);

    app::CommitTrace trace;
    std::string error;
    EXPECT_FALSE(trace.open(dir_ / "missing" / "trace.txt", &error));
    EXPECT_NE(error.find("missing/trace.txt"), std::string::npos) << error;
    trace.commitEnds(1, true);  // a trace that could not be opened stays quiet
}

}  // namespace

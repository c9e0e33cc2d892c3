#include "app/data_lock.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using app::DataLock;

class DataLockTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "mud_lock_XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        fs::create_directory(dir_ / "a");
        fs::create_directory(dir_ / "b");
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

// A second open of the lock file conflicts even within one process (the lock belongs
// to the open file, not the process), which is what a second copy of the game sees.
TEST_F(DataLockTest, OneHolderPerFolderUntilItLetsGo) {
    auto first = std::make_unique<DataLock>();
    std::string message;
    ASSERT_EQ(first->acquire(dir_ / "a", &message), DataLock::Result::Held) << message;
    EXPECT_TRUE(first->held());
    std::ifstream in(dir_ / "a" / DataLock::kFileName);
    std::string pid;
    in >> pid;
    EXPECT_EQ(pid, std::to_string(getpid()));

    DataLock second;
    EXPECT_EQ(second.acquire(dir_ / "a", &message), DataLock::Result::InUse);
    EXPECT_FALSE(second.held());
    EXPECT_EQ(message, "the data folder \"" + (dir_ / "a").string() +
                           "\" is in use by another copy of Mudline (pid " + pid + ")");

    DataLock elsewhere;
    EXPECT_EQ(elsewhere.acquire(dir_ / "b", &message), DataLock::Result::Held) << message;

    // Gone (as when the process ends): the file stays and means nothing.
    first.reset();
    EXPECT_TRUE(fs::exists(dir_ / "a" / DataLock::kFileName));
    EXPECT_EQ(second.acquire(dir_ / "a", &message), DataLock::Result::Held) << message;
}

// A pid the file holds is only shown; a lock file with junk in it still locks.
TEST_F(DataLockTest, WhatTheFileSaysDecidesNothing) {
    std::ofstream(dir_ / "a" / DataLock::kFileName) << "not a pid at all";
    DataLock first;
    std::string message;
    ASSERT_EQ(first.acquire(dir_ / "a", &message), DataLock::Result::Held) << message;
    std::ofstream(dir_ / "a" / DataLock::kFileName) << "garbage";
    DataLock second;
    EXPECT_EQ(second.acquire(dir_ / "a", &message), DataLock::Result::InUse);
    EXPECT_EQ(message.find("(pid"), std::string::npos) << message;
}

TEST_F(DataLockTest, ALockFileThatIsNotAFileIsRefusedByName) {
    std::ofstream(dir_ / "target") << "keep";
    fs::create_symlink(dir_ / "target", dir_ / "a" / DataLock::kFileName);
    fs::create_directory(dir_ / "b" / DataLock::kFileName);
    for (const char* sub : {"a", "b"}) {
        SCOPED_TRACE(sub);
        DataLock lock;
        std::string message;
        EXPECT_EQ(lock.acquire(dir_ / sub, &message), DataLock::Result::Failed);
        EXPECT_NE(message.find((dir_ / sub / DataLock::kFileName).string()), std::string::npos)
            << message;
    }
    std::ifstream in(dir_ / "target");
    std::ostringstream kept;
    kept << in.rdbuf();
    EXPECT_EQ(kept.str(), "keep");
}

}  // namespace

// Files taken from outside: whatever sits at the path, the reader returns the text of
// a regular file within the cap, or a reason, at once (a FIFO with no writer, a
// device or an endless file never holds it).

#include "engine/outside_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using Status = eng::OutsideFile::Status;

class OutsideFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("mudline-outside-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ec;
        fs::permissions(dir_ / "locked", fs::perms::owner_all, ec);
        fs::remove_all(dir_);
    }
    fs::path write(const char* name, const std::string& text) {
        std::ofstream(dir_ / name, std::ios::binary) << text;
        return dir_ / name;
    }
    fs::path link(const char* name, const fs::path& to) {
        fs::create_symlink(to, dir_ / name);
        return dir_ / name;
    }
    fs::path dir_;
};

TEST_F(OutsideFileTest, EachKindOfFileIsReadOrRefusedWithItsReason) {
    // One less than a multiple of 8, the only reads the endless file below allows.
    constexpr std::size_t kCap = 1023;
    fs::create_directory(dir_ / "folder");
    ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
    // A regular file that says it holds nothing and never ends.
    const fs::path endless = "/proc/self/pagemap";
    ASSERT_TRUE(fs::is_regular_file(endless));
    {
        // Says it is 10 GiB without taking the room.
        const int fd = ::open((dir_ / "sparse").c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_EQ(::ftruncate(fd, off_t{10} << 30), 0);
        ::close(fd);
    }
    struct Case {
        const char* name;
        fs::path path;
        Status status;
        const char* reason;  // part of it; "" for a read file
        std::string text;
    };
    const Case cases[] = {
        {"regular", write("a.conf", "key = value\n"), Status::Ok, "", "key = value\n"},
        {"empty", write("empty", ""), Status::Ok, "", ""},
        {"exactly the cap", write("full", std::string(kCap, 'x')), Status::Ok, "",
         std::string(kCap, 'x')},
        {"a link to a regular file", link("to-a", dir_ / "a.conf"), Status::Ok, "",
         "key = value\n"},
        {"one byte over the cap", write("over", std::string(kCap + 1, 'x')), Status::TooLarge,
         "is larger than 1023 bytes", ""},
        {"a sparse 10 GiB file", dir_ / "sparse", Status::TooLarge, "is larger than 1023 bytes",
         ""},
        {"an endless file", endless, Status::TooLarge, "is larger than 1023 bytes", ""},
        {"a link to an endless file", link("to-endless", endless), Status::TooLarge,
         "is larger than 1023 bytes", ""},
        {"a directory", dir_ / "folder", Status::NotRegular, "is a directory", ""},
        {"a FIFO", dir_ / "fifo", Status::NotRegular, "is a FIFO, not a regular file", ""},
        {"a link to a FIFO", link("to-fifo", dir_ / "fifo"), Status::NotRegular,
         "is a FIFO, not a regular file", ""},
        {"a link to /dev/zero", link("to-zero", "/dev/zero"), Status::NotRegular,
         "is a character device, not a regular file", ""},
        {"missing", dir_ / "nothing", Status::Missing, "does not exist", ""},
        {"a dangling link", link("dangling", dir_ / "nothing"), Status::Missing, "does not exist",
         ""},
        // A regular file every read of which fails, even for root.
        {"an unreadable file", "/proc/self/mem", Status::Unreadable, "cannot be read", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const eng::OutsideFile r = eng::readOutsideFile(c.path, kCap);
        EXPECT_EQ(r.status, c.status) << r.reason;
        EXPECT_NE(r.reason.find(c.reason), std::string::npos) << r.reason;
        EXPECT_EQ(r.ok(), c.status == Status::Ok);
        EXPECT_EQ(r.reason.empty(), r.ok()) << r.reason;
        EXPECT_EQ(r.text, c.text);
    }
}

TEST_F(OutsideFileTest, AFileWithoutReadPermissionIsRefused) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads any file";
    const fs::path f = write("locked", "secret");
    fs::permissions(f, fs::perms::none);
    const eng::OutsideFile r = eng::readOutsideFile(f, 1024);
    EXPECT_EQ(r.status, Status::Unreadable);
    EXPECT_EQ(r.reason, "cannot be read: Permission denied");
}

TEST(OutsideFileSizes, CapsAreWrittenInTheirLargestWholeUnit) {
    EXPECT_EQ(eng::describeBytes(64u << 10), "64 KiB");
    EXPECT_EQ(eng::describeBytes(16u << 20), "16 MiB");
    EXPECT_EQ(eng::describeBytes(1536u << 10), "1536 KiB");
    EXPECT_EQ(eng::describeBytes(100), "100 bytes");
}

}  // namespace

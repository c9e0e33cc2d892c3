#include "engine/outside_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace eng {

namespace {

// What a non-regular file is, as the refusal says it; empty for a regular file.
std::string notRegular(mode_t mode) {
    if (S_ISREG(mode)) return {};
    if (S_ISDIR(mode)) return "is a directory";
    if (S_ISFIFO(mode)) return "is a FIFO, not a regular file";
    if (S_ISCHR(mode)) return "is a character device, not a regular file";
    if (S_ISBLK(mode)) return "is a block device, not a regular file";
    if (S_ISSOCK(mode)) return "is a socket, not a regular file";
    return "is not a regular file";
}

OutsideFile refused(OutsideFile::Status status, std::string reason) {
    OutsideFile r;
    r.status = status;
    r.reason = std::move(reason);
    return r;
}

OutsideFile failedWith(int err) {
    if (err == ENOENT) return refused(OutsideFile::Status::Missing, "does not exist");
    return refused(OutsideFile::Status::Unreadable,
                   std::string("cannot be read: ") + std::strerror(err));
}

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

std::string describeBytes(std::size_t bytes) {
    constexpr std::size_t kKiB = 1024, kMiB = kKiB * 1024;
    if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
    if (bytes >= kKiB && bytes % kKiB == 0) return std::to_string(bytes / kKiB) + " KiB";
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

OutsideFile readOutsideFile(const std::filesystem::path& file, std::size_t capBytes) {
    const std::string tooLarge = "is larger than " + describeBytes(capBytes);
    // A first look through the links, so a device or FIFO is not even opened (opening
    // some devices does something); the opened descriptor is what counts below.
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return failedWith(errno);
    if (std::string what = notRegular(st.st_mode); !what.empty())
        return refused(OutsideFile::Status::NotRegular, std::move(what));

    Fd in;
    do {
        in.fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    } while (in.fd < 0 && errno == EINTR);
    if (in.fd < 0) return failedWith(errno);
    if (::fstat(in.fd, &st) != 0) return failedWith(errno);
    if (std::string what = notRegular(st.st_mode); !what.empty())
        return refused(OutsideFile::Status::NotRegular, std::move(what));
    if (st.st_size > 0 && static_cast<std::uintmax_t>(st.st_size) > capBytes)
        return refused(OutsideFile::Status::TooLarge, tooLarge);

    // The size said is only a hint (a file may grow while it is read, and some report
    // none): the read stops one byte past the cap whatever it said.
    OutsideFile r;
    const std::size_t limit = capBytes + 1;
    r.text.resize(std::min<std::size_t>(
        limit, st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : std::size_t{4096}));
    std::size_t got = 0;
    for (;;) {
        if (got == r.text.size()) {
            if (got >= limit) break;
            r.text.resize(std::min(limit, r.text.size() * 2));
        }
        const ssize_t n = ::read(in.fd, r.text.data() + got, r.text.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return failedWith(errno);
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got > capBytes) return refused(OutsideFile::Status::TooLarge, tooLarge);
    r.text.resize(got);
    r.status = OutsideFile::Status::Ok;
    return r;
}

}  // namespace eng

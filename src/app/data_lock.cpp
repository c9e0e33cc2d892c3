#include "app/data_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "engine/log.h"

namespace app {

namespace {

std::string quoted(const std::filesystem::path& p) {
    std::string q = "\"";
    q += eng::escapeControl(p.string());
    q += '"';
    return q;
}

// The pid the holder wrote, for the message only; 0 when the file holds none.
long pidIn(int fd) {
    char buf[32];
    const ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
    if (n <= 0) return 0;
    long pid = 0;
    const auto [end, ec] = std::from_chars(buf, buf + n, pid);
    if (ec != std::errc() || end == buf || pid <= 0) return 0;
    return pid;
}

}  // namespace

DataLock::~DataLock() {
    if (fd_ >= 0) ::close(fd_);
}

DataLock::Result DataLock::acquire(const std::filesystem::path& dataDir, std::string* message) {
    const std::filesystem::path file = dataDir / kFileName;
    const auto say = [message](std::string text) {
        if (message) *message = std::move(text);
    };
    // O_NOFOLLOW: a link planted in the folder does not lock (or create) a file elsewhere.
    int fd;
    do {
        fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        say("cannot open the lock file " + quoted(file) +
            " of the data folder: " + std::strerror(errno));
        return Result::Failed;
    }
    // flock(2) locks belong to the open file description: a second open, even in this
    // process, conflicts, and O_CLOEXEC keeps programs the game starts from holding it.
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int err = errno;
        if (err == EWOULDBLOCK) {
            const long pid = pidIn(fd);
            ::close(fd);
            say("the data folder " + quoted(dataDir) + " is in use by another copy of Mudline" +
                (pid > 0 ? " (pid " + std::to_string(pid) + ")" : std::string()));
            return Result::InUse;
        }
        ::close(fd);
        say("the data folder " + quoted(dataDir) + " cannot be locked (" + std::strerror(err) +
            "); another copy of Mudline started on it would not be stopped");
        return Result::NoLocks;
    }
    fd_ = fd;
    const std::string pid = std::to_string(::getpid()) + "\n";
    // Best effort: the lock is what counts, not what the file says.
    if (::ftruncate(fd_, 0) == 0) {
        [[maybe_unused]] const ssize_t n = ::pwrite(fd_, pid.data(), pid.size(), 0);
    }
    return Result::Held;
}

}  // namespace app

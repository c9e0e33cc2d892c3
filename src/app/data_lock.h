#pragma once
// One copy of the game per data folder: a lock on `<data>/mudline.lock` held for the
// life of the process. The kernel drops it when the process ends, however it ends,
// so a crash never leaves the folder locked; the file being there means nothing. The
// holder writes its pid into the file for the message a second copy gives, which
// never decides anything.

#include <filesystem>
#include <string>

namespace app {

class DataLock {
  public:
    enum class Result {
        Held,     // this process owns the folder now
        InUse,    // another process holds it; `message` names the folder (and its pid)
        Failed,   // the lock file could not be opened; `message` says why
        NoLocks,  // the file system takes no locks; the folder is used unlocked
    };

    static constexpr const char* kFileName = "mudline.lock";

    DataLock() = default;
    ~DataLock();
    DataLock(const DataLock&) = delete;
    DataLock& operator=(const DataLock&) = delete;

    // Tries once, without waiting. `message` is set for every result but Held.
    Result acquire(const std::filesystem::path& dataDir, std::string* message);
    bool held() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

}  // namespace app

#pragma once
// Where the game keeps its files: the data directory (progress.db) and the log file,
// following the XDG base directories, and the throwaway directory of headless runs.

#include <filesystem>
#include <string>

namespace app {

// $XDG_DATA_HOME/mudline, or ~/.local/share/mudline when the variable is unset, empty
// or relative.
std::filesystem::path defaultDataDir();
// $XDG_STATE_HOME/mudline/mudline.log, or ~/.local/state/mudline/mudline.log.
std::filesystem::path defaultLogFile();

// Creates `dir` (and its parents) and checks that files can be made in it. False with
// a message naming the path in `error` otherwise.
bool ensureWritableDir(const std::filesystem::path& dir, std::string* error);

// A fresh directory under $TMPDIR (or /tmp), removed with everything in it when this
// goes away. Headless runs keep their store and log here so they never touch a
// player's progress.
class TempDir {
  public:
    TempDir() = default;
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    bool create(std::string* error);
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

}  // namespace app

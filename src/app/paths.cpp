/*
 * Works out from the environment where the game's files belong, and prepares directories on disk.
 * The two default functions only build paths; ensureWritableDir() and TempDir::create() touch the
 * disk, and report failure by returning false, with a message if the caller passed a string for
 * it.
 */
#include "app/paths.h"

#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <vector>

namespace app {

namespace fs = std::filesystem;

namespace {

fs::path homeDir() {
    // An empty or relative HOME is passed over, as a relative one would make the result depend on
    // the current directory. The user database comes next, then /tmp.
    if (const char* h = std::getenv("HOME"); h && *h && fs::path(h).is_absolute()) return h;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return fs::path("/tmp");
}

// An XDG base directory: the variable when it holds an absolute path, else the
// fallback under the home directory.
fs::path xdgDir(const char* variable, const char* fallbackUnderHome) {
    if (const char* v = std::getenv(variable); v && *v && fs::path(v).is_absolute()) return v;
    return homeDir() / fallbackUnderHome;
}

std::string quotedPath(const fs::path& p) {
    std::string q = "\"";
    q += p.string();
    q += '"';
    return q;
}

}  // namespace

fs::path defaultDataDir() {
    return xdgDir("XDG_DATA_HOME", ".local/share") / "mudline";
}

fs::path defaultLogFile() {
    return xdgDir("XDG_STATE_HOME", ".local/state") / "mudline" / "mudline.log";
}

bool ensureWritableDir(const fs::path& dir, std::string* error) {
    std::error_code ec;
    // A directory that already exists is no error here.
    fs::create_directories(dir, ec);
    if (ec) {
        if (error)
            *error = "cannot create the data directory " + quotedPath(dir) + ": " + ec.message();
        return false;
    }
    if (!fs::is_directory(dir, ec)) {
        if (error) *error = "the data directory " + quotedPath(dir) + " is not a directory";
        return false;
    }
    // Making a file in a directory takes both write and search permission on it.
    if (access(dir.c_str(), W_OK | X_OK) != 0) {
        if (error)
            *error = "cannot write in the data directory " + quotedPath(dir) + ": " +
                     std::strerror(errno);
        return false;
    }
    return true;
}

TempDir::~TempDir() {
    // An empty path means create() has not succeeded, so there is nothing to remove. The
    // error_code form below reports failure without a filesystem exception, which must not leave a
    // destructor.
    if (path_.empty()) return;
    std::error_code ec;
    fs::remove_all(path_, ec);
}

bool TempDir::create(std::string* error) {
    fs::path base = "/tmp";
    if (const char* t = std::getenv("TMPDIR"); t && *t) base = t;
    std::string pattern = (base / "mudline-XXXXXX").string();
    // mkdtemp() replaces the X's in place, so it needs a writable, null-terminated buffer, and the
    // final name is read back from that buffer.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) {
        if (error)
            *error = "cannot create a temporary directory under " + quotedPath(base) + ": " +
                     std::strerror(errno);
        return false;
    }
    path_ = buf.data();
    return true;
}

}  // namespace app

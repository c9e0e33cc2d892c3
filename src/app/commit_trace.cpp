/*
 * Formats each store commit as text and appends it to a file straight away, holding back no data
 * in memory. The store calls commitStarts and then commitEnds, and both go through append, which
 * writes nothing while no file is open or once a failure is recorded. That failure stays silent
 * until close returns it, so a caller that relies on the destructor never hears of it.
 */
#include "app/commit_trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <variant>

#include "engine/log.h"

namespace app {

CommitTrace::~CommitTrace() {
    if (fd_ >= 0) ::close(fd_);
}

bool CommitTrace::open(const std::filesystem::path& file, std::string* error) {
    file_ = file;
    failure_.clear();
    fd_ = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd_ >= 0) return true;
    if (error)
        *error = "cannot write the commit trace " + eng::escapeControl(file.string()) + ": " +
                 std::strerror(errno);
    return false;
}

// Commit 3 setting only "player" to 2 gives "begin 3 1", then "player", "int" and "2" separated by
// tabs.
std::string CommitTrace::blockText(uint64_t commit,
                                   const std::vector<eng::SavedStore::Write>& writes) {
    std::string out =
        "begin " + std::to_string(commit) + ' ' + std::to_string(writes.size()) + '\n';
    for (const auto& w : writes) {
        out += eng::escapeControl(w.key);
        if (const auto* i = std::get_if<int32_t>(w.value)) {
            out += "\tint\t" + std::to_string(*i);
        } else if (const auto* f = std::get_if<float>(w.value)) {
            // The double the store binds, exactly, so a reader can compare it with the file.
            char buf[40];
            // Seventeen significant digits bring any double back exactly: 0.1f is written as
            // 0.10000000149011612.
            std::snprintf(buf, sizeof buf, "%.17g", static_cast<double>(*f));
            out += "\tfloat\t";
            out += buf;
        } else {
            out += "\tstring\t" + eng::escapeControl(std::get<std::string>(*w.value));
        }
        out += '\n';
    }
    return out;
}

void CommitTrace::commitStarts(uint64_t commit, const std::vector<eng::SavedStore::Write>& writes) {
    append(blockText(commit, writes));
}

void CommitTrace::commitEnds(uint64_t commit, bool saved) {
    append((saved ? "ok " : "failed ") + std::to_string(commit) + '\n');
}

// Straight to the file with no buffer of ours: what write(2) took survives a kill.
// A trace that cannot be written stops at the first failure; the game goes on.
void CommitTrace::append(const std::string& text) {
    std::size_t done = 0;
    // write may take only part of the text, so the loop resumes at the first byte not yet taken.
    while (fd_ >= 0 && failure_.empty() && done < text.size()) {
        const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return failed(std::strerror(errno));
        if (n == 0) return failed("the file took no more");
        done += static_cast<std::size_t>(n);
    }
}

void CommitTrace::failed(const std::string& why) {
    if (failure_.empty()) failure_ = why;
}

bool CommitTrace::close(std::string* error) {
    if (fd_ >= 0 && ::close(fd_) != 0) failed(std::strerror(errno));
    // Keeps the destructor from closing the same descriptor again; failure_ stays, so another
    // close reports the same failure.
    fd_ = -1;
    if (failure_.empty()) return true;
    if (error)
        *error = "could not write the commit trace " + eng::escapeControl(file_.string()) + ": " +
                 failure_;
    return false;
}

}  // namespace app

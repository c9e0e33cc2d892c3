#pragma once
// A record of every commit of the saved store, for crash tests (--commit-trace).
//
// Each commit appends a block before its transaction starts and a line when it ends:
//   begin N K              commit N writes K keys; the K lines follow
//   KEY<TAB>TYPE<TAB>VALUE TYPE is int, float or string; KEY and VALUE escaped as in
//                          the log, so neither holds a tab or a newline
//   ok N | failed N        whether commit N reached the file
// Every block and every outcome is one write(2) on a file opened with O_APPEND, so a
// process killed at any moment has lost no line it had written; a block cut short
// by the kill means its transaction never started. A write that fails stops the
// trace there (a trace with a hole would read as whole); close() then says so.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/store.h"

namespace app {

class CommitTrace : public eng::SavedStore::CommitObserver {
  public:
    CommitTrace() = default;
    ~CommitTrace() override;
    CommitTrace(const CommitTrace&) = delete;
    CommitTrace& operator=(const CommitTrace&) = delete;

    // Opens `file` for appending (creating it); on failure `error` names the path.
    bool open(const std::filesystem::path& file, std::string* error);

    void commitStarts(uint64_t commit, const std::vector<eng::SavedStore::Write>& writes) override;
    void commitEnds(uint64_t commit, bool saved) override;

    // Closes the file. False, with a message naming the file and the first failure in
    // `error`, when any write or the close failed; the run then ends with status 1.
    bool close(std::string* error);

    // One block's text, as written (for tests).
    static std::string blockText(uint64_t commit,
                                 const std::vector<eng::SavedStore::Write>& writes);

  private:
    void append(const std::string& text);
    void failed(const std::string& why);
    int fd_ = -1;
    std::filesystem::path file_;
    std::string failure_;  // the first failure, empty while every write landed
};

}  // namespace app

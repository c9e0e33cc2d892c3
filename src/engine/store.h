#pragma once
// The saved store: every value the game remembers between scenes and runs.
//
// Reads come from memory. Every value set is visible to later reads at once and is
// committed to SQLite by commit(): the engine calls it at the end of each frame, at
// a scene change and at quit, so all values set in one frame land together in one
// transaction or not at all. Keys and values reach SQLite only as bound parameters.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace eng {

class Log;

class SavedStore {
  public:
    using Value = std::variant<int32_t, float, std::string>;

    // Longest string value accepted; longer ones are refused with an error line.
    static constexpr std::size_t kMaxStringBytes = 4096;
    static constexpr int32_t kApplicationId = 0x4D55444C;  // "MUDL"
    static constexpr int32_t kSchemaVersion = 1;

    // Opens (or creates) the store file at `file`. A damaged, foreign, empty or
    // newer-version file is renamed aside (kept, never deleted), an error is logged
    // and a fresh store is started. A write-ahead log found beside the file is
    // applied and an info line says so; one that makes a healthy store unreadable
    // (another database's) is renamed aside alone, with an error naming it, and the
    // store opens as it was. Returns null, with a message naming the path in
    // `error`, when the file cannot be created or written at all, or is not a
    // regular file (a FIFO, a device), which is never opened.
    static std::unique_ptr<SavedStore> openFile(const std::filesystem::path& file, Log& log,
                                                std::string* error);
    // A store with no file behind it (commit() keeps values in memory only).
    static std::unique_ptr<SavedStore> inMemory(Log& log);

    ~SavedStore();
    SavedStore(const SavedStore&) = delete;
    SavedStore& operator=(const SavedStore&) = delete;

    // Missing keys, and keys holding another type, read as 0, 0.0 and "".
    int32_t getInt(std::string_view key) const;
    float getFloat(std::string_view key) const;
    std::string getString(std::string_view key) const;

    void setInt(std::string_view key, int32_t value);
    void setFloat(std::string_view key, float value);
    void setString(std::string_view key, std::string_view value);

    // Writes every key set since the last successful commit in one transaction.
    // A failed write is logged once per key and retried at the next commit; the
    // values stay in memory. Returns true when nothing is left pending.
    bool commit();
    bool hasPending() const { return !dirty_.empty(); }

    // Makes room ahead for `count` keys not in the store yet (keys up to 64 bytes), so
    // the first save of a new key in the middle of a race allocates nothing. Called at
    // each scene switch; tops the room up to `count`.
    void keepRoomForNewKeys(std::size_t count);

    // Told about every commit that writes to the file: first the keys and values it
    // is about to write, before its transaction starts, then whether it was saved.
    // Commits are numbered from 1 for the life of the store; a failed commit's keys
    // come back in the next one. Used by crash tests to know what the game wrote.
    struct Write {
        std::string_view key;
        const Value* value;
    };
    class CommitObserver {
      public:
        virtual ~CommitObserver() = default;
        virtual void commitStarts(uint64_t commit, const std::vector<Write>& writes) = 0;
        virtual void commitEnds(uint64_t commit, bool saved) = 0;
    };
    // Null removes it. The observer must outlive the store or be removed first.
    void setCommitObserver(CommitObserver* observer) { observer_ = observer; }

    // Every key and value, in key order (for the scene dump and tests).
    void forEach(const std::function<void(const std::string&, const Value&)>& fn) const;

    // Where a damaged file was moved, if start-up had to move one.
    const std::filesystem::path& setAsidePath() const { return setAside_; }
    const std::filesystem::path& path() const { return path_; }

    // Rows of the file the store could not load (binary data, no value, a number or
    // text out of range), by key, with the SQLite type they hold (SQLITE_BLOB, ...).
    const std::map<std::string, int, std::less<>>& skippedValues() const { return skipped_; }

    // A free name to keep a copy of `file` under: `<file>.damaged-YYYYMMDD-HHMMSS`,
    // with "-N" added when that name or one of its companions is taken.
    static std::filesystem::path asideName(const std::filesystem::path& file);

  private:
    struct Db;
    explicit SavedStore(Log& log);
    void set(std::string_view key, Value value);
    void markDirty(std::string_view key);
    bool writeDirty();

    Log& log_;
    std::unique_ptr<Db> db_;
    std::filesystem::path path_;
    std::filesystem::path setAside_;
    std::map<std::string, Value, std::less<>> values_;
    // Nodes made ahead for keys to come (keepRoomForNewKeys), each with room for a key.
    std::vector<decltype(values_)::node_type> spare_;
    // Keys set since the last commit, in the order first set: views of the keys of
    // values_, which never loses a key once the store is open. Reserved ahead, so
    // a frame that sets a value allocates nothing.
    std::vector<std::string_view> dirty_;
    std::set<std::string, std::less<>> failedLogged_;
    std::map<std::string, int, std::less<>> skipped_;
    CommitObserver* observer_ = nullptr;
    uint64_t commits_ = 0;
};

}  // namespace eng

#include "engine/store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <limits>
#include <system_error>
#include <utility>
#include <vector>

#include "engine/log.h"

namespace eng {

namespace fs = std::filesystem;

namespace {

// Longest key accepted. Keys are names the game picks, so this is generous.
constexpr std::size_t kMaxKeyBytes = 256;
// How long a commit waits for another process (the sqlite3 shell, a test) that
// holds the write lock. The engine commits every frame, so this stays short.
constexpr int kBusyTimeoutMs = 250;
// Files SQLite may keep next to the store; they move aside with a damaged file.
constexpr const char* kCompanions[] = {"-wal", "-shm", "-journal"};

// The write-ahead log is kept between runs and restarted from its start after each
// checkpoint, so a commit overwrites blocks the disk already holds: its sync then
// writes data only, about half the time of one that grows the file. A checkpoint
// every kLogCheckpointPages pages keeps the log inside the room written ahead for it.
constexpr int kLogCheckpointPages = 128;
constexpr std::size_t kLogFrameBytes = 24 + 4096;  // frame header and a default page
constexpr std::size_t kLogRoomBytes = 32 + (kLogCheckpointPages + 32) * kLogFrameBytes;
// The first bytes of a log header; zeros (room not used yet) read as no log at all.
constexpr unsigned char kLogMagic[3] = {0x37, 0x7f, 0x06};

// Paths go through this before they reach a log line or an error text, so control characters in a
// file name cannot break the line.
std::string shown(const fs::path& p) {
    return escapeControl(p.string());
}

// A key as it appears in a log line: escaped, and cut short if it is very long.
std::string shownKey(std::string_view key) {
    // A key of 64 bytes is shown whole. For a longer one, key[64] exists and is the first byte to
    // be cut off. If that byte continues a character begun at byte 63, n steps back to 63 and the
    // whole character is dropped.
    constexpr std::size_t kShown = 64;
    if (key.size() <= kShown) return escapeControl(key);
    std::size_t n = kShown;
    // Do not split a UTF-8 sequence.
    while (n > 0 && (static_cast<unsigned char>(key[n]) & 0xC0) == 0x80) --n;
    return escapeControl(key.substr(0, n)) + "...";
}

// The handle is null when SQLite could not even allocate a connection. The text describes the most
// recent call on the connection, so fetch it before making another.
std::string errmsg(sqlite3* db) {
    return db ? sqlite3_errmsg(db) : "out of memory";
}

// Extended result codes keep the primary code in their low byte: SQLITE_CORRUPT_VTAB is 267, and
// 267 & 0xFF gives 11, which is SQLITE_CORRUPT.
bool isDamageCode(int rc) {
    const int primary = rc & 0xFF;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

// Runs a statement that returns at most one interesting row, keeping the first
// column of the first row as text.
int queryFirst(sqlite3* db, const char* sql, std::string* first) {
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
    if (rc != SQLITE_OK) return rc;
    bool gotRow = false;
    // Steps to the end instead of stopping at the first row, so an error met further on is still
    // returned to the caller.
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        if (!gotRow && first) {
            const auto* text = sqlite3_column_text(st, 0);
            *first = text ? reinterpret_cast<const char*>(text) : "";
        }
        gotRow = true;
    }
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) return rc;
    // No row at all also counts as success, with an empty text. The caller must compare the text
    // to tell whether something was found.
    if (!gotRow && first) first->clear();
    return SQLITE_OK;
}

// The result has to fit in 32 bytes with its terminator, because strftime leaves the buffer
// unspecified otherwise. The format used for set-aside names needs 16.
std::string localStamp(const char* format) {
    const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, format, &tm);
    return buf;
}

// Looks at the entry itself and does not follow links, so a link whose target is gone still counts
// as present and its name as taken.
bool present(const fs::path& p) {
    std::error_code ec;
    return fs::symlink_status(p, ec).type() != fs::file_type::not_found && !ec;
}

// Appends to the file name without adding a separator, as SQLite does when it names its companion
// files.
fs::path withSuffix(const fs::path& p, std::string_view suffix) {
    fs::path out = p;
    out += std::string(suffix);
    return out;
}

// Moves `file` and its companions to `<file>.damaged-YYYYMMDD-HHMMSS[-N]`.
// Nothing is ever deleted; on failure `error` says why.
bool moveAside(const fs::path& file, fs::path* aside, std::string* error) {
    // The connection to `file` must be closed before this runs. `aside` is set only when
    // everything has moved, and `error` must not be null.
    const fs::path target = SavedStore::asideName(file);
    std::error_code ec;
    fs::rename(file, target, ec);
    if (ec) {
        *error = ec.message();
        return false;
    }
    // Each companion keeps its suffix after the new name, so SQLite still pairs it with the
    // set-aside file if someone opens that later.
    for (const char* c : kCompanions) {
        const fs::path from = withSuffix(file, c);
        if (!present(from)) continue;
        fs::rename(from, withSuffix(target, c), ec);
        if (ec) {
            // A stale write-ahead log left next to a fresh store would be replayed
            // into it, so the store must not start.
            *error = "moved the file to " + shown(target) + " but not its " + c +
                     " companion: " + ec.message();
            return false;
        }
    }
    *aside = target;
    return true;
}

// One open SQLite connection with the statements a commit needs.
struct Connection {
    // Handles start null and are owned here. Finalizing or closing a null handle does nothing, so
    // a connection that was only partly opened or prepared can be destroyed like a complete one.
    sqlite3* db = nullptr;
    sqlite3_stmt* begin = nullptr;
    sqlite3_stmt* commit = nullptr;
    sqlite3_stmt* rollback = nullptr;
    sqlite3_stmt* upsert = nullptr;

    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() {
        // Statements go before the connection: sqlite3_close_v2 would otherwise keep it open until
        // the last of them is finalized.
        for (sqlite3_stmt* st : {begin, commit, rollback, upsert}) sqlite3_finalize(st);
        sqlite3_close_v2(db);
    }

    int exec(const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

    // Stops at the first statement that fails and returns its code. The upsert compiles only if
    // the saved table exists with both columns and a unique key, so this also serves as a check of
    // the table's layout.
    int prepare() {
        const auto prep = [this](const char* sql, sqlite3_stmt** st) {
            return sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, st, nullptr);
        };
        // IMMEDIATE takes the write lock at the start, so a competing writer shows up at BEGIN and
        // not halfway through the rows.
        int rc = prep("BEGIN IMMEDIATE", &begin);
        if (rc == SQLITE_OK) rc = prep("COMMIT", &commit);
        if (rc == SQLITE_OK) rc = prep("ROLLBACK", &rollback);
        if (rc == SQLITE_OK)
            rc = prep(
                "INSERT INTO saved(key, value) VALUES(?1, ?2) "
                "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                &upsert);
        return rc;
    }

    // Settings that belong to the connection rather than to the file.
    void configure() {
        sqlite3_busy_timeout(db, kBusyTimeoutMs);
        exec("PRAGMA journal_mode=WAL");
        // FULL: the log is synced at every commit, so a commit reported saved is on the
        // disk itself. NORMAL would survive a kill of the game, but not a disk the kernel
        // turns read-only after an error: it drops the pages not yet synced, and every
        // commit since the last checkpoint would be lost though reported saved.
        exec("PRAGMA synchronous=FULL");
        int persist = 1;
        sqlite3_file_control(db, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
        sqlite3_wal_autocheckpoint(db, kLogCheckpointPages);
        // journal_size_limit stays unset: with a kept log, SQLite cuts the log to
        // nothing at close whenever a limit is set, and its room would be lost.
    }

    // Runs a prepared statement that returns no rows.
    int run(sqlite3_stmt* st) {
        // The reset makes the statement ready for its next use and ends its hold on the database.
        // The code returned is the one from the step, with DONE turned into OK so that callers
        // test for a single value.
        const int rc = sqlite3_step(st);
        sqlite3_reset(st);
        return rc == SQLITE_DONE ? SQLITE_OK : rc;
    }
};

// Decides what openFile does with an existing file: Ours is loaded, Damaged is moved aside and
// replaced by a fresh store, and Unusable makes the open fail with the file left where it is.
enum class Verdict { Ours, Damaged, Unusable };

struct Inspection {
    Verdict verdict = Verdict::Unusable;
    std::string reason;
    bool newer = false;  // written by a newer version of the game
};

Inspection damaged(std::string reason) {
    return {Verdict::Damaged, std::move(reason)};
}
Inspection unusable(std::string reason) {
    return {Verdict::Unusable, std::move(reason)};
}

// Decides whether an existing file is a store this game can use, without
// changing it: it may have to be kept aside exactly as it was found.
Inspection inspect(Connection& db, const fs::path& file) {
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    if (ec) return unusable(ec.message());
    if (size == 0) return damaged("the file is empty");

    int rc = sqlite3_open_v2(file.c_str(), &db.db, SQLITE_OPEN_READWRITE, nullptr);
    if (rc != SQLITE_OK) return unusable(errmsg(db.db));
    // Keep SQLite from writing into a file that may be set aside when this
    // connection closes.
    sqlite3_db_config(db.db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_busy_timeout(db.db, kBusyTimeoutMs);
    if (sqlite3_db_readonly(db.db, "main") == 1) return unusable("the file is read-only");

    const auto failed = [&db](int code) {
        return isDamageCode(code) ? damaged(errmsg(db.db)) : unusable(errmsg(db.db));
    };
    std::string text;
    rc = queryFirst(db.db, "PRAGMA quick_check", &text);
    if (rc != SQLITE_OK) return failed(rc);
    if (text != "ok") return damaged("integrity check failed: " + escapeControl(text));

    rc = queryFirst(db.db, "PRAGMA application_id", &text);
    if (rc != SQLITE_OK) return failed(rc);
    const long long appId = std::atoll(text.c_str());
    if (appId == 0) return damaged("it is not a Mudline saved-progress file");
    if (appId != SavedStore::kApplicationId) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "it belongs to another program, application id 0x%08llx",
                      static_cast<unsigned long long>(appId) & 0xFFFFFFFFull);
        return damaged(buf);
    }

    rc = queryFirst(db.db, "PRAGMA user_version", &text);
    if (rc != SQLITE_OK) return failed(rc);
    const long long version = std::atoll(text.c_str());
    if (version > SavedStore::kSchemaVersion) {
        Inspection newer = damaged("it was written by a newer version of Mudline, schema version " +
                                   std::to_string(version));
        newer.newer = true;
        return newer;
    }
    if (version < 1) return damaged("it has no schema version");

    rc = queryFirst(db.db, "SELECT name FROM sqlite_schema WHERE type = 'table' AND name = 'saved'",
                    &text);
    if (rc != SQLITE_OK) return failed(rc);
    if (text != "saved") return damaged("it has no saved table");

    rc = db.prepare();
    if (rc != SQLITE_OK) {
        if ((rc & 0xFF) == SQLITE_ERROR)
            return damaged("the saved table has an unexpected layout: " + errmsg(db.db));
        return failed(rc);
    }
    return {Verdict::Ours, {}};
}

// What a file that is not a regular file is, for the message that refuses it.
std::string fileKind(fs::file_type type) {
    switch (type) {
        case fs::file_type::fifo:
            return "a FIFO";
        case fs::file_type::character:
            return "a character device";
        case fs::file_type::block:
            return "a block device";
        case fs::file_type::socket:
            return "a socket";
        default:
            return "something else";
    }
}

// A write-ahead log with something in it: SQLite applies it to the store when it
// opens the store, whoever left it there. A log the game closed cleanly, and room
// written ahead for one, start with zeros in place of a header: nothing to apply.
bool hasWriteAheadLog(const fs::path& wal, std::uintmax_t* bytes) {
    std::uintmax_t unused = 0;
    if (!bytes) bytes = &unused;
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(wal, ec))) return false;
    *bytes = fs::file_size(wal, ec);
    if (ec || *bytes == 0) return false;
    const int fd = ::open(wal.c_str(), O_RDONLY | O_CLOEXEC);
    // Unreadable: let SQLite decide what it is.
    if (fd < 0) return true;
    unsigned char head[sizeof kLogMagic] = {};
    const ssize_t got = ::pread(fd, head, sizeof head, 0);
    ::close(fd);
    return got != static_cast<ssize_t>(sizeof head) ||
           std::equal(std::begin(head), std::end(head), std::begin(kLogMagic));
}

// Runs `fn` with the log's file open while this connection holds the write lock, so
// no other connection writes to the log meanwhile. What `fn` wrote is synced before
// the lock is let go. False when the lock is taken or `fn` wrote nothing.
template <typename Fn>
bool withLogLocked(Connection& db, const fs::path& wal, Fn fn) {
    if (db.run(db.begin) != SQLITE_OK) return false;
    bool done = false;
    const int fd = ::open(wal.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
        done = fn(fd) && ::fdatasync(fd) == 0;
        ::close(fd);
    }
    db.run(db.rollback);
    return done;
}

bool writeAll(int fd, const void* data, std::size_t size, off_t at) {
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, p, size, at);
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
        at += n;
    }
    return true;
}

// Writes zeros from the end of the log up to kLogRoomBytes (real bytes: space only
// reserved syncs as slowly as new space). On a full disk the log is cut back to
// where it ended; the room is only a saving.
void keepLogRoom(Connection& db, const fs::path& wal) {
    std::error_code ec;
    const auto size = fs::file_size(wal, ec);
    if (!ec && size >= kLogRoomBytes) return;
    withLogLocked(db, wal, [](int fd) {
        // Where the log ends under the lock: nothing is written over a frame.
        struct stat st {};
        if (::fstat(fd, &st) != 0 || st.st_size >= static_cast<off_t>(kLogRoomBytes)) return false;
        const off_t end = st.st_size;
        static const std::vector<char> zeros(64 * 1024, 0);
        for (off_t at = end; at < static_cast<off_t>(kLogRoomBytes);) {
            const std::size_t n =
                std::min(zeros.size(), kLogRoomBytes - static_cast<std::size_t>(at));
            if (!writeAll(fd, zeros.data(), n, at)) {
                [[maybe_unused]] const int cut = ::ftruncate(fd, end);
                return false;
            }
            at += static_cast<off_t>(n);
        }
        return true;
    });
}

// At a clean close: once every frame of the log is in the store and synced (a
// checkpoint that waits for readers says so), the log's header is zeroed, so the
// next start finds room and no log to apply. Left as it is otherwise.
void markLogApplied(Connection& db, const fs::path& wal) {
    constexpr std::size_t kHeaderBytes = 32;
    const auto header = [](int fd, unsigned char* out) {
        return ::pread(fd, out, kHeaderBytes, 0) == static_cast<ssize_t>(kHeaderBytes);
    };
    int inLog = -1;
    int copied = -1;
    if (sqlite3_wal_checkpoint_v2(db.db, "main", SQLITE_CHECKPOINT_RESTART, &inLog, &copied) !=
            SQLITE_OK ||
        inLog < 0 || inLog != copied || !hasWriteAheadLog(wal, nullptr))
        return;
    unsigned char applied[kHeaderBytes] = {};
    const int fd = ::open(wal.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    const bool read = header(fd, applied);
    ::close(fd);
    if (!read) return;
    withLogLocked(db, wal, [&](int log) {
        // Another connection that wrote since the checkpoint restarted the log with a
        // new header (its salts change); then its frames are left alone.
        unsigned char now[kHeaderBytes] = {};
        if (!header(log, now) || !std::equal(now, now + kHeaderBytes, applied)) return false;
        static constexpr unsigned char kZeros[kHeaderBytes] = {};
        return writeAll(log, kZeros, sizeof kZeros, 0);
    });
}

// Whether `file` alone, without the write-ahead log beside it, is a store of ours.
// SQLite cannot tell whose log it is, so a copy of the file is inspected on its own,
// in a scratch directory, leaving the file and its log exactly as they were.
bool oursWithoutLog(const fs::path& file) {
    std::error_code ec;
    const fs::path base = fs::temp_directory_path(ec);
    if (ec) return false;
    std::string pattern = (base / "mudline-store-check-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return false;
    const fs::path scratch = pattern;
    const fs::path copy = scratch / file.filename();
    bool ours = false;
    if (fs::copy_file(file, copy, ec) && !ec) {
        Connection db;
        ours = inspect(db, copy).verdict == Verdict::Ours;
    }
    fs::remove_all(scratch, ec);
    return ours;
}

// Reads every row; a value the game cannot hold is skipped with a message.
int loadValues(sqlite3* db, const fs::path& file,
               std::map<std::string, SavedStore::Value, std::less<>>* values,
               std::map<std::string, int, std::less<>>* skippedTypes,
               std::vector<std::string>* skipped) {
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db, "SELECT key, value FROM saved", -1, &st, nullptr);
    if (rc != SQLITE_OK) return rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        // The text is fetched before its length, since fetching may convert it and the byte count
        // refers to the converted form. The explicit length also keeps any zero bytes inside the
        // key.
        const auto* keyText = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        std::string key(keyText ? keyText : "",
                        static_cast<std::size_t>(sqlite3_column_bytes(st, 0)));
        std::string why;
        if (key.empty() || key.size() > kMaxKeyBytes) {
            why = "the key is " + std::to_string(key.size()) + " bytes long";
        } else {
            switch (sqlite3_column_type(st, 1)) {
                case SQLITE_INTEGER: {
                    const sqlite3_int64 v = sqlite3_column_int64(st, 1);
                    // SQLite integers have 64 bits and the game's have 32: 3000000000 is skipped
                    // because the limit is 2147483647, and is not wrapped to a negative number.
                    if (v < std::numeric_limits<int32_t>::min() ||
                        v > std::numeric_limits<int32_t>::max())
                        why = "integer " + std::to_string(v) + " is out of range";
                    else
                        (*values)[key] = static_cast<int32_t>(v);
                    break;
                }
                case SQLITE_FLOAT: {
                    const double v = sqlite3_column_double(st, 1);
                    // The range is checked before narrowing, so 1e39 is skipped instead of being
                    // cast to a float that cannot hold it. Values written by this store came from
                    // floats and return unchanged.
                    if (!std::isfinite(v))
                        why = "the number is not finite";
                    else if (std::fabs(v) > static_cast<double>(FLT_MAX))
                        why = "the number " + std::to_string(v) + " is out of range";
                    else
                        (*values)[key] = static_cast<float>(v);
                    break;
                }
                case SQLITE_TEXT: {
                    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
                    const auto bytes = static_cast<std::size_t>(sqlite3_column_bytes(st, 1));
                    if (bytes > SavedStore::kMaxStringBytes)
                        why = "the text is " + std::to_string(bytes) + " bytes long, over " +
                              std::to_string(SavedStore::kMaxStringBytes);
                    else
                        (*values)[key] = std::string(text ? text : "", bytes);
                    break;
                }
                case SQLITE_BLOB:
                    why = "it holds binary data";
                    break;
                default:
                    why = "it holds no value";
                    break;
            }
        }
        // Messages are collected, not logged, because a later row may still fail. openFile logs
        // them only once the whole load has succeeded. The skipped row itself stays in the file
        // until its key is set and committed.
        if (!why.empty()) {
            skipped->push_back("Saved value " + shownKey(key) + " in " + shown(file) +
                               " was skipped (" + why + "); using the default.");
            (*skippedTypes)[key] = sqlite3_column_type(st, 1);
        }
    }
    sqlite3_finalize(st);
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

}  // namespace

// Adds nothing to Connection; it makes the type from the unnamed namespace available under a name
// that belongs to the class.
struct SavedStore::Db : Connection {};

// Finds a name that is free both for the file and for each companion, so a rename cannot replace
// something kept earlier. If the plain stamped name is taken, the next tries end in -1, -2 and so
// on.
fs::path SavedStore::asideName(const fs::path& file) {
    const std::string base = file.string() + ".damaged-" + localStamp("%Y%m%d-%H%M%S");
    fs::path target = base;
    for (int n = 1;; ++n) {
        bool taken = present(target);
        for (const char* c : kCompanions) taken = taken || present(withSuffix(target, c));
        if (!taken) return target;
        target = base + "-" + std::to_string(n);
    }
}

SavedStore::SavedStore(Log& log) : log_(log) {}

SavedStore::~SavedStore() {
    // The last commit runs here, and no exception may leave a destructor. Only running out
    // of memory can throw in commit(); the writes since the one before are then lost, as
    // in a crash, and the file keeps what that one saved.
    try {
        if (db_) {
            commit();
            markLogApplied(*db_, withSuffix(path_, "-wal"));
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mudline: the last save failed: %s\n", e.what());
    }
}

// With no connection, commit just empties the dirty list and reports success, so callers need no
// special case.
std::unique_ptr<SavedStore> SavedStore::inMemory(Log& log) {
    return std::unique_ptr<SavedStore>(new SavedStore(log));
}

std::unique_ptr<SavedStore> SavedStore::openFile(const fs::path& file, Log& log,
                                                 std::string* error) {
    const auto fail = [&](const std::string& message) -> std::unique_ptr<SavedStore> {
        if (error) *error = message;
        return nullptr;
    };
    const std::string where = shown(file);
    std::unique_ptr<SavedStore> store(new SavedStore(log));
    store->path_ = file;

    std::error_code ec;
    const auto status = fs::status(file, ec);
    if (status.type() == fs::file_type::directory)
        return fail("cannot write saved progress to " + where + ": it is a directory");
    // A FIFO, a device (/dev/null) or a socket: never opened, since opening a FIFO
    // could wait for a writer forever.
    if (status.type() != fs::file_type::regular && status.type() != fs::file_type::not_found &&
        status.type() != fs::file_type::none)
        return fail("cannot open saved progress at " + where + ": it is " +
                    fileKind(status.type()) + ", not a regular file");

    if (present(file)) {
        const fs::path wal = withSuffix(file, "-wal");
        std::uintmax_t walBytes = 0;
        bool walApplied = hasWriteAheadLog(wal, &walBytes);
        auto db = std::make_unique<Db>();
        Inspection found = inspect(*db, file);
        // A log another database wrote makes a healthy store look foreign or broken:
        // then only the log is kept aside and the store opens as it is. A log of a
        // newer version of the game belongs with its store, which goes aside whole.
        if (found.verdict != Verdict::Ours && walApplied && !found.newer && oursWithoutLog(file)) {
            db.reset();
            const fs::path walAside = asideName(wal);
            fs::rename(wal, walAside, ec);
            if (ec)
                return fail("cannot set aside the write-ahead log " + shown(wal) +
                            " that does not belong to saved progress at " + where + ": " +
                            ec.message());
            log.error("Write-ahead log " + shown(wal) + " could not be applied to the saved " +
                      "progress beside it (with it, " + found.reason + "); kept it as " +
                      shown(walAside) + " and opened the saved progress as it was.");
            db = std::make_unique<Db>();
            walApplied = false;
            found = inspect(*db, file);
        }
        if (found.verdict == Verdict::Ours) {
            std::vector<std::string> skipped;
            const int rc = loadValues(db->db, file, &store->values_, &store->skipped_, &skipped);
            if (rc == SQLITE_OK) {
                sqlite3_db_config(db->db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
                db->configure();
                keepLogRoom(*db, wal);
                if (walApplied)
                    log.info("Found a write-ahead log " + shown(wal) + " (" +
                             std::to_string(walBytes) +
                             " bytes) beside the saved progress, left by a run that did not "
                             "close it or by another program; applied it.");
                for (const auto& line : skipped) log.error(line);
                store->db_ = std::move(db);
                return store;
            }
            store->values_.clear();
            store->skipped_.clear();
            found = isDamageCode(rc) ? damaged(errmsg(db->db)) : unusable(errmsg(db->db));
        }
        db.reset();
        if (found.verdict == Verdict::Unusable)
            return fail("cannot open saved progress at " + where + ": " + found.reason);
        std::string why;
        if (!moveAside(file, &store->setAside_, &why))
            return fail("cannot set aside damaged saved progress at " + where + ": " + why);
        log.error("Saved progress at " + where + " could not be read (" + found.reason +
                  "); kept it as " + shown(store->setAside_) + " and started with defaults.");
    }

    // A fresh store. It is built complete under a temporary name and renamed into
    // place, so a start killed half way never leaves a half-made file where the
    // store belongs (the next start would take it for a damaged one).
    if (file.has_parent_path()) {
        fs::create_directories(file.parent_path(), ec);
        if (ec) return fail("cannot write saved progress to " + where + ": " + ec.message());
    }
    const fs::path building = withSuffix(file, ".new");
    // Only ever an empty store an earlier start did not finish.
    const auto removeBuilding = [&building] {
        std::error_code ignored;
        fs::remove(building, ignored);
        for (const char* c : kCompanions) fs::remove(withSuffix(building, c), ignored);
    };
    removeBuilding();
    auto db = std::make_unique<Db>();
    int rc = sqlite3_open_v2(building.c_str(), &db->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                             nullptr);
    if (rc == SQLITE_OK) {
        const std::string init =
            "PRAGMA synchronous=FULL;BEGIN IMMEDIATE;"
            "CREATE TABLE saved(key TEXT PRIMARY KEY NOT NULL, value);"
            "PRAGMA application_id = " +
            std::to_string(kApplicationId) +
            ";PRAGMA user_version = " + std::to_string(kSchemaVersion) + ";COMMIT;";
        rc = db->exec(init.c_str());
    }
    std::string reason = rc == SQLITE_OK ? "" : errmsg(db->db);
    db.reset();
    if (rc == SQLITE_OK) {
        fs::rename(building, file, ec);
        if (ec) {
            rc = SQLITE_CANTOPEN;
            reason = ec.message();
        }
    }
    if (rc == SQLITE_OK) {
        db = std::make_unique<Db>();
        rc = sqlite3_open_v2(file.c_str(), &db->db, SQLITE_OPEN_READWRITE, nullptr);
        if (rc == SQLITE_OK) db->configure();
        if (rc == SQLITE_OK) rc = db->prepare();
        if (rc == SQLITE_OK) keepLogRoom(*db, withSuffix(file, "-wal"));
        if (rc != SQLITE_OK) {
            reason = errmsg(db->db);
            db.reset();
            // Only what this call just created is removed; it holds nothing yet.
            fs::remove(file, ec);
            for (const char* c : kCompanions) fs::remove(withSuffix(file, c), ec);
        }
    }
    if (rc != SQLITE_OK) {
        removeBuilding();
        return fail("cannot write saved progress to " + where + ": " + reason);
    }
    store->db_ = std::move(db);
    return store;
}

// The getters do not convert between types: a key holding the float 1.0 reads as 0 here, just like
// a key that is absent.
int32_t SavedStore::getInt(std::string_view key) const {
    const auto it = values_.find(key);
    if (it == values_.end()) return 0;
    const auto* v = std::get_if<int32_t>(&it->second);
    return v ? *v : 0;
}

float SavedStore::getFloat(std::string_view key) const {
    const auto it = values_.find(key);
    if (it == values_.end()) return 0.0f;
    const auto* v = std::get_if<float>(&it->second);
    return v ? *v : 0.0f;
}

std::string SavedStore::getString(std::string_view key) const {
    const auto it = values_.find(key);
    if (it == values_.end()) return {};
    const auto* v = std::get_if<std::string>(&it->second);
    return v ? *v : std::string();
}

void SavedStore::setInt(std::string_view key, int32_t value) {
    set(key, value);
}

void SavedStore::setFloat(std::string_view key, float value) {
    if (!std::isfinite(value)) {
        // SQLite would store NaN as NULL, and the next run could not read it back.
        log_.error("Refused to save " + shownKey(key) + ": the number is not finite; kept " +
                   "the old value.");
        return;
    }
    set(key, value);
}

void SavedStore::setString(std::string_view key, std::string_view value) {
    // Checked before the copy is made. The same limit applies when loading, so a text accepted
    // here is not skipped for its length on the next start.
    if (value.size() > kMaxStringBytes) {
        log_.error("Refused to save " + shownKey(key) + ": the text is " +
                   std::to_string(value.size()) + " bytes long, over " +
                   std::to_string(kMaxStringBytes) + "; kept the old value.");
        return;
    }
    set(key, std::string(value));
}

void SavedStore::set(std::string_view key, Value value) {
    // The limits match those in loadValues: 256 bytes is accepted, 257 is refused. The map is left
    // untouched on refusal.
    if (key.empty() || key.size() > kMaxKeyBytes) {
        log_.error("Refused to save key " + shownKey(key) + ": it is " +
                   std::to_string(key.size()) + " bytes long, keys must be 1 to " +
                   std::to_string(kMaxKeyBytes) + " bytes.");
        return;
    }
    auto it = values_.find(key);
    if (it != values_.end()) {
        // Setting the same value again (every frame, say) leaves nothing to write.
        // Floats compare by bits so that -0.0 replaces 0.0.
        const bool same = it->second.index() == value.index() &&
                          (std::holds_alternative<float>(value)
                               ? std::bit_cast<uint32_t>(std::get<float>(it->second)) ==
                                     std::bit_cast<uint32_t>(std::get<float>(value))
                               : it->second == value);
        if (same) return;
        // A value of another type simply replaces the old one. The dirty list gets the map's own
        // key, not the caller's view, because it must outlive this call.
        it->second = std::move(value);
        markDirty(it->first);
    } else if (!spare_.empty() && key.size() <= spare_.back().key().capacity()) {
        // Reuses a node made by keepRoomForNewKeys, so adding the key needs no allocation for the
        // node or the key text. A key longer than the spare's capacity takes the ordinary path
        // below.
        auto node = std::move(spare_.back());
        spare_.pop_back();
        node.key().assign(key);
        node.mapped() = std::move(value);
        // The lookup above found no such key, so the insert succeeds and the node is not handed
        // back.
        const auto added = values_.insert(std::move(node)).position;
        markDirty(added->first);
    } else {
        const auto added = values_.emplace(std::string(key), std::move(value)).first;
        markDirty(added->first);
    }
}

// Tops the spares up to `count`; call it again after new keys have used some. Each spare is made
// by putting an entry in a throwaway map and extracting its node, which keeps the key's reserved
// 64 bytes.
void SavedStore::keepRoomForNewKeys(std::size_t count) {
    constexpr std::size_t kRoomBytes = 64;
    spare_.reserve(count);
    while (spare_.size() < count) {
        decltype(values_) one;
        std::string key;
        key.reserve(kRoomBytes);
        one.emplace(std::move(key), Value{});
        spare_.push_back(one.extract(one.begin()));
    }
}

// `key` must be a key stored in values_, as only a view of it is kept. Map entries do not move
// when others are added, so the view holds until commit.
void SavedStore::markDirty(std::string_view key) {
    // Compares the text, so a key set several times between commits is written once, with its
    // latest value.
    if (std::find(dirty_.begin(), dirty_.end(), key) != dirty_.end()) return;
    if (dirty_.capacity() == 0) dirty_.reserve(64);
    dirty_.push_back(key);
}

bool SavedStore::commit() {
    if (dirty_.empty()) return true;
    if (!db_) {
        dirty_.clear();
        return true;
    }
    // Failed attempts use up a number too, so a retry reaches the observer under a new one.
    const uint64_t number = ++commits_;
    std::sort(dirty_.begin(), dirty_.end());  // each block in key order
    if (observer_) {
        // The writes point into values_ instead of copying, so an observer that needs a value
        // later has to copy it.
        std::vector<Write> writes;
        writes.reserve(dirty_.size());
        for (const auto& key : dirty_) {
            const auto it = values_.find(key);
            if (it != values_.end()) writes.push_back({key, &it->second});
        }
        observer_->commitStarts(number, writes);
    }
    // The dirty list survives a failure. If 5 could not be written and the value has since become
    // 7, the next commit writes 7, because values are read from the map at that moment.
    const bool saved = writeDirty();
    if (observer_) observer_->commitEnds(number, saved);
    return saved;
}

bool SavedStore::writeDirty() {
    Db& db = *db_;
    std::string reason;
    int rc = db.run(db.begin);
    if (rc == SQLITE_OK) {
        for (const auto& key : dirty_) {
            const auto it = values_.find(key);
            if (it == values_.end()) continue;
            // SQLITE_STATIC means SQLite does not copy the text. The buffers belong to values_ and
            // stay unchanged until the statement has run, after which the bindings are cleared.
            sqlite3_bind_text(db.upsert, 1, key.data(), static_cast<int>(key.size()),
                              SQLITE_STATIC);
            if (const auto* i = std::get_if<int32_t>(&it->second)) {
                sqlite3_bind_int(db.upsert, 2, *i);
            } else if (const auto* f = std::get_if<float>(&it->second)) {
                sqlite3_bind_double(db.upsert, 2, static_cast<double>(*f));
            } else {
                const auto& s = std::get<std::string>(it->second);
                sqlite3_bind_text(db.upsert, 2, s.data(), static_cast<int>(s.size()),
                                  SQLITE_STATIC);
            }
            rc = db.run(db.upsert);
            sqlite3_clear_bindings(db.upsert);
            // One failing row abandons the whole batch, so the file does not end up with only some
            // of a commit's changes.
            if (rc != SQLITE_OK) break;
        }
        if (rc == SQLITE_OK) rc = db.run(db.commit);
    }
    if (rc == SQLITE_OK) {
        // Once a key has been saved, a later failure of that key is news again and is logged
        // afresh.
        for (const auto& key : dirty_)
            if (const auto f = failedLogged_.find(key); f != failedLogged_.end())
                failedLogged_.erase(f);
        dirty_.clear();
        return true;
    }
    // Taken before the rollback, which would replace the message with its own result.
    reason = errmsg(db.db);
    // Autocommit is off only while a transaction is open. A failed BEGIN opened none, and some
    // errors make SQLite roll back by itself. One left open would make the next BEGIN fail.
    if (sqlite3_get_autocommit(db.db) == 0) db.run(db.rollback);
    for (const auto& key : dirty_) {
        // Commits may be retried every frame, so each key is logged on its first failure and then
        // stays quiet until it has been saved.
        if (failedLogged_.emplace(key).second)
            log_.error("Could not save " + shownKey(key) + " to " + shown(path_) + " (" + reason +
                       "); keeping it in memory and trying again.");
    }
    return false;
}

// Visits the values in key order, including changes not yet committed.
void SavedStore::forEach(const std::function<void(const std::string&, const Value&)>& fn) const {
    for (const auto& [key, value] : values_) fn(key, value);
}

}  // namespace eng

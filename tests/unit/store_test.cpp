#include "engine/store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <csignal>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/log.h"

namespace {

namespace fs = std::filesystem;
using eng::SavedStore;

// Binary mode keeps the bytes exact for comparison. A file that can't be opened reads as an empty
// string.
std::string readBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Replaces what the file held. The stream closes on return, so the bytes are written out before
// the next step opens the file.
void writeBytes(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// A connection of our own, as a second process (the sqlite3 shell) would have.
class Raw {
  public:
    // The flags decide whether a missing file is created or is an error. A failed open is recorded
    // but doesn't stop the test.
    Raw(const fs::path& p, int flags) {
        EXPECT_EQ(sqlite3_open_v2(p.c_str(), &db_, flags, nullptr), SQLITE_OK);
    }
    // Closing the last connection to a WAL database normally folds the log into the main file and
    // deletes it, unless keepWalOnClose() was called first.
    ~Raw() { sqlite3_close(db_); }
    // The object owns its handle; a copy would close it a second time.
    Raw(const Raw&) = delete;
    Raw& operator=(const Raw&) = delete;

    // Runs all the statements in the string, separated by semicolons, and stops at the first that
    // fails.
    void exec(const std::string& sql) {
        char* msg = nullptr;
        EXPECT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &msg), SQLITE_OK)
            << sql << ": " << (msg ? msg : "");
        // SQLite allocates the message, so SQLite must free it; freeing null does nothing.
        sqlite3_free(msg);
    }

    // Leaves committed pages in the -wal file at close, as a crash would.
    void keepWalOnClose() { sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr); }

    // One value as SQLite stores it: the storage class named by typeof(), and the value rendered
    // as text, with NULL rendered as an empty string.
    struct Cell {
        std::string type;
        std::string text;
    };
    // Reads the whole table, keyed by name. The type comes from typeof() in the query, so fetching
    // the value as text can't change the type reported.
    std::map<std::string, Cell> rows() {
        std::map<std::string, Cell> out;
        sqlite3_stmt* st = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db_, "SELECT key, typeof(value), value FROM saved", -1, &st,
                                     nullptr),
                  SQLITE_OK)
            << sqlite3_errmsg(db_);
        while (sqlite3_step(st) == SQLITE_ROW) {
            // The text is fetched before its byte count, so that the count refers to the text
            // form. Passing the length explicitly keeps bytes after an embedded NUL.
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, 2));
            out[reinterpret_cast<const char*>(sqlite3_column_text(st, 0))] = {
                reinterpret_cast<const char*>(sqlite3_column_text(st, 1)),
                std::string(text ? text : "",
                            static_cast<std::size_t>(sqlite3_column_bytes(st, 2)))};
        }
        // The statement must be finalized before the destructor runs, since sqlite3_close refuses
        // to close a connection that still has one.
        sqlite3_finalize(st);
        return out;
    }

  private:
    sqlite3* db_ = nullptr;
};

// Opens a new read-only connection for each call, so it sees just what has been committed and
// can't create a missing file.
std::map<std::string, Raw::Cell> rowsOnDisk(const fs::path& p) {
    return Raw(p, SQLITE_OPEN_READONLY).rows();
}

// A database file laid out the way the game writes it, for tests that doctor one.
void makeStoreFile(const fs::path& p, int32_t appId, int version, const std::string& extraSql) {
    // The connection closes on return, so callers may then truncate the file or hand it to the
    // store. extraSql runs last, when the table already exists, and can fill it or drop it.
    Raw raw(p, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    raw.exec("PRAGMA application_id = " + std::to_string(appId) +
             "; PRAGMA user_version = " + std::to_string(version) +
             "; CREATE TABLE saved(key TEXT PRIMARY KEY NOT NULL, value);" + extraSql);
}

// Gives each test an empty directory and a log whose lines it can count, so neither files nor
// errors carry over between tests.
class SavedStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "mud_store_XXXXXX").string();
        // mkdtemp replaces the X's in place with a unique suffix, so it needs a writable buffer,
        // and the path is taken from that buffer afterwards.
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        log_.addSink(mem_);
    }
    // Runs after the test body's locals are gone, so stores held there have already made their
    // last commit and closed.
    void TearDown() override { fs::remove_all(dir_); }

    // Fails the test with the store's own message when opening fails, but still returns null; a
    // caller that goes on to use the result relies on success.
    std::unique_ptr<SavedStore> open(const fs::path& p) {
        std::string error;
        auto store = SavedStore::openFile(p, log_, &error);
        EXPECT_NE(store, nullptr) << error;
        return store;
    }
    // Counts the error lines since the log was last cleared; the comparison adds 1 or 0 for each
    // line.
    std::size_t errors() const {
        std::size_t n = 0;
        for (const auto& l : mem_->lines()) n += l.level == eng::LogLevel::Error;
        return n;
    }

    fs::path dir_;
    eng::Log log_;
    std::shared_ptr<eng::MemoryLogSink> mem_ = std::make_shared<eng::MemoryLogSink>();
};

// A read with the wrong type gives that type's default and doesn't convert: the integer 7 reads as
// 0.0f, not 7.0f. Both kinds of store go through the same checks, and none of these reads may log
// an error.
TEST_F(SavedStoreTest, MissingKeysAndWrongTypeReadsGiveDefaults) {
    auto onFile = open(dir_ / "saved.db");
    auto inMemory = SavedStore::inMemory(log_);
    for (SavedStore* s : {onFile.get(), inMemory.get()}) {
        EXPECT_EQ(s->getInt("laps"), 0);
        EXPECT_EQ(s->getFloat("laps"), 0.0f);
        EXPECT_EQ(s->getString("laps"), "");

        s->setInt("i", 7);
        s->setFloat("f", 1.5f);
        s->setString("s", "mud");
        EXPECT_EQ(s->getFloat("i"), 0.0f);
        EXPECT_EQ(s->getString("i"), "");
        EXPECT_EQ(s->getInt("f"), 0);
        EXPECT_EQ(s->getString("f"), "");
        EXPECT_EQ(s->getInt("s"), 0);
        EXPECT_EQ(s->getFloat("s"), 0.0f);
        EXPECT_TRUE(s->hasPending());
        EXPECT_TRUE(s->commit());
        EXPECT_FALSE(s->hasPending());
    }
    EXPECT_TRUE(onFile->setAsidePath().empty());
    EXPECT_EQ(errors(), 0u);
}

TEST_F(SavedStoreTest, ValuesKeepTypeAndBitsAcrossReopen) {
    const fs::path file = dir_ / "saved.db";
    // Text that would break a line-based format, careless quoting or C string handling. The NUL
    // case needs its length of 10 (3 + 1 + 6), or the string would end after "nul".
    const std::string tricky[] = {"two\nlines",
                                  "a=b",
                                  "say \"hi\" 'there'",
                                  std::string("nul\0inside", 10),
                                  "'; DROP TABLE saved; --",
                                  "caf\xc3\xa9",
                                  ""};
    {
        // The inner scope closes the store, so the checks below read from the file.
        auto s = open(file);
        s->setInt("int.max", 2147483647);
        s->setInt("int.min", -2147483647 - 1);
        s->setFloat("lap.best", 83.9f);
        // 1e-45f rounds to the smallest subnormal float, which is lost if anything on the way
        // flushes tiny values to zero.
        s->setFloat("tiny", 1e-45f);
        s->setFloat("neg.zero", -0.0f);
        for (std::size_t i = 0; i < std::size(tricky); ++i)
            s->setString("text." + std::to_string(i), tricky[i]);
        ASSERT_TRUE(s->commit());
        s->setInt("set.before.quit", 5);  // left for the destructor to commit
    }
    const auto disk = rowsOnDisk(file);
    EXPECT_EQ(disk.at("int.max").type, "integer");
    EXPECT_EQ(disk.at("lap.best").type, "real");
    EXPECT_EQ(disk.at("text.3").type, "text");
    EXPECT_EQ(disk.at("text.3").text, tricky[3]);

    auto s = open(file);
    EXPECT_EQ(s->getInt("int.max"), 2147483647);
    EXPECT_EQ(s->getInt("int.min"), -2147483647 - 1);
    EXPECT_EQ(std::bit_cast<uint32_t>(s->getFloat("lap.best")), std::bit_cast<uint32_t>(83.9f));
    EXPECT_EQ(std::bit_cast<uint32_t>(s->getFloat("tiny")), std::bit_cast<uint32_t>(1e-45f));
    // -0.0f compares equal to 0.0f, which is also the default for a missing key, so only the sign
    // bit shows that the value survived.
    EXPECT_TRUE(std::signbit(s->getFloat("neg.zero")));
    for (std::size_t i = 0; i < std::size(tricky); ++i)
        EXPECT_EQ(s->getString("text." + std::to_string(i)), tricky[i]) << i;
    EXPECT_EQ(s->getInt("set.before.quit"), 5);

    std::vector<std::string> keys;
    s->forEach([&](const std::string& k, const SavedStore::Value&) { keys.push_back(k); });
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    // Six keys are set by name, counting the one left to the destructor, plus one for each tricky
    // string: 6 + 7 = 13.
    EXPECT_EQ(keys.size(), 6u + std::size(tricky));
    EXPECT_EQ(errors(), 0u);
}

// Room made ahead for new keys (at each scene switch) holds them like any other: in
// key order, saved, read back; a key longer than the room, or past it, is made as usual.
TEST_F(SavedStoreTest, KeysSavedIntoRoomMadeAheadKeepTheirValues) {
    const fs::path file = dir_ / "saved.db";
    const std::string longKey(200, 'k');
    {
        auto s = open(file);
        s->setInt("existing", 1);
        // Five new keys follow for a room of three, so at least two of them have to be made
        // without it.
        s->keepRoomForNewKeys(3);
        s->setInt("split.2", 7);
        s->setString("rider", "Ana\n'x'");
        s->setInt(longKey, 9);
        s->setFloat("split.1", 1.5f);
        s->setInt("past.the.room", 4);
        s->keepRoomForNewKeys(2);  // tops up; nothing is saved for it
        ASSERT_TRUE(s->commit());
    }
    auto s = open(file);
    EXPECT_EQ(s->getInt("existing"), 1);
    EXPECT_EQ(s->getInt("split.2"), 7);
    EXPECT_EQ(s->getString("rider"), "Ana\n'x'");
    EXPECT_EQ(s->getInt(longKey), 9);
    EXPECT_EQ(s->getFloat("split.1"), 1.5f);
    EXPECT_EQ(s->getInt("past.the.room"), 4);
    std::vector<std::string> keys;
    s->forEach([&](const std::string& k, const SavedStore::Value&) { keys.push_back(k); });
    // Key order doesn't depend on the order of setting: split.2 was set before split.1 but comes
    // after it.
    EXPECT_EQ(keys, (std::vector<std::string>{"existing", longKey, "past.the.room", "rider",
                                              "split.1", "split.2"}));
    // Six keys were set and six rows exist, so unused room leaves no rows behind.
    EXPECT_EQ(rowsOnDisk(file).size(), 6u);
}

// A set value can be read back from the store at once, while a second connection sees nothing of
// it until commit().
TEST_F(SavedStoreTest, ValuesReachTheFileOnlyAtCommit) {
    const fs::path file = dir_ / "saved.db";
    auto s = open(file);
    s->setInt("laps", 3);
    s->setString("rider", "Ana");
    EXPECT_EQ(s->getInt("laps"), 3);
    EXPECT_TRUE(rowsOnDisk(file).empty());

    ASSERT_TRUE(s->commit());
    auto disk = rowsOnDisk(file);
    ASSERT_EQ(disk.size(), 2u);
    EXPECT_EQ(disk.at("laps").text, "3");
    EXPECT_EQ(disk.at("rider").text, "Ana");

    // Setting a value it already has leaves nothing to write.
    s->setInt("laps", 3);
    EXPECT_FALSE(s->hasPending());
    s->setInt("laps", 4);
    EXPECT_TRUE(s->hasPending());
    EXPECT_EQ(rowsOnDisk(file).at("laps").text, "3");
}

// A commit is in the file when commit() returns, not only once the store closes: a
// game killed (SIGKILL) straight after it keeps every value, the last one included,
// and the next start reads them back from the log it left without calling the store
// damaged.
TEST_F(SavedStoreTest, ACommitSurvivesAKillRightAfterItReturns) {
    const fs::path file = dir_ / "saved.db";
    {
        auto s = open(file);
        s->setInt("coins", 10);
        ASSERT_TRUE(s->commit());
    }
    const pid_t game = ::fork();
    ASSERT_NE(game, -1);
    if (game == 0) {
        std::string error;
        auto s = SavedStore::openFile(file, log_, &error);
        if (!s) ::_exit(2);
        s->setInt("coins", 70);
        s->setFloat("best", 61.25f);
        if (!s->commit()) ::_exit(3);
        s->setInt("coins", 120);
        s->setString("rider", "Ana");
        if (!s->commit()) ::_exit(3);
        s->setInt("coins", 999);  // never committed: the kill comes first
        ::raise(SIGKILL);
        ::_exit(4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(game, &status, 0), game);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the game ended with status " << status;
    // Nothing checkpointed the log at a close: the last commits are only in it.
    ASSERT_GT(fs::file_size(file.string() + "-wal"), 0u);

    const auto disk = rowsOnDisk(file);
    ASSERT_EQ(disk.size(), 3u);
    EXPECT_EQ(disk.at("coins").text, "120");
    EXPECT_EQ(disk.at("best").text, "61.25");
    EXPECT_EQ(disk.at("rider").text, "Ana");
    auto s = open(file);
    EXPECT_EQ(s->getInt("coins"), 120);
    EXPECT_EQ(s->getString("rider"), "Ana");
    EXPECT_TRUE(s->setAsidePath().empty());
    EXPECT_EQ(errors(), 0u);
}

TEST_F(SavedStoreTest, RefusesOverlongValuesAndBadKeys) {
    auto s = open(dir_ / "saved.db");
    // Exactly the limit is accepted; one byte more is refused below, and the earlier value stays
    // in place.
    s->setString("note", std::string(SavedStore::kMaxStringBytes, 'x'));
    EXPECT_EQ(s->getString("note").size(), SavedStore::kMaxStringBytes);

    s->setString("note", std::string(SavedStore::kMaxStringBytes + 1, 'y'));
    EXPECT_EQ(s->getString("note"), std::string(SavedStore::kMaxStringBytes, 'x'));
    EXPECT_TRUE(mem_->contains("note"));
    EXPECT_TRUE(mem_->contains("4097"));

    const std::string longKey(257, 'k');
    s->setInt(longKey, 1);
    s->setInt("", 1);
    s->setFloat("speed", std::nanf(""));
    s->setFloat("speed", INFINITY);
    EXPECT_EQ(s->getInt(longKey), 0);
    EXPECT_EQ(s->getInt(""), 0);
    EXPECT_EQ(s->getFloat("speed"), 0.0f);
    // One error for each refusal: the overlong note, the 257-byte key, the empty key, the NaN and
    // the infinity.
    EXPECT_EQ(errors(), 5u);
    EXPECT_TRUE(mem_->contains("257"));
    EXPECT_TRUE(mem_->contains("speed"));
}

// Each case makes a file the store can't accept. The store must move it aside unchanged, say so
// once, and start an empty store under the original name.
TEST_F(SavedStoreTest, DamagedFilesAreKeptAsideAndPlayStartsFromDefaults) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
    };
    const Case cases[] = {
        {"empty file", [](const fs::path& p) { writeBytes(p, ""); }},
        {"random bytes with companions",
         [](const fs::path& p) {
             std::string junk;
             // A generator with a fixed seed yields the same junk on each run. Unsigned overflow
             // wraps by definition, and the top byte of each step is kept.
             uint32_t x = 12345;
             for (int i = 0; i < 5000; ++i) {
                 x = x * 1103515245u + 12345u;
                 junk += static_cast<char>(x >> 24);
             }
             writeBytes(p, junk);
             // A -wal file belongs to the database beside it, so it has to move aside too and not
             // be left for the fresh store.
             writeBytes(fs::path(p.string() + "-wal"), "not really a wal");
             writeBytes(fs::path(p.string() + "-shm"), "not really a shm");
         }},
        {"truncated store",
         [](const fs::path& p) {
             makeStoreFile(p, SavedStore::kApplicationId, 1,
                           "INSERT INTO saved VALUES('laps', 3);");
             // The header at the front survives the cut, so the file still begins like a database
             // of the right kind and the damage lies further in.
             fs::resize_file(p, fs::file_size(p) / 2);
         }},
        {"another program's database",
         [](const fs::path& p) { makeStoreFile(p, 0x12345678, 1, ""); }},
        {"plain database", [](const fs::path& p) { makeStoreFile(p, 0, 0, ""); }},
        {"newer game version",
         [](const fs::path& p) {
             makeStoreFile(p, SavedStore::kApplicationId, 99, "INSERT INTO saved VALUES('a', 1);");
         }},
        {"newer game version, changes still in its log",
         [](const fs::path& p) {
             // The version and the table are committed to the -wal file and never folded back, so
             // the main file alone doesn't show version 2. The store has to read through the log
             // to see it, yet leave both files as they were.
             Raw raw(p, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
             raw.exec("PRAGMA journal_mode=WAL; PRAGMA application_id = " +
                      std::to_string(SavedStore::kApplicationId) +
                      "; PRAGMA user_version = 2;"
                      "CREATE TABLE saved(key TEXT PRIMARY KEY NOT NULL, value);");
             raw.keepWalOnClose();
         }},
        {"no saved table",
         [](const fs::path& p) {
             // The application id and version are right here; only the missing table gives the
             // file away.
             makeStoreFile(p, SavedStore::kApplicationId, 1, "DROP TABLE saved;");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the previous case's messages, so the counts below belong to this case alone.
        mem_->clear();
        const fs::path file = dir_ / (std::string(c.name) + ".db");
        c.make(file);
        // Both files are copied into memory before the store opens them, since opening moves them.
        const std::string original = readBytes(file);
        const bool hadWal = fs::exists(file.string() + "-wal");
        const std::string wal = hadWal ? readBytes(file.string() + "-wal") : "";

        auto s = open(file);
        ASSERT_NE(s, nullptr);
        const fs::path aside = s->setAsidePath();
        ASSERT_FALSE(aside.empty());
        EXPECT_EQ(readBytes(aside), original);
        if (hadWal) {
            EXPECT_EQ(readBytes(aside.string() + "-wal"), wal);
        }
        EXPECT_EQ(mem_->count("could not be read"), 1u);
        EXPECT_TRUE(mem_->contains(aside.string()));
        EXPECT_EQ(s->getInt("laps"), 0);

        // The fresh store works and is accepted on the next start.
        s->setInt("laps", 9);
        EXPECT_TRUE(s->commit());
        // Closes the old store first. Assigning straight from open() would open the second store
        // while the first was still alive.
        s.reset();
        mem_->clear();
        s = open(file);
        EXPECT_EQ(s->getInt("laps"), 9);
        EXPECT_TRUE(s->setAsidePath().empty());
        EXPECT_EQ(errors(), 0u);
    }
}

// A fresh store is built under a temporary name and renamed into place, so a first
// start killed half way leaves at most that temporary file, which the next start
// replaces without calling anything damaged.
TEST_F(SavedStoreTest, AFirstStartCutShortLeavesNothingTakenForDamaged) {
    const fs::path file = dir_ / "saved.db";
    writeBytes(fs::path(file.string() + ".new"), "");
    // A journal is matched to its database by name, so one left over could be taken for the new
    // temporary file's own.
    writeBytes(fs::path(file.string() + ".new-journal"), "half a journal");
    auto s = open(file);
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->setAsidePath().empty());
    EXPECT_FALSE(fs::exists(file.string() + ".new"));
    EXPECT_FALSE(fs::exists(file.string() + ".new-journal"));
    s->setInt("laps", 4);
    EXPECT_TRUE(s->commit());
    s.reset();
    // The store made here lasts until the end of the statement, long enough for the read.
    EXPECT_EQ(open(file)->getInt("laps"), 4);
    EXPECT_EQ(errors(), 0u);
}

TEST_F(SavedStoreTest, EachDamagedFileGetsItsOwnAsideName) {
    const fs::path file = dir_ / "saved.db";
    writeBytes(file, "first junk that is not a database at all.........................");
    // The temporary store closes at the end of the statement, so the next write can replace the
    // fresh file it left under the original name.
    const fs::path first = open(file)->setAsidePath();
    writeBytes(file, "second junk that is not a database either.......................");
    const fs::path second = open(file)->setAsidePath();
    EXPECT_NE(first, second);
    EXPECT_EQ(readBytes(first).substr(0, 5), "first");
    EXPECT_EQ(readBytes(second).substr(0, 6), "second");
    // rfind with position 0 can only match at the start, so this checks that the aside name begins
    // with the original path.
    EXPECT_EQ(first.string().rfind(file.string() + ".damaged-", 0), 0u);
}

TEST_F(SavedStoreTest, UnreadableValuesAreSkippedAndTheRestLoads) {
    const fs::path file = dir_ / "saved.db";
    // The value column has no declared type, so each row keeps its own. Six rows don't fit:
    // 4294967296 is 2^32, too big for an int; 1e300 is beyond float; 9e999 becomes infinity; a
    // blob and a NULL are no supported type; and printf builds 4097 characters, one over the
    // limit.
    makeStoreFile(file, SavedStore::kApplicationId, 1,
                  "INSERT INTO saved VALUES"
                  "('good.int', 12), ('good.float', 2.5), ('good.text', 'ok'),"
                  "('big.int', 4294967296), ('huge.real', 1e300), ('inf.real', 9e999),"
                  "('a.blob', x'00ff'), ('a.null', NULL),"
                  "('long.text', printf('%.*c', 4097, 'z'));");
    const std::string before = readBytes(file);
    auto s = open(file);
    EXPECT_TRUE(s->setAsidePath().empty());
    EXPECT_EQ(s->getInt("good.int"), 12);
    EXPECT_EQ(s->getFloat("good.float"), 2.5f);
    EXPECT_EQ(s->getString("good.text"), "ok");
    for (const char* bad : {"big.int", "huge.real", "inf.real", "a.blob", "a.null", "long.text"}) {
        SCOPED_TRACE(bad);
        // The space after the key makes the match end at the whole name.
        EXPECT_EQ(mem_->count(std::string("Saved value ") + bad + " "), 1u);
        EXPECT_EQ(s->getInt(bad), 0);
        EXPECT_EQ(s->getFloat(bad), 0.0f);
        EXPECT_EQ(s->getString(bad), "");
    }
    EXPECT_EQ(errors(), 6u);
    // The rows the game could not read stay in the file until overwritten.
    s.reset();
    // Three good rows and six unreadable ones: loading removes nothing, and neither does closing
    // the store.
    EXPECT_EQ(rowsOnDisk(file).size(), 9u);
}

TEST_F(SavedStoreTest, UnwritablePathsGiveNullAndNameThePath) {
    writeBytes(dir_ / "plain-file", "x");
    fs::create_directory(dir_ / "a-directory");
    // These paths fail because a plain file stands where a directory is needed, or a directory
    // where the file should be. Permissions play no part, so the test also holds when run as root.
    for (const fs::path& bad :
         {dir_ / "plain-file" / "saved.db", dir_ / "plain-file" / "deeper" / "saved.db",
          dir_ / "a-directory"}) {
        SCOPED_TRACE(bad.string());
        std::string error;
        EXPECT_EQ(SavedStore::openFile(bad, log_, &error), nullptr);
        EXPECT_NE(error.find(bad.string()), std::string::npos) << error;
    }
    EXPECT_EQ(readBytes(dir_ / "plain-file"), "x");
}

// A FIFO or a device where the store belongs is refused before anything opens it (a
// FIFO would wait for a writer), by name and by what it is, as an unusable store is:
// no store, and nothing made or moved beside it.
TEST_F(SavedStoreTest, NonRegularFilesAreRefusedByNameAndKind) {
    ASSERT_EQ(mkfifo((dir_ / "fifo.db").c_str(), 0644), 0);
    fs::create_symlink("/dev/null", dir_ / "null.db");
    struct Case {
        fs::path file;
        const char* kind;
    };
    for (const Case& c : {Case{dir_ / "fifo.db", "it is a FIFO, not a regular file"},
                          Case{dir_ / "null.db", "it is a character device, not a regular file"},
                          Case{"/dev/null", "it is a character device, not a regular file"}}) {
        SCOPED_TRACE(c.file.string());
        std::string error;
        EXPECT_EQ(SavedStore::openFile(c.file, log_, &error), nullptr);
        EXPECT_EQ(error, "cannot open saved progress at " + c.file.string() + ": " + c.kind);
    }
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"fifo.db", "null.db"}));
    EXPECT_FALSE(fs::exists("/dev/null.new"));
    EXPECT_EQ(errors(), 0u);
}

// A run killed before the store was closed leaves its committed values in the -wal
// file; the next start applies them and says that it found one.
TEST_F(SavedStoreTest, AWriteAheadLogLeftBesideTheStoreIsAppliedAndSaidSo) {
    const fs::path file = dir_ / "saved.db";
    auto s = open(file);
    s->setInt("coins", 100);
    ASSERT_TRUE(s->commit());
    s.reset();
    {
        Raw crashed(file, SQLITE_OPEN_READWRITE);
        crashed.exec("UPDATE saved SET value = 250 WHERE key = 'coins'");
        crashed.keepWalOnClose();
    }
    const fs::path wal = file.string() + "-wal";
    ASSERT_GT(fs::file_size(wal), 0u);
    mem_->clear();
    s = open(file);
    EXPECT_EQ(s->getInt("coins"), 250);
    EXPECT_TRUE(s->setAsidePath().empty());
    EXPECT_EQ(mem_->count("Found a write-ahead log " + wal.string() + " ("), 1u);
    EXPECT_EQ(errors(), 0u);
    // A store closed as usual leaves no log to apply, so the next start says nothing.
    s.reset();
    mem_->clear();
    s = open(file);
    EXPECT_EQ(s->getInt("coins"), 250);
    EXPECT_EQ(mem_->count("write-ahead log"), 0u);
}

// The log stays beside the store with room for many commits, its header zeroed at a
// clean close: the next run finds nothing to apply and its commits overwrite the room
// from its start rather than growing the file. A store from before the room gets it.
TEST_F(SavedStoreTest, TheLogKeepsItsRoomAcrossRunsAndCommitsOverwriteIt) {
    const fs::path file = dir_ / "saved.db";
    const fs::path wal = file.string() + "-wal";
    {
        // Made the old way: no log left beside it.
        Raw old(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        old.exec(
            "CREATE TABLE saved(key TEXT PRIMARY KEY NOT NULL, value);"
            "PRAGMA application_id = " +
            std::to_string(SavedStore::kApplicationId) +
            "; PRAGMA user_version = 1; INSERT INTO saved VALUES('coins', 7);");
    }
    ASSERT_FALSE(fs::exists(wal));
    auto s = open(file);
    ASSERT_EQ(s->getInt("coins"), 7);
    const auto room = fs::file_size(wal);
    EXPECT_GT(room, 100u * 4096u);
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        for (int i = 0; i < 60; ++i) {
            const char key[] = {'k', static_cast<char>('0' + i % 7), '\0'};
            s->setInt(key, run * 100 + i);
            ASSERT_TRUE(s->commit());
        }
        EXPECT_EQ(fs::file_size(wal), room);
        s.reset();
        EXPECT_EQ(readBytes(wal).substr(0, 32), std::string(32, '\0'));
        mem_->clear();
        s = open(file);
        EXPECT_EQ(s->getInt("k3"), run * 100 + 59);  // 59 % 7 == 3
        EXPECT_EQ(s->getInt("coins"), 7);
        EXPECT_EQ(mem_->count("write-ahead log"), 0u);
    }
    EXPECT_EQ(errors(), 0u);
}

// SQLite cannot tell whose write-ahead log sits beside a store: a -wal another
// database wrote makes a healthy store read as foreign. Then the log alone goes
// aside, named in the error, and the store opens as it was. A log from a newer
// version of the game belongs with its store, which goes aside with it as before.
TEST_F(SavedStoreTest, AForeignWriteAheadLogIsKeptAsideAndTheStoreOpens) {
    // Another program's database in WAL mode, its changes still in its log.
    const auto foreignLog = [this](const fs::path&) {
        const fs::path other = dir_ / "other" / "notes.db";
        fs::create_directories(other.parent_path());
        Raw raw(other, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        raw.exec(
            "PRAGMA journal_mode=WAL; CREATE TABLE notes(body TEXT);"
            "INSERT INTO notes VALUES('not ours');");
        raw.keepWalOnClose();
        return fs::path(other.string() + "-wal");
    };
    // A copy of the store itself, moved on to a newer schema in its log.
    const auto newerLog = [this](const fs::path& store) {
        const fs::path copy = dir_ / "newer" / "saved.db";
        fs::create_directories(copy.parent_path());
        fs::copy_file(store, copy);
        Raw raw(copy, SQLITE_OPEN_READWRITE);
        raw.exec("PRAGMA user_version = 2; UPDATE saved SET value = 1 WHERE key = 'coins'");
        raw.keepWalOnClose();
        return fs::path(copy.string() + "-wal");
    };
    struct Case {
        const char* name;
        std::function<fs::path(const fs::path&)> makeLog;
        bool storeKept;
    };
    for (const Case& c : {Case{"foreign", foreignLog, true}, Case{"newer", newerLog, false}}) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir_ / "other");
        fs::remove_all(dir_ / "newer");
        const fs::path file = dir_ / (std::string(c.name) + ".db");
        const fs::path wal = file.string() + "-wal";
        auto s = open(file);
        s->setInt("coins", 900);
        ASSERT_TRUE(s->commit());
        s.reset();
        const std::string store = readBytes(file);
        const fs::path made = c.makeLog(file);
        ASSERT_GT(fs::file_size(made), 0u);
        fs::copy_file(made, wal, fs::copy_options::overwrite_existing);
        const std::string log = readBytes(wal);
        mem_->clear();

        s = open(file);
        ASSERT_NE(s, nullptr);
        fs::path walAside;
        for (const auto& e : fs::directory_iterator(dir_))
            if (e.path().filename().string().rfind(wal.filename().string() + ".damaged-", 0) == 0)
                walAside = e.path();
        if (c.storeKept) {
            EXPECT_TRUE(s->setAsidePath().empty());
            EXPECT_EQ(s->getInt("coins"), 900);
            ASSERT_FALSE(walAside.empty());
            EXPECT_EQ(readBytes(walAside), log);
            EXPECT_EQ(mem_->count("could not be read"), 0u);
            EXPECT_EQ(mem_->count("Write-ahead log " + wal.string() + " could not be applied"), 1u);
            EXPECT_TRUE(mem_->contains("it is not a Mudline saved-progress file"));
            EXPECT_TRUE(mem_->contains(walAside.string()));
            EXPECT_EQ(mem_->count("Found a write-ahead log"), 0u);
            EXPECT_EQ(errors(), 1u);
        } else {
            EXPECT_TRUE(walAside.empty());
            ASSERT_FALSE(s->setAsidePath().empty());
            EXPECT_EQ(readBytes(s->setAsidePath()), store);
            EXPECT_EQ(readBytes(s->setAsidePath().string() + "-wal"), log);
            EXPECT_EQ(mem_->count("could not be read"), 1u);
            EXPECT_EQ(s->getInt("coins"), 0);
        }
        // The next start finds a store of its own and nothing to say.
        s.reset();
        mem_->clear();
        s = open(file);
        EXPECT_EQ(s->getInt("coins"), c.storeKept ? 900 : 0);
        EXPECT_EQ(errors(), 0u);
    }
}

// Another connection holding the write lock makes every commit fail, the way a full
// or failing disk would, and works the same when the tests run as root.
TEST_F(SavedStoreTest, FailedCommitLogsOncePerKeyAndRetries) {
    const fs::path file = dir_ / "saved.db";
    auto s = open(file);
    s->setInt("laps", 1);
    ASSERT_TRUE(s->commit());

    auto lock = std::make_unique<Raw>(file, SQLITE_OPEN_READWRITE);
    // Takes the write lock at once, without waiting for a first write, while other connections can
    // still read.
    lock->exec("BEGIN IMMEDIATE");
    s->setInt("laps", 2);
    s->setString("rider", "Ana");
    // Three failed tries log one error per key, two in all, so a store committing each frame
    // doesn't flood the log.
    for (int frame = 0; frame < 3; ++frame) EXPECT_FALSE(s->commit());
    EXPECT_EQ(mem_->count("Could not save laps "), 1u);
    EXPECT_EQ(mem_->count("Could not save rider "), 1u);
    EXPECT_EQ(errors(), 2u);
    EXPECT_TRUE(s->hasPending());
    EXPECT_EQ(s->getInt("laps"), 2);
    EXPECT_EQ(s->getString("rider"), "Ana");

    lock->exec("ROLLBACK");
    EXPECT_TRUE(s->commit());
    EXPECT_FALSE(s->hasPending());
    auto disk = rowsOnDisk(file);
    EXPECT_EQ(disk.at("laps").text, "2");
    EXPECT_EQ(disk.at("rider").text, "Ana");

    // Once a key has been saved, a later failure is worth reporting again.
    lock->exec("BEGIN IMMEDIATE");
    s->setInt("laps", 3);
    EXPECT_FALSE(s->commit());
    // One message from the first run of failures and one from this one; the successful commit
    // between them reset the key.
    EXPECT_EQ(mem_->count("Could not save laps "), 2u);
    lock->exec("ROLLBACK");
    lock.reset();
    // The destructor makes the last commit, so the lock has to be released first or laps would
    // stay at 2 on disk.
    s.reset();
    EXPECT_EQ(rowsOnDisk(file).at("laps").text, "3");
}

// The observer hears of each commit before its transaction starts (nothing of it is
// on disk yet) and of its outcome after; a failed commit's keys come back in the
// next one, and a store with no file reports nothing.
TEST_F(SavedStoreTest, CommitObserverSeesEachCommitBeforeAndAfter) {
    struct Recorder : SavedStore::CommitObserver {
        fs::path file;
        std::vector<std::string> events;
        void commitStarts(uint64_t n, const std::vector<SavedStore::Write>& writes) override {
            std::string e = "begin " + std::to_string(n);
            const auto disk = rowsOnDisk(file);
            for (const auto& w : writes) {
                e += ' ';
                e += w.key;
                e += '=';
                e += std::visit(
                    [](const auto& v) {
                        std::ostringstream o;
                        o << v;
                        return o.str();
                    },
                    *w.value);
                const auto it = disk.find(std::string(w.key));
                if (it != disk.end()) e += "(disk " + it->second.text + ")";
            }
            events.push_back(e);
        }
        void commitEnds(uint64_t n, bool saved) override {
            events.push_back((saved ? "ok " : "failed ") + std::to_string(n));
        }
    } rec;
    rec.file = dir_ / "saved.db";
    auto s = open(rec.file);
    s->setCommitObserver(&rec);
    EXPECT_TRUE(s->commit());  // nothing to write: no commit
    s->setInt("coins", 10);
    s->setString("rider", "Ana");
    EXPECT_TRUE(s->commit());

    auto lock = std::make_unique<Raw>(rec.file, SQLITE_OPEN_READWRITE);
    lock->exec("BEGIN IMMEDIATE");
    s->setInt("coins", 11);
    EXPECT_FALSE(s->commit());
    lock->exec("ROLLBACK");
    s->setFloat("best", 71.5f);
    EXPECT_TRUE(s->commit());
    s->setCommitObserver(nullptr);
    s->setInt("coins", 12);
    EXPECT_TRUE(s->commit());

    const std::vector<std::string> want = {"begin 1 coins=10 rider=Ana",          "ok 1",
                                           "begin 2 coins=11(disk 10)",           "failed 2",
                                           "begin 3 best=71.5 coins=11(disk 10)", "ok 3"};
    EXPECT_EQ(rec.events, want);

    Recorder none;
    auto mem = SavedStore::inMemory(log_);
    mem->setCommitObserver(&none);
    mem->setInt("coins", 1);
    EXPECT_TRUE(mem->commit());
    EXPECT_TRUE(none.events.empty());
}

}  // namespace

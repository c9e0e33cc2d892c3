// The start-up look at the saved progress: known keys holding another type are
// named in the log, and the file is copied aside before the game writes over them.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/log.h"
#include "engine/store.h"
#include "game/state/saved_types.h"

namespace {

namespace fs = std::filesystem;

std::string bytesOf(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class SavedTypesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        log.addSink(logged);
        dir = fs::temp_directory_path() /
              ("mudline-saved-types-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    std::vector<std::string> errors() const {
        std::vector<std::string> out;
        for (const auto& l : logged->lines())
            if (l.level == eng::LogLevel::Error) out.push_back(l.text);
        return out;
    }
    std::vector<fs::path> copies() const {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(dir))
            if (const std::string n = e.path().filename().string();
                n.rfind("progress.db.damaged-", 0) == 0 && !n.ends_with("-wal"))
                out.push_back(e.path());
        return out;
    }
    // Runs SQL on the file as another program would.
    void edit(const std::string& sql) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((dir / "progress.db").c_str(), &db), SQLITE_OK);
        char* err = nullptr;
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK)
            << (err ? err : "");
        sqlite3_free(err);
        sqlite3_close(db);
    }
    std::unique_ptr<eng::SavedStore> open() {
        std::string why;
        auto s = eng::SavedStore::openFile(dir / "progress.db", log, &why);
        EXPECT_TRUE(s) << why;
        return s;
    }

    fs::path dir;
    eng::Log log;
    std::shared_ptr<eng::MemoryLogSink> logged = std::make_shared<eng::MemoryLogSink>();
};

TEST_F(SavedTypesTest, EachKnownKeyOfTheWrongTypeIsNamedWithWhatItHolds) {
    auto store = eng::SavedStore::inMemory(log);
    // Right types, and keys the game does not know, are left alone.
    store->setInt("LockNumber", 4);
    store->setFloat("a1", 61.5f);
    store->setString("playername", "Rider");
    store->setString("someone-elses", "x");
    struct Case {
        const char* key;
        eng::SavedStore::Value value;
        const char* found;
        const char* wanted;
    };
    const std::vector<Case> cases = {
        {"coins", std::string("lots"), "text", "a whole number"},
        {"LevelNumber", 7.5f, "a number", "a whole number"},
        {"playertime", int32_t{12}, "a whole number", "a number"},
        {"Jlink", int32_t{1}, "a whole number", "text"},
        {"quad3", std::string(""), "text", "a whole number"},
    };
    for (const Case& c : cases) {
        if (const auto* i = std::get_if<int32_t>(&c.value)) store->setInt(c.key, *i);
        if (const auto* f = std::get_if<float>(&c.value)) store->setFloat(c.key, *f);
        if (const auto* s = std::get_if<std::string>(&c.value)) store->setString(c.key, *s);
    }
    const auto wrong = game::wrongSavedTypes(*store);
    ASSERT_EQ(wrong.size(), cases.size());
    EXPECT_TRUE(game::checkSavedTypes(*store, log).empty());  // no file to copy
    const std::vector<std::string> lines = errors();
    ASSERT_EQ(lines.size(), cases.size());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const std::string expected =
            std::string("Saved value \"") + c.key + "\" holds " + c.found + ", not " + c.wanted;
        int matched = 0;
        for (const std::string& l : lines) matched += l.rfind(expected, 0) == 0;
        EXPECT_EQ(matched, 1);
    }
    // Nothing was changed: the odd values are still there to be seen.
    EXPECT_EQ(store->getFloat("LevelNumber"), 7.5f);
    EXPECT_EQ(store->getString("coins"), "lots");
}

TEST_F(SavedTypesTest, TheFileIsCopiedAsItWasAndKeysTheStoreSkippedCountToo) {
    {
        auto store = open();
        store->setInt("coins", 900);
        store->setString("playername", "Rider");
        store->setInt("LevelNumber", 3);
    }
    // Values only another program could have written: binary data, no value, a number
    // too large for the game, and text where a number belongs.
    edit(
        "UPDATE saved SET value = x'00ff41' WHERE key = 'playername';"
        "UPDATE saved SET value = 3.25 WHERE key = 'LevelNumber';"
        "INSERT INTO saved VALUES('quad2', NULL), ('coins2', 'x'), ('skid', 99999999999);"
        "UPDATE saved SET value = 'lots' WHERE key = 'coins';");
    const std::string before = bytesOf(dir / "progress.db");
    ASSERT_FALSE(before.empty());

    auto store = open();
    logged->clear();
    const fs::path copy = game::checkSavedTypes(*store, log);
    ASSERT_FALSE(copy.empty());
    EXPECT_EQ(copies(), std::vector<fs::path>{copy});
    EXPECT_EQ(bytesOf(copy), before);
    EXPECT_EQ(copy.filename().string().size(),
              std::string("progress.db.damaged-20260101-120000").size())
        << copy;

    const std::vector<std::string> lines = errors();
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"LevelNumber", "a number"},
        {"coins", "text"},
        {"playername", "binary data"},
        {"quad2", "no value"},
        {"skid", "a whole number too large to read"},
    };
    ASSERT_EQ(lines.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(lines[i].rfind("Saved value \"" + expected[i].first + "\" holds " +
                                     expected[i].second + ", not ",
                                 0),
                  0u)
            << lines[i];
        EXPECT_NE(lines[i].find(copy.string()), std::string::npos) << lines[i];
    }

    // The game now writes over them; the copy keeps what was there.
    store->setString("playername", "New");
    store->setInt("coins", 0);
    ASSERT_TRUE(store->commit());
    EXPECT_EQ(bytesOf(copy), before);

    // The next start finds another odd value: a second copy, even within the same
    // second, never in place of the first.
    store->setString("coins", "again");
    store.reset();
    store = open();
    const fs::path second = game::checkSavedTypes(*store, log);
    EXPECT_FALSE(second.empty());
    EXPECT_NE(second, copy);
    EXPECT_EQ(copies().size(), 2u);
    EXPECT_EQ(bytesOf(copy), before);

    // Started again with the same odd values: the copy already kept is named, and no
    // further copy piles up next to it.
    store->setInt("onlyone", 2);
    store.reset();
    store = open();
    logged->clear();
    EXPECT_TRUE(game::checkSavedTypes(*store, log).empty());
    EXPECT_EQ(copies().size(), 2u);
    ASSERT_EQ(errors().size(), 4u);
    for (const std::string& l : errors())
        EXPECT_NE(l.find("kept earlier as " + second.string()), std::string::npos) << l;
}

TEST_F(SavedTypesTest, AStoreOfTheRightTypesIsNeitherCopiedNorLogged) {
    {
        auto store = open();
        store->setInt("coins", 5);
        store->setFloat("playertime", 80.25f);
        store->setString("playername", "'; DROP TABLE saved; --");
    }
    auto store = open();
    EXPECT_TRUE(game::checkSavedTypes(*store, log).empty());
    EXPECT_TRUE(copies().empty());
    EXPECT_TRUE(errors().empty());
}

}  // namespace

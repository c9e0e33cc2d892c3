/*
 * Finds saved values whose type is not the one their key should have and keeps a copy of them
 * before they can be overwritten. checkSavedTypes drives the work: wrongSavedTypes builds the
 * list, earlierCopy looks for a kept file with the same values, copyAside makes one if there is
 * none, and each key is then logged. Both the live file and the copies are read with the same
 * list, so their values can be compared position by position.
 */
#include "game/state/saved_types.h"

#include <sqlite3.h>

#include <algorithm>
#include <set>
#include <string_view>
#include <system_error>
#include <variant>

#include "engine/log.h"
#include "engine/store.h"
#include "game/state/saved_keys.h"

namespace game {

namespace fs = std::filesystem;

namespace {

const char* typeWords(KeyType t) {
    switch (t) {
        case KeyType::Int:
            return "a whole number";
        case KeyType::Float:
            return "a number";
        case KeyType::String:
            return "text";
    }
    return "a value";
}

KeyType typeOf(const eng::SavedStore::Value& v) {
    if (std::holds_alternative<int32_t>(v)) return KeyType::Int;
    if (std::holds_alternative<float>(v)) return KeyType::Float;
    return KeyType::String;
}

const SavedKey* known(std::string_view key) {
    for (const SavedKey& k : kSavedKeys)
        if (k.name == key) return &k;
    return nullptr;
}

// What a row the store could not load holds, in words, from its SQLite type.
std::string heldWords(int sqliteType) {
    switch (sqliteType) {
        case SQLITE_BLOB:
            return "binary data";
        case SQLITE_NULL:
            return "no value";
        case SQLITE_INTEGER:
            return "a whole number too large to read";
        case SQLITE_FLOAT:
            return "a number too large to read";
        default:
            return "text too long to read";
    }
}

// Copies the store file (and a write-ahead log holding anything) next to itself.
fs::path copyAside(const fs::path& file, std::string* error) {
    fs::path target = eng::SavedStore::asideName(file);  // not const: returned by move
    std::error_code ec;
    // With copy_options::none an existing target is an error, so an older copy is not overwritten.
    fs::copy_file(file, target, fs::copy_options::none, ec);
    if (ec) {
        *error = ec.message();
        return {};
    }
    // SQLite can hold committed changes in the -wal file until a checkpoint, so the main file
    // alone may be out of date. The copied log takes the copy's name because SQLite pairs the two
    // by name.
    const fs::path wal = file.string() + "-wal";
    // On failure file_size returns the largest integer, which passes the > 0 test; the final !ec
    // catches that.
    if (fs::exists(wal, ec) && fs::file_size(wal, ec) > 0 && !ec) {
        fs::copy_file(wal, target.string() + "-wal", fs::copy_options::none, ec);
        if (ec) {
            *error = "copied the file to " + target.string() +
                     " but not its -wal companion: " + ec.message();
            // Path and error text are both set here, so the caller reports the kept copy and the
            // problem together.
            return target;
        }
    }
    return target;
}

// The odd values themselves, as SQLite quotes them (X'00FF' for binary data), read
// from `file` without changing it; empty when the file cannot be read. A copy kept
// aside is opened as immutable, so reading it leaves nothing next to it.
std::vector<std::string> oddValues(const fs::path& file, const std::vector<WrongSavedType>& wrong,
                                   bool immutable) {
    std::string uri = "file:";
    for (const char c : file.string()) {
        // In a URI ? starts the parameters, # the fragment and % an escape, so these are written
        // as hex: # is byte 0x23 and becomes %23.
        if (c == '%' || c == '?' || c == '#') {
            static constexpr char kHex[] = "0123456789ABCDEF";
            const auto b = static_cast<unsigned char>(c);
            uri += '%';
            uri += kHex[b >> 4];
            uri += kHex[b & 0xF];
        } else {
            uri += c;
        }
    }
    if (immutable) uri += "?immutable=1";
    std::vector<std::string> out;
    sqlite3* db = nullptr;
    // Without the create flag a missing file fails to open instead of appearing as an empty
    // database.
    if (sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        // The quoted form keeps the storage type visible: integer 5 gives 5 but text gives '5', so
        // the two do not compare equal.
        if (sqlite3_prepare_v2(db, "SELECT quote(value) FROM saved WHERE key = ?1", -1, &st,
                               nullptr) == SQLITE_OK) {
            for (const WrongSavedType& w : wrong) {
                sqlite3_bind_text(st, 1, w.key.data(), static_cast<int>(w.key.size()),
                                  SQLITE_STATIC);
                // A key without a row ends the loop, and the size check at the end then drops the
                // whole list rather than return a partial one.
                if (sqlite3_step(st) != SQLITE_ROW) break;
                const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
                // The text belongs to the statement and is lost at the reset, so it is copied
                // first. The reset in turn must precede the next bind, which SQLite refuses on a
                // statement still in progress.
                out.emplace_back(t ? t : "");
                sqlite3_reset(st);
            }
        }
        sqlite3_finalize(st);
    }
    // A failed open can still leave a handle to release; closing null does nothing.
    sqlite3_close_v2(db);
    if (out.size() != wrong.size()) out.clear();
    return out;
}

// A copy an earlier start already kept that holds these same odd values: one copy
// is enough, however many times the game starts before they are written over.
fs::path earlierCopy(const fs::path& file, const std::vector<WrongSavedType>& wrong) {
    const std::vector<std::string> now = oddValues(file, wrong, false);
    // The search must stop here: a copy that cannot be read also gives an empty list and would
    // count as a match.
    if (now.empty()) return {};
    const std::string prefix = file.filename().string() + ".damaged-";
    std::error_code ec;
    std::vector<fs::path> copies;
    for (fs::directory_iterator it(file.parent_path().empty() ? "." : file.parent_path(), ec), end;
         !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind(prefix, 0) != 0) continue;
        // These companions share the prefix but are not databases to open by themselves.
        if (name.ends_with("-wal") || name.ends_with("-shm") || name.ends_with("-journal"))
            continue;
        copies.push_back(it->path());
    }
    // Directory order is unspecified; sorting makes the choice repeatable and tries earlier date
    // stamps first.
    std::sort(copies.begin(), copies.end());
    for (const fs::path& c : copies)
        if (oddValues(c, wrong, true) == now) return c;
    return {};
}

}  // namespace

std::vector<WrongSavedType> wrongSavedTypes(const eng::SavedStore& store) {
    std::vector<WrongSavedType> wrong;
    std::set<std::string_view> loaded;  // the store's own keys
    store.forEach([&](const std::string& key, const eng::SavedStore::Value& value) {
        // Keys of the right type are noted too, so the second pass leaves out a key that already
        // has a loaded value.
        loaded.insert(key);
        const SavedKey* k = known(key);
        if (k && typeOf(value) != k->type) wrong.push_back({key, typeWords(typeOf(value))});
    });
    // Known keys whose row the store could not load at all (and holds no value for).
    for (const auto& [key, sqliteType] : store.skippedValues())
        if (known(key) && !loaded.count(key)) wrong.push_back({key, heldWords(sqliteType)});
    // Order is by character code, so "LevelNumber" comes before "coins".
    std::sort(wrong.begin(), wrong.end(),
              [](const WrongSavedType& a, const WrongSavedType& b) { return a.key < b.key; });
    return wrong;
}

fs::path checkSavedTypes(const eng::SavedStore& store, eng::Log& log) {
    const std::vector<WrongSavedType> wrong = wrongSavedTypes(store);
    if (wrong.empty()) return {};
    fs::path copy;
    std::string kept;
    // A store without a file has nothing to copy, but its wrong keys are still logged.
    if (!store.path().empty()) {
        std::string why;
        // On a match copy stays empty, which tells the caller that no new file was made.
        if (const fs::path earlier = earlierCopy(store.path(), wrong); !earlier.empty()) {
            kept = "; a copy of the file with these values was kept earlier as " +
                   eng::escapeControl(earlier.string());
        } else {
            copy = copyAside(store.path(), &why);
            if (!copy.empty())
                kept = "; a copy of the file as it was is kept as " +
                       eng::escapeControl(copy.string());
        }
        if (!why.empty())
            kept += "; could not keep a copy of " + eng::escapeControl(store.path().string()) +
                    " (" + eng::escapeControl(why) + ")";
    }
    // Logging waits until the copy is settled so that each line can name it. For coins stored as
    // text, the line says it holds text, not a whole number.
    for (const WrongSavedType& w : wrong) {
        const SavedKey* k = known(w.key);
        log.error("Saved value \"" + w.key + "\" holds " + w.found + ", not " +
                  typeWords(k ? k->type : KeyType::String) +
                  "; the game uses the default until it is saved again" + kept + ".");
    }
    return copy;
}

}  // namespace game

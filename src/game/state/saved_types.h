#pragma once
// The start-up look at the saved progress: every known key should hold the type the
// game keeps there (saved_keys.h). A key holding anything else (coins as text, a
// level number with a fraction, a name as binary data) reads as the default and
// would be overwritten by the next write of that key, so before the game runs the
// file is copied aside, once, and each such key is logged by name with what it held.

#include <filesystem>
#include <string>
#include <vector>

namespace eng {
class Log;
class SavedStore;
}  // namespace eng

namespace game {

struct WrongSavedType {
    std::string key;
    std::string found;  // what the key holds, in words: "text", "binary data", ...
};

// The known keys that do not hold their type, in key order: those the store loaded
// with another type, and those it could not load at all but are in its file.
std::vector<WrongSavedType> wrongSavedTypes(const eng::SavedStore& store);

// Finds the wrong keys and, when there are any and the store has a file, copies the
// file to `<file>.damaged-YYYYMMDD-HHMMSS` (then `-1`, `-2`... if that name is taken)
// and logs one error per key. A copy an earlier start kept with the same odd values
// is not made again. Returns the new copy's path, or an empty path when nothing was
// copied.
std::filesystem::path checkSavedTypes(const eng::SavedStore& store, eng::Log& log);

}  // namespace game

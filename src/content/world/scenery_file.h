#pragma once
// The placement lists of a circuit's surroundings (which buildings stand where, the
// fence runs, ...), kept in data/scenery/NAME.scenery apart from the rules that lay the
// rest of the land out. One placement a line: a word naming what it places, then its
// values; '#' starts a comment, blank lines are ignored. Each scenery reads the words
// it knows into its own lists; anything else is a mistake reported with the file and
// the line.

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace content {

struct SceneryFileError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct SceneryRow {
    std::string kind;
    std::vector<std::string> values;
    int line = 0;
};

class SceneryFile {
  public:
    // Reads the shipped data/scenery/`name`.scenery; throws SceneryFileError.
    static SceneryFile shipped(std::string_view name);
    // Splits `text` read from `file` into rows.
    static SceneryFile fromText(std::filesystem::path file, std::string_view text);

    const std::vector<SceneryRow>& rows() const { return rows_; }
    const std::filesystem::path& file() const { return file_; }

    [[noreturn]] void fail(const SceneryRow& row, const std::string& what) const;
    // Needs between `least` and `most` values after the word.
    void arity(const SceneryRow& row, std::size_t least, std::size_t most) const;
    // Value `i` of the row as a finite number in [lo, hi].
    float number(const SceneryRow& row, std::size_t i, float lo, float hi) const;

  private:
    std::filesystem::path file_;
    std::vector<SceneryRow> rows_;
};

// The placements `read` makes of the shipped data/scenery/`name`.scenery, read once per
// kind of placements; a faulty file is reported by every call.
template <class Placements>
const Placements& shippedPlacements(std::string_view name, Placements (*read)(const SceneryFile&)) {
    static std::mutex lock;
    static std::optional<Placements> made;
    static std::string problem;
    std::lock_guard<std::mutex> hold(lock);
    if (!made && problem.empty()) {
        try {
            made = read(SceneryFile::shipped(name));
        } catch (const SceneryFileError& e) {
            problem = e.what();
        }
    }
    if (!made) throw SceneryFileError(problem);
    return *made;
}

}  // namespace content

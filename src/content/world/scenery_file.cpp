/*
 * Reads scenery text into rows: the first word of a line becomes the row's kind and the rest stay
 * as text values. Parsing checks neither kinds nor values; whoever walks the rows does that
 * through arity and number, which report through fail so that each error carries the file and
 * line.
 */
#include "content/world/scenery_file.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>

#include "content/track/track_def.h"
#include "engine/outside_file.h"
#include "services/game_config.h"

namespace content {

namespace {

constexpr std::size_t kMaxSceneryBytes = 256u * 1024u;

}  // namespace

SceneryFile SceneryFile::shipped(std::string_view name) {
    const std::filesystem::path rel =
        std::filesystem::path("scenery") / (std::string(name) + ".scenery");
    const std::filesystem::path file = services::shippedDataFile(services::runningExeDir(), rel);
    if (file.empty())
        throw SceneryFileError("scenery " + rel.string() +
                               " is in no data folder (looked beside the game and in the "
                               "source tree)");
    const eng::OutsideFile read = eng::readOutsideFile(file, kMaxSceneryBytes);
    // A file that was found can still fail to read, for instance by going over the size limit.
    if (!read.ok())
        throw SceneryFileError(
            "scenery " + file.string() + " " +
            (read.status == eng::OutsideFile::Status::Missing ? "is missing" : read.reason));
    return fromText(file, read.text);
}

// Nothing is opened here: the path is kept for error messages, so text from any source will do.
SceneryFile SceneryFile::fromText(std::filesystem::path file, std::string_view text) {
    SceneryFile out;
    out.file_ = std::move(file);
    track::forEachWordLine(text, [&out](int lineNo, const std::vector<std::string_view>& words) {
        SceneryRow row;
        row.line = lineNo;
        // Kind and values are copied, since the words are views and shipped's text is gone once it
        // returns.
        row.kind = std::string(words.front());
        for (std::size_t w = 1; w < words.size(); ++w) row.values.emplace_back(words[w]);
        out.rows_.push_back(std::move(row));
    });
    return out;
}

void SceneryFile::fail(const SceneryRow& row, const std::string& what) const {
    throw SceneryFileError("scenery " + file_.string() + ": line " + std::to_string(row.line) +
                           ": " + row.kind.substr(0, 40) + ": " + what);
}

void SceneryFile::arity(const SceneryRow& row, std::size_t least, std::size_t most) const {
    if (row.values.size() < least || row.values.size() > most)
        fail(row, "needs " + std::to_string(least) +
                      (most == least ? "" : " to " + std::to_string(most)) + " values, got " +
                      std::to_string(row.values.size()));
}

// Call arity first: an index past the row's values throws std::out_of_range, without file or line.
float SceneryFile::number(const SceneryRow& row, std::size_t i, float lo, float hi) const {
    const std::string& tok = row.values.at(i);
    float v = 0.0f;
    auto [end, ec] = std::from_chars(tok.data(), tok.data() + tok.size(), v);
    // The whole token must parse, so "1.5x" fails at the x; from_chars accepts "inf" and "nan",
    // hence the finite check.
    if (ec != std::errc() || end != tok.data() + tok.size() || !std::isfinite(v))
        fail(row,
             "value " + std::to_string(i + 1) + " '" + tok.substr(0, 40) + "' is not a number");
    // Both bounds are allowed values.
    if (v < lo || v > hi) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "value %zu (%g) is out of range (%g to %g)", i + 1,
                      static_cast<double>(v), static_cast<double>(lo), static_cast<double>(hi));
        fail(row, buf);
    }
    return v;
}

}  // namespace content

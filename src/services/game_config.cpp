/*
 * Builds the game's settings in layers and finds the files they come from. loadGameConfig starts
 * from the built-in values, applies the shipped file and then the player's, so a later file
 * overrides only the keys it sets. Within a file each line is unescaped, matched by key and parsed
 * into its field; a bad line is logged and skipped without stopping the rest. Addresses wait until
 * the end of their file for the link check. The result reaches other code through setCurrent and
 * current.
 */
#include "services/game_config.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>

#include "engine/key_value.h"
#include "engine/log.h"
#include "engine/outside_file.h"

namespace services {

namespace fs = std::filesystem;

namespace {

// The shipped file is a few KiB; a player's copy has no reason to be much larger.
constexpr std::size_t kMaxConfigBytes = 256u << 10;

GameConfig& stored() {
    static GameConfig config;
    return config;
}

// Turns the two characters \n into a line break and a doubled backslash into one. Any other
// escape, or a backslash at the very end, fails, and out may then hold part of the text.
bool unescape(std::string_view in, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '\\') {
            out += in[i];
            continue;
        }
        if (++i == in.size()) return false;
        if (in[i] == 'n')
            out += '\n';
        else if (in[i] == '\\')
            out += '\\';
        else
            return false;
    }
    return true;
}

// Accepts a number only if it fills the whole string and lies within lo and hi, both included;
// "5s" fails because parsing stops at the s. On failure out keeps its old value.
bool parseFloat(std::string_view s, float lo, float hi, float& out) {
    float v = 0.0f;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // from_chars also reads "inf" and "nan". The isfinite test is needed for nan, since both range
    // comparisons are false for it and would let it through.
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v) || v < lo || v > hi)
        return false;
    out = v;
    return true;
}

// Reads decimal, or hexadecimal after 0x: "0x1F" gives 31. A bare "0x" is too short to lose its
// prefix and fails as decimal, because the x is left over. Values beyond 64 bits fail too.
bool parseUint(std::string_view s, uint64_t& out) {
    int base = 10;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        s.remove_prefix(2);
        base = 16;
    }
    uint64_t v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
    if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return false;
    out = v;
    return true;
}

// The words are matched exactly, so "True" is refused.
bool parseBool(std::string_view s, bool& out) {
    if (s == "true" || s == "yes" || s == "1") {
        out = true;
        return true;
    }
    if (s == "false" || s == "no" || s == "0") {
        out = false;
        return true;
    }
    return false;
}

// Splits on commas, spaces and tabs and lowercases each word. The list is built aside and moved
// into out only when every word passes, so one bad word leaves the old list whole. An empty value
// gives an empty list.
bool parseSchemes(std::string_view s, std::vector<std::string>& out) {
    std::vector<std::string> list;
    std::string word;
    auto flush = [&]() {
        // Separators in a row, as in "a, b", flush an empty word, which is not an error.
        if (word.empty()) return true;
        for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (!schemeListable(word) || word == "https") return false;
        list.push_back(word);
        word.clear();
        return true;
    };
    for (const char c : s) {
        if (c == ',' || c == ' ' || c == '\t') {
            if (!flush()) return false;
        } else {
            word += c;
        }
    }
    if (!flush()) return false;
    out = std::move(list);
    return true;
}

// An address held back until the file is read, with its place kept so that a late refusal can
// still name the line.
struct Pending {
    std::string value;
    std::string where;  // "file:line"
};

}  // namespace

GameConfig::GameConfig() {
    static constexpr std::array<const char*, kStoreLinks> kTitles = {
        "Mud Rally",    "Dune Buggies", "Trial Bikes",  "Monster Trucks",
        "Snow Sleds",   "Rally Kart",   "Tractor Pull", "Jungle Jeep",
        "Canyon Climb", "Swamp Boats",  "Desert Raid"};
    for (std::size_t i = 0; i < kStoreLinks; ++i) {
        // Indexes start at 0 but the numbers in addresses and keys start at 1, so storeUrls[0]
        // belongs to store_url_1.
        storeUrls[i] = "https://mudline.example/games/" + std::to_string(i + 1);
        storeTitles[i] = kTitles[i];
    }
}

const GameConfig& GameConfig::current() {
    return stored();
}

// Assigns into the same object that current() refers to, so references taken earlier see the new
// values.
void GameConfig::setCurrent(const GameConfig& config) {
    stored() = config;
}

// Applies what it can and returns how many lines were ignored; good lines before and after a bad
// one still take effect.
int applyConfigText(GameConfig& config, std::string_view text, std::string_view source,
                    eng::Log& log) {
    int ignored = 0;
    // Addresses are checked once the whole file is read, so a scheme listed after
    // them still counts.
    std::map<std::string*, Pending> addresses;
    std::map<std::string, std::string*, std::less<>> urlKeys = {
        {"promotion_url", &config.promotionUrl},
        {"rating_url", &config.ratingUrl},
        {"privacy_url", &config.privacyUrl},
    };
    for (std::size_t i = 0; i < GameConfig::kStoreLinks; ++i)
        urlKeys["store_url_" + std::to_string(i + 1)] = &config.storeUrls[i];

    auto bad = [&](const std::string& where, const std::string& what) {
        log.error("configuration " + where + ": " + what + "; line ignored");
        ++ignored;
    };

    for (const eng::KeyValueLine& line : eng::keyValueLines(text)) {
        const std::string where = std::string(source) + ":" + std::to_string(line.number);
        if (!line.hasEquals) {
            bad(where, "expected key = value");
            continue;
        }
        const std::string key(line.key);
        std::string value;
        if (!unescape(line.value, value)) {
            bad(where, "a backslash that is not \\n or \\\\ in the value of " + key);
            continue;
        }
        bool ok = true;
        if (auto u = urlKeys.find(key); u != urlKeys.end()) {
            // A repeated key replaces the pending entry, so the last address in the file wins and
            // is the only one checked.
            addresses[u->second] = Pending{value, where};
        } else if (key.rfind("store_title_", 0) == 0) {
            std::size_t n = 0;
            // 12 is the length of "store_title_". The rest must be a whole number from 1 to
            // kStoreLinks, so "store_title_3" sets storeTitles[2].
            const std::string digits = key.substr(12);
            const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
            if (ec != std::errc() || end != digits.data() + digits.size() || n < 1 ||
                n > GameConfig::kStoreLinks) {
                bad(where, "unknown key \"" + key + "\"");
                continue;
            }
            // The limit of 40 counts bytes after unescaping, not characters, so accented letters
            // in UTF-8 use more than one.
            ok = !value.empty() && value.size() <= 40;
            if (ok) config.storeTitles[n - 1] = value;
        } else if (key == "share_subject") {
            config.shareSubject = value;
        } else if (key == "share_body") {
            config.shareBody = value;
        } else if (key == "fetch_timeout_seconds") {
            ok = parseFloat(value, 0.1f, 600.0f, config.fetchTimeoutSeconds);
        } else if (key == "fetch_promotion") {
            ok = parseBool(value, config.fetchPromotion);
        } else if (key == "extra_link_schemes") {
            // This replaces the list and does not add to it: a player's file that sets the key
            // drops the schemes of the shipped one.
            ok = parseSchemes(value, config.links.extraSchemes);
        } else if (key == "ad_load_delay_seconds") {
            ok = parseFloat(value, 0.0f, 600.0f, config.ads.loadDelaySeconds);
        } else if (key == "ad_fill_rate") {
            ok = parseFloat(value, 0.0f, 1.0f, config.ads.fillRate);
        } else if (key == "ad_interstitial_seconds") {
            ok = parseFloat(value, 0.0f, 600.0f, config.ads.interstitialSeconds);
        } else if (key == "ad_rewarded_seconds") {
            ok = parseFloat(value, 0.0f, 600.0f, config.ads.rewardedSeconds);
        } else if (key == "ad_seed") {
            ok = parseUint(value, config.ads.seed);
        } else {
            bad(where, "unknown key \"" + key + "\"");
            continue;
        }
        // The parsers write only on success, so a refused value leaves the one from the earlier
        // layer.
        if (!ok) bad(where, "bad value \"" + value + "\" for " + key);
    }
    for (auto& [field, pending] : addresses) {
        std::string why;
        if (!linkAllowed(pending.value, config.links, &why)) {
            bad(pending.where, "the address " + why);
            continue;
        }
        *field = pending.value;
    }
    return ignored;
}

// True means the file was read, even if some of its lines were ignored. A missing file is normal
// and goes unlogged, while one that exists but cannot be used is reported.
bool applyConfigFile(GameConfig& config, const fs::path& file, eng::Log& log) {
    if (file.empty()) return false;
    const eng::OutsideFile read = eng::readOutsideFile(file, kMaxConfigBytes);
    if (read.status == eng::OutsideFile::Status::Missing) return false;
    if (!read.ok()) {
        log.error("configuration " + file.string() + " " + read.reason +
                  "; its settings are not used");
        return false;
    }
    applyConfigText(config, read.text, file.string(), log);
    return true;
}

fs::path shippedConfigFile(const fs::path& exeDir) {
    return shippedDataFile(exeDir, "mudline.conf");
}

fs::path runningExeDir() {
    std::error_code ec;
    // /proc/self/exe is Linux's link to the running program. If it cannot be read, the empty path
    // makes shippedDataFile leave out the installed location.
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : exe.parent_path();
}

// Tries the installed share directory beside the program's own first, then the source tree, and
// returns the first regular file. The result is empty when none exists.
fs::path shippedDataFile(const fs::path& exeDir, const fs::path& name) {
    std::error_code ec;
    std::vector<fs::path> candidates;
    if (!exeDir.empty()) candidates.push_back(exeDir / ".." / "share" / "mudline" / name);
#ifdef MUD_SOURCE_DATA_DIR
    candidates.push_back(fs::path(MUD_SOURCE_DATA_DIR) / name);
#endif
    // This file is src/services/game_config.cpp of the source tree the binary was
    // built from; its data/ holds the shipped files.
    const fs::path self(__FILE__);
    // A relative __FILE__ would be resolved against the working directory, so it is not used. The
    // three parent_path calls strip the file name, services and src.
    if (self.is_absolute())
        candidates.push_back(self.parent_path().parent_path().parent_path() / "data" / name);
    for (const fs::path& c : candidates)
        if (fs::is_regular_file(c, ec)) return c.lexically_normal();
    return {};
}

// An XDG_CONFIG_HOME that is unset, empty or relative falls back to .config under HOME. With
// neither usable the path is empty, which applyConfigFile takes as no file.
fs::path userConfigFile() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg && fs::path(xdg).is_absolute())
        return fs::path(xdg) / "mudline" / "mudline.conf";
    const char* home = std::getenv("HOME");
    if (home && *home) return fs::path(home) / ".config" / "mudline" / "mudline.conf";
    return {};
}

GameConfig loadGameConfig(const fs::path& exeDir, eng::Log& log) {
    GameConfig config;
    const fs::path shipped = shippedConfigFile(exeDir);
    if (shipped.empty())
        log.info("no shipped mudline.conf found: using the built-in configuration");
    else
        applyConfigFile(config, shipped, log);
    // Must come after the shipped file: if that sets a timeout of 10 and the player's sets 20, the
    // game gets 20.
    applyConfigFile(config, userConfigFile(), log);
    return config;
}

}  // namespace services

#pragma once
// The game's configuration: every address it opens or fetches, the share texts, the
// promotion fetch's time limit, the link schemes allowed besides https, and the
// settings of the bundled ad network. The shipped file (data/mudline.conf, documented
// line by line) is read first, then $XDG_CONFIG_HOME/mudline/mudline.conf (or
// ~/.config/mudline/mudline.conf), whose keys override single values.
//
// Format: one `key = value` per line (engine/key_value.h); blank lines and lines
// starting with '#' are skipped; in values, "\n" is a line break and "\\" a backslash. A line that
// is not `key = value`, names no known key or holds a bad value is logged with its file and line
// number and ignored; so is an address that fails the link gate (the value before it stays).

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "services/link_gate.h"

namespace eng {
class Log;
}

namespace services {

struct AdNetworkConfig {
    float loadDelaySeconds = 0.5f;
    float fillRate = 1.0f;
    float interstitialSeconds = 5.0f;
    float rewardedSeconds = 15.0f;
    uint64_t seed = 0x4d75646c696e65;
};

struct GameConfig {
    static constexpr std::size_t kStoreLinks = 11;

    std::string promotionUrl = "https://mudline.example/promotion.json";
    std::string ratingUrl = "https://mudline.example/rate";
    std::string privacyUrl = "https://mudline.example/privacy";
    std::array<std::string, kStoreLinks> storeUrls;  // defaults: https://mudline.example/games/1 ..
    std::array<std::string, kStoreLinks> storeTitles;  // the "More games" tiles' captions
    std::string shareSubject = "Mudline";
    std::string shareBody = "Race quad bikes through the mud in Mudline! https://mudline.example";
    float fetchTimeoutSeconds = 10.0f;
    // Whether Demo fetches the promotion record at all: the app turns it off for
    // scripted and headless runs unless the record is on this machine.
    bool fetchPromotion = true;
    LinkRules links;  // extra schemes: none
    AdNetworkConfig ads;

    GameConfig();

    // The process's configuration: the one the app set, else the defaults.
    static const GameConfig& current();
    static void setCurrent(const GameConfig& config);
};

// Applies the `key = value` lines of `text` over `config`; `source` names the file
// in log lines. Returns the number of lines ignored.
int applyConfigText(GameConfig& config, std::string_view text, std::string_view source,
                    eng::Log& log);

// Applies `file` over `config` if it exists (a missing file is not an error). One
// that is not a regular file, is larger than 256 KiB or cannot be read is logged
// with its name and the reason, and changes nothing. Returns false when the file was
// not read.
bool applyConfigFile(GameConfig& config, const std::filesystem::path& file, eng::Log& log);

// Where the shipped file is: next to an installed binary
// (<exe dir>/../share/mudline/mudline.conf), else the source tree's data/ (a build
// tree binary). Empty when neither exists.
std::filesystem::path shippedConfigFile(const std::filesystem::path& exeDir);
// The directory of the running binary (empty when it cannot be told).
std::filesystem::path runningExeDir();
// The same lookup for any file the game ships in its data folder, by its path in that
// folder ("circuits/green.track"). Empty when it is in neither place.
std::filesystem::path shippedDataFile(const std::filesystem::path& exeDir,
                                      const std::filesystem::path& name);
// $XDG_CONFIG_HOME/mudline/mudline.conf, or ~/.config/mudline/mudline.conf when the
// variable is unset, empty or relative; empty when neither can be worked out.
std::filesystem::path userConfigFile();

// Defaults, then the shipped file, then the player's file.
GameConfig loadGameConfig(const std::filesystem::path& exeDir, eng::Log& log);

}  // namespace services

#pragma once
// The game's command line.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace app {

struct Options {
    bool headless = false;    // no window, GL or audio device; fixed frame time
    bool fullscreen = false;  // start in full screen (F11 toggles)
    int width = 1280;         // window size in pixels
    int height = 720;
    // Whether the command line chose the size (--size) or the mode (--fullscreen,
    // --windowed): that choice wins over desktop.conf for this run.
    bool sizeGiven = false;
    bool modeGiven = false;
    std::optional<std::filesystem::path> dataDir;     // where progress.db lives
    std::optional<std::string> scene;                 // first scene (default "Menu")
    std::optional<int> level;                         // 1..50: race this level
    std::optional<std::filesystem::path> script;      // automation script to play
    float frameSeconds = 1.0f / 60.0f;                // headless frame time, 0 < s <= 1/3
    bool verbose = false;                             // info lines on stderr too
    bool autopilot = false;                           // the computer drives the player's quad
    std::optional<std::filesystem::path> frameStats;  // windowed: a line per presented frame
    std::optional<int> quality;  // 0..4: graphics quality for this run only (not saved)
    std::optional<std::filesystem::path> commitTrace;  // testing: every store commit
    bool help = false;
    bool version = false;  // print the version and exit
};

struct ParsedOptions {
    Options options;
    std::string error;  // empty when the command line is good
};

// `args` without the program name. "--opt value" and "--opt=value" are both accepted.
ParsedOptions parseOptions(const std::vector<std::string>& args);

std::string usageText();
// "mudline <version>" and a line break: what --version prints.
std::string versionText();

}  // namespace app

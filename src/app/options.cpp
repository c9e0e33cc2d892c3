/*
 * Turns the command line into an Options value and supplies the help and version texts.
 * parseOptions() walks the arguments once, splits off a value written after '=', and passes sizes
 * and numbers to small parsers that return an empty string on success or a message on failure. The
 * first message ends the walk with the earlier options already stored, so a caller must look at
 * the error before using them. When an option is repeated, the last one wins.
 */
#include "app/options.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include "app/version.h"
#include "engine/time.h"

namespace app {

namespace {

// The help text and the comment in Options spell out this limit as 50, so a change here has to be
// made there too.
constexpr int kLevels = 50;
constexpr int kMaxWindowSide = 16384;

// The number must fill the whole string: from_chars skips no spaces and takes no plus sign, and
// for "12px" it stops at the 'p', which fails the end test. In that case v already holds 12, so
// callers parse into a local and store it only on success.
template <class T>
bool parseWhole(const std::string& s, T& v) {
    const char* end = s.data() + s.size();
    auto [p, ec] = std::from_chars(s.data(), end, v);
    return !s.empty() && ec == std::errc() && p == end;
}

std::string parseSize(const std::string& v, Options& o) {
    // The split is at the first lower-case 'x'. "1280x720" gives "1280" and "720"; "1280x720x2"
    // leaves "720x2" for the height, which is refused. Without an 'x' the condition below stops at
    // its first test, before any substring is taken.
    const std::size_t x = v.find('x');
    int w = 0;
    int h = 0;
    if (x == std::string::npos || !parseWhole(v.substr(0, x), w) ||
        !parseWhole(v.substr(x + 1), h) || w < 1 || h < 1 || w > kMaxWindowSide ||
        h > kMaxWindowSide)
        return "--size takes WIDTHxHEIGHT in pixels (such as 1280x720), found \"" + v + "\"";
    // The fields are written only after both sides have passed, so a bad height cannot leave a new
    // width behind.
    o.width = w;
    o.height = h;
    o.sizeGiven = true;
    return {};
}

std::string parseLevel(const std::string& v, Options& o) {
    int n = 0;
    if (!parseWhole(v, n) || n < 1 || n > kLevels)
        return "--level takes a level number from 1 to " + std::to_string(kLevels) + ", found \"" +
               v + "\"";
    o.level = n;
    return {};
}

// from_chars also reads "nan" and "inf" as doubles. A NaN compares false with both bounds and
// would slip through them, hence the separate finite test. The 1e-9 leaves room for rounding right
// at the limit.
std::string parseFrameDt(const std::string& v, Options& o) {
    double d = 0;
    const char* end = v.data() + v.size();
    auto [p, ec] = std::from_chars(v.data(), end, d);
    if (v.empty() || ec != std::errc() || p != end || !std::isfinite(d) || d <= 0.0 ||
        d > static_cast<double>(eng::GameTime::kMaxFrame) + 1e-9)
        return "--frame-dt takes seconds per frame, more than 0 and at most 1/3 (such as "
               "0.0166667), found \"" +
               v + "\"";
    o.frameSeconds = static_cast<float>(d);
    return {};
}

std::string parseQuality(const std::string& v, Options& o) {
    int n = 0;
    if (!parseWhole(v, n) || n < 0 || n > 4)
        return "--quality takes a graphics quality from 0 to 4, found \"" + v + "\"";
    // Setting the optional is what marks the quality as given; 0 is a valid level, so it cannot
    // stand for "not given".
    o.quality = n;
    return {};
}

}  // namespace

ParsedOptions parseOptions(const std::vector<std::string>& args) {
    ParsedOptions out;
    Options& o = out.options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        // A copy, because the '=' split shortens it; args[i] keeps the full text for the unknown
        // option message.
        std::string arg = args[i];
        // Being optional, this tells "--scene=", an empty value, from "--scene", whose value is
        // the next argument.
        std::optional<std::string> inlineValue;
        // Tests for a leading "--". Only long options are split, so "-h=1" stays whole and ends up
        // as unknown.
        if (arg.rfind("--", 0) == 0) {
            // Only the first '=' splits, so "--script=a=b" names the file "a=b".
            if (const std::size_t eq = arg.find('='); eq != std::string::npos) {
                inlineValue = arg.substr(eq + 1);
                arg.resize(eq);
            }
        }
        // On a value that should not be there the target keeps its old setting, and false tells
        // the caller to leave related fields alone.
        auto flag = [&](bool& target) {
            if (inlineValue) {
                out.error = arg + " takes no value";
                return false;
            }
            target = true;
            return true;
        };
        // The option's value: after '=' or the next argument.
        auto value = [&](std::string& v) {
            if (inlineValue) {
                v = *inlineValue;
                return true;
            }
            if (i + 1 >= args.size()) {
                out.error = arg + " needs a value";
                return false;
            }
            // Moving i on keeps the loop from reading the value as an option. The next argument is
            // taken whatever it looks like: "--scene --verbose" asks for a scene called
            // "--verbose".
            v = args[++i];
            return true;
        };
        std::string v;
        if (arg == "--help" || arg == "-h") {
            flag(o.help);
        } else if (arg == "--version") {
            flag(o.version);
        } else if (arg == "--headless") {
            flag(o.headless);
        } else if (arg == "--verbose") {
            flag(o.verbose);
        } else if (arg == "--autopilot") {
            flag(o.autopilot);
        } else if (arg == "--fullscreen") {
            // modeGiven is set even if the mode equals the default, since it records that the user
            // chose.
            if (flag(o.fullscreen)) o.modeGiven = true;
        } else if (arg == "--windowed") {
            // There is no field for windowed mode, so a local stands in as the target and flag()
            // can still refuse a value.
            bool windowed = false;
            if (flag(windowed) && windowed) {
                o.fullscreen = false;
                o.modeGiven = true;
            }
        } else if (arg == "--size") {
            // The parser's result goes straight into the error, where empty means success. If
            // value() fails, its own message stays.
            if (value(v)) out.error = parseSize(v, o);
        } else if (arg == "--data-dir") {
            if (value(v)) {
                // Reached with "--data-dir=" or an empty argument. Refusing it keeps an empty path
                // from being stored as if a directory had been chosen.
                if (v.empty())
                    out.error = "--data-dir needs a directory";
                else
                    o.dataDir = v;
            }
        } else if (arg == "--scene") {
            if (value(v)) {
                if (v.empty())
                    out.error = "--scene needs a scene name";
                else
                    o.scene = v;
            }
        } else if (arg == "--level") {
            if (value(v)) out.error = parseLevel(v, o);
        } else if (arg == "--script") {
            if (value(v)) {
                if (v.empty())
                    out.error = "--script needs a file";
                else
                    o.script = v;
            }
        } else if (arg == "--frame-dt") {
            if (value(v)) out.error = parseFrameDt(v, o);
        } else if (arg == "--frame-stats") {
            if (value(v)) {
                if (v.empty())
                    out.error = "--frame-stats needs a file";
                else
                    o.frameStats = v;
            }
        } else if (arg == "--commit-trace") {
            if (value(v)) {
                if (v.empty())
                    out.error = "--commit-trace needs a file";
                else
                    o.commitTrace = v;
            }
        } else if (arg == "--quality") {
            if (value(v)) out.error = parseQuality(v, o);
        } else {
            // value() has not run on this branch, so i still points at the option itself.
            out.error = "unknown option \"" + args[i] + "\"";
        }
        // Checked once here for every branch, which is why the branches above only set the error.
        if (!out.error.empty()) return out;
    }
    return out;
}

std::string usageText() {
    // The text repeats defaults held in Options, such as 1280x720 and the frame time, so the two
    // have to change together.
    std::string text = R"(Usage: mudline [options]

Mudline, an off-road quad-bike racer.

Options:
  --headless          no window, GL or audio; a fixed frame time, as fast as it goes.
                      Without --script, plays a demo race and prints an account of it.
  --windowed          play in a window (the default)
  --fullscreen        start in full screen (F11 toggles)
  --size WxH          window size in pixels (default 1280x720)
  --data-dir DIR      where progress is kept (default $XDG_DATA_HOME/mudline or
                      ~/.local/share/mudline; headless runs use a throwaway directory)
  --scene NAME        first scene: Menu, Race or Ending (default Menu)
  --level N           race level N (1..50): stores it and starts in the Race scene
  --script FILE       play an automation script, then exit
  --frame-dt SECONDS  headless frame time (default 0.0166667, at most 1/3)
  --autopilot         the computer drives the player's quad (a script's
                      "autopilot on|off" switches it later)
  --quality N         graphics quality 0..4 for this run (the saved setting stays)
  --frame-stats FILE  windowed: write the time to the first frame, then one line
                      per presented frame (its parts in milliseconds) to FILE
  --commit-trace FILE testing aid: append each save to FILE (its keys and values
                      before it is written, then "ok" or "failed"), for crash tests
  --verbose           info lines from the game's log on stderr
  --version           print the version (mudline {version}) and exit
  --help              show this text

Keys: arrows or WASD drive, Space, Enter, Backspace, Escape; F11 full screen,
F12 saves a screenshot into the data directory.

Exit status: 0 ok; 1 a script check failed, the demo did not finish, or the data
directory could not be used; 2 a bad option or an error in the script; 3 no OpenGL
3.3 context.
)";
    const std::string mark = "{version}";
    // Only the first mark is replaced, and one must be there: without it find() returns npos and
    // replace() throws out_of_range.
    text.replace(text.find(mark), mark.size(), kVersion);
    return text;
}

std::string versionText() {
    return std::string("mudline ") + kVersion + "\n";
}

}  // namespace app

/*
 * Turns settings text into bindings, display values and a camera view and back, and works out the
 * window from them. parseDesktopSettings() hands each line to apply() and gathers the reasons for
 * those it refuses; formatDesktopSettings() writes the names apply() understands.
 * DesktopSettingsFile adds the file handling: load() moves a damaged file aside, and save()
 * replaces the file through a temporary one. windowForRun() and windowChange() touch neither file
 * nor window; they only choose and compare values.
 */
#include "app/desktop_settings.h"

#include <SDL.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include "engine/key_value.h"
#include "engine/log.h"
#include "engine/outside_file.h"

namespace app {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxFileBytes = 64u << 10;

bool knownKey(const std::string& name) {
    // Escape is pause's own default; the other UI keys cannot be bound.
    return SDL_GetScancodeFromName(name.c_str()) != SDL_SCANCODE_UNKNOWN &&
           (name == "Escape" || !eng::reservedKey(name));
}

bool knownButton(const std::string& name) {
    const auto& all = eng::padButtonNames();
    return std::find(all.begin(), all.end(), name) != all.end();
}

// The whole string must be a number: "90x", "+5", a leading space or a value too big for int all
// give nothing.
std::optional<int> number(const std::string& s) {
    int v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

// Applies one "name = value" setting; the reason when it cannot.
std::string apply(DesktopSettingsText& out, const std::string& name, const std::string& value) {
    // Each branch checks the whole value before it writes to `out`, so a refused line changes
    // nothing. An empty string returned means success.
    if (name == "fullscreen") {
        if (value == "yes")
            out.display.fullscreen = true;
        else if (value == "no")
            out.display.fullscreen = false;
        else
            return "fullscreen is yes or no";
        return {};
    }
    if (name == "window") {
        if (value == "desktop") {
            // Zero by zero is the stored form of "desktop"; formatDesktopSettings() and
            // windowForRun() both test for it.
            out.display.width = out.display.height = 0;
            return {};
        }
        // Split at the first x: "1600x900" gives 1600 and 900, while "1600x900x2" fails because
        // "900x2" is not a number.
        const auto x = value.find('x');
        const auto w = x == std::string::npos ? std::nullopt : number(value.substr(0, x));
        const auto h = x == std::string::npos ? std::nullopt : number(value.substr(x + 1));
        if (!w || !h || *w < 320 || *h < 240 || *w > 16384 || *h > 16384)
            return "window is WIDTHxHEIGHT (at least 320x240) or desktop";
        out.display.width = *w;
        out.display.height = *h;
        return {};
    }
    if (name == "ui-scale") {
        const auto v = number(value);
        if (!v || *v < eng::DisplayPrefs::kMinUiScale || *v > eng::DisplayPrefs::kMaxUiScale)
            return "ui-scale is a percentage from 75 to 100";
        out.display.uiScale = *v;
        return {};
    }
    if (name == "camera") {
        const auto view = eng::cameraViewFromId(value);
        if (!view) return "camera is chase, near or bumper";
        out.cameraView = *view;
        return {};
    }
    const bool key = name.rfind("key.", 0) == 0;
    const bool button = name.rfind("button.", 0) == 0;
    if (!key && !button) return "unknown setting \"" + name + "\"";
    const auto action = eng::actionFromId(name.substr(key ? 4 : 7));
    if (!action) return "unknown action in \"" + name + "\"";
    if (button) {
        if (!value.empty() && !knownButton(value))
            return "unknown controller button \"" + value + "\"";
        out.bindings.setButton(*action, value);
        return {};
    }
    std::vector<std::string> keys;
    std::stringstream list(value);
    for (std::string k; std::getline(list, k, ',');) {
        k = std::string(eng::trimSpaces(k));
        if (k.empty()) continue;
        if (!knownKey(k)) return "unknown or reserved key \"" + k + "\"";
        keys.push_back(k);
    }
    // Checked before either setKey(), so a line with three keys leaves the action's earlier keys
    // in place.
    if (keys.size() > 2) return "at most two keys for an action";
    // Missing names become empty strings, so a line replaces both slots: "key.throttle = W" also
    // clears the second one, whatever the default held.
    keys.resize(2);
    out.bindings.setKey(*action, 0, keys[0]);
    out.bindings.setKey(*action, 1, keys[1]);
    return {};
}

}  // namespace

fs::path configDir() {
    if (const char* v = std::getenv("XDG_CONFIG_HOME"); v && *v && fs::path(v).is_absolute())
        return fs::path(v) / "mudline";
    // The last resort. A HOME that is unset, empty or relative gives way to the home folder in the
    // user database, and /tmp remains when that has none.
    fs::path home = "/tmp";
    if (const char* h = std::getenv("HOME"); h && *h && fs::path(h).is_absolute())
        home = h;
    else if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir)
        home = pw->pw_dir;
    return home / ".config" / "mudline";
}

DesktopSettingsText parseDesktopSettings(const std::string& text) {
    DesktopSettingsText out;
    // Lines are applied in turn over the defaults, so a later line for the same setting wins and a
    // bad one does not stop the rest.
    for (const eng::KeyValueLine& line : eng::keyValueLines(text)) {
        const std::string why = line.hasEquals
                                    ? apply(out, std::string(line.key), std::string(line.value))
                                    : "expected \"name = value\"";
        if (!why.empty())
            out.problems.push_back("line " + std::to_string(line.number) + ": " + why);
    }
    return out;
}

std::string formatDesktopSettings(const eng::Bindings& b, const eng::DisplayPrefs& d,
                                  eng::CameraView view) {
    std::ostringstream o;
    o << "# Mudline desktop settings, written by the game; hand edits are kept.\n"
         "# One \"name = value\" a line. Key names as the settings screen shows them;\n"
         "# controller buttons: A B X Y Back Start LeftShoulder RightShoulder\n"
         "# LeftStick RightStick DpadUp DpadDown DpadLeft DpadRight.\n"
         "fullscreen = "
      << (d.fullscreen ? "yes" : "no") << "\nwindow = ";
    if (d.width <= 0 || d.height <= 0)
        o << "desktop";
    else
        o << d.width << 'x' << d.height;
    o << "\nui-scale = " << d.uiScale << '\n';
    o << "camera = " << eng::cameraViewId(view) << '\n';
    for (std::size_t i = 0; i < eng::kActionCount; ++i) {
        const auto a = static_cast<eng::Action>(i);
        const eng::Binding& x = b.of(a);
        std::string keys;
        for (const std::string& k : x.keys)
            if (!k.empty()) keys += (keys.empty() ? "" : ", ") + k;
        // Written even when nothing is bound: if the line were left out, the default keys would
        // come back at the next load.
        o << "key." << eng::actionId(a) << " = " << keys << '\n';
        o << "button." << eng::actionId(a) << " = " << x.button << '\n';
    }
    return o.str();
}

void DesktopSettingsFile::load(eng::Desktop& desk) {
    std::error_code ec;
    const eng::OutsideFile read = eng::readOutsideFile(file_, kMaxFileBytes);
    if (read.status == eng::OutsideFile::Status::Missing) return;
    std::string trouble = read.reason;
    const std::string& text = read.text;
    if (read.ok() && text.find('\0') != std::string::npos) trouble = "is not text";
    DesktopSettingsText parsed;
    if (trouble.empty()) {
        parsed = parseDesktopSettings(text);
        for (const std::string& p : parsed.problems)
            log_.error("Desktop settings " + file_.string() + ", " + p + "; ignored.");
        desk.bindings = parsed.bindings;
        desk.display = parsed.display;
        desk.cameraView = parsed.cameraView;
    } else {
        log_.error("Desktop settings " + file_.string() + " " + trouble +
                   "; the defaults are used.");
    }
    // A file with only a few bad lines goes on from here too: its good lines are in use, but a
    // save would not write the refused ones.
    if (trouble.empty() && parsed.problems.empty()) return;
    // Kept aside before the next save writes over it.
    fs::path aside = file_;
    aside += ".bad";
    fs::remove(aside, ec);  // the last damaged copy only, never a folder
    fs::rename(file_, aside, ec);
    if (ec)
        log_.error("Cannot keep the damaged settings as " + aside.string() + ": " + ec.message());
    else
        log_.info("The damaged settings file is kept as " + aside.string() + ".");
}

bool DesktopSettingsFile::save(const eng::Desktop& desk) {
    std::error_code ec;
    fs::create_directories(file_.parent_path(), ec);
    // Placed beside the target so that the rename stays within one file system and swaps the file
    // in one step; the pid keeps two running processes from sharing a temporary name.
    fs::path temp = file_;
    temp += ".tmp" + std::to_string(getpid());
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << formatDesktopSettings(desk.bindings, desk.display, desk.cameraView);
        // Pushes the buffered text out first, so that a full disk shows in the stream's state
        // before the old file is replaced.
        out.flush();
        if (!out) {
            log_.error("Cannot write the desktop settings to " + temp.string() + ".");
            fs::remove(temp, ec);
            return false;
        }
    }
    fs::rename(temp, file_, ec);
    if (ec) {
        log_.error("Cannot save the desktop settings as " + file_.string() + ": " + ec.message());
        // Comes after the log line because remove() overwrites `ec`.
        fs::remove(temp, ec);
        return false;
    }
    return true;
}

RunWindow windowForRun(const Options& o, const eng::DisplayPrefs& saved) {
    RunWindow w;
    // Mode and size are chosen apart: --size 800x600 with a saved "fullscreen = yes" gives full
    // screen with 800x600.
    w.fullscreen = o.modeGiven ? o.fullscreen : saved.fullscreen;
    if (o.sizeGiven) {
        w.width = o.width;
        w.height = o.height;
    } else if (saved.width > 0 && saved.height > 0) {
        w.width = saved.width;
        w.height = saved.height;
    } else {
        // The default size is filled in as well, so width and height are usable numbers even with
        // `desktopSize` set.
        w.width = Options{}.width;
        w.height = Options{}.height;
        w.desktopSize = true;
    }
    return w;
}

WindowChange windowChange(const eng::DisplayPrefs& before, const eng::DisplayPrefs& after) {
    WindowChange c;
    // Both sides are settings, not the window's real state. With 1600x900 in both and only the UI
    // scale changed, neither flag is set, even if the window was opened at 800x600.
    c.fullscreen = before.fullscreen != after.fullscreen;
    c.size = before.width != after.width || before.height != after.height;
    return c;
}

}  // namespace app

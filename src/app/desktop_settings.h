#pragma once
// The desktop settings file: key and controller bindings, full screen, the window's
// size and the UI scale (engine/bindings.h), kept apart from the progress store in
// $XDG_CONFIG_HOME/mudline/desktop.conf (~/.config/mudline/ when the variable is
// unset, empty or relative).
//
// The format is `name = value` text (engine/key_value.h), one setting a line, "#"
// starting a comment line (the notes after "#" below explain the lines; in the file a
// comment has a line of its own):
//
//     fullscreen = no                 # yes / no
//     window = 1600x900               # WIDTHxHEIGHT, or "desktop"
//     ui-scale = 100                  # percent, 75..100
//     camera = chase                  # the race camera's view: chase, near or bumper
//     key.throttle = Up, W            # up to two key names, comma separated
//     button.nitro = A                # one controller button, or nothing
//
// Settings left out keep their defaults. A line that cannot be understood is logged
// and ignored; the file it came from is then kept beside the new one as
// desktop.conf.bad (replacing an older one) before anything is written over it, so a
// player's hand edit is never lost.

#include <filesystem>
#include <string>
#include <vector>

#include "app/options.h"
#include "engine/bindings.h"

namespace eng {
class Log;
}

namespace app {

// $XDG_CONFIG_HOME/mudline, or ~/.config/mudline.
std::filesystem::path configDir();

struct DesktopSettingsText {
    eng::Bindings bindings = eng::Bindings::defaults();
    eng::DisplayPrefs display;
    eng::CameraView cameraView = eng::CameraView::Chase;
    std::vector<std::string> problems;  // "line 3: ..." for each line ignored
};

// Reads settings from text; every problem is listed, the rest applied.
DesktopSettingsText parseDesktopSettings(const std::string& text);
std::string formatDesktopSettings(const eng::Bindings& b, const eng::DisplayPrefs& d,
                                  eng::CameraView view);

// The window a run opens: the command line's size (--size) and mode (--fullscreen,
// --windowed) where it gave them, else the saved ones; `desktopSize` when the window
// is to take the desktop's size (the saved "window = desktop"). What the command line
// chose holds for this run only: the saved settings are not changed by it.
struct RunWindow {
    int width = 1280;
    int height = 720;
    bool fullscreen = false;
    bool desktopSize = false;
};
RunWindow windowForRun(const Options& o, const eng::DisplayPrefs& saved);

// What a change of the display settings asks of the open window: only what differs
// from the settings last applied, so that changing a key binding or the UI scale
// leaves a size or mode chosen on the command line alone.
struct WindowChange {
    bool fullscreen = false;  // set the mode to `after.fullscreen`
    bool size = false;        // resize to `after.width` x `after.height`
};
WindowChange windowChange(const eng::DisplayPrefs& before, const eng::DisplayPrefs& after);

// The settings file at `file`, loaded into and saved from a Desktop.
class DesktopSettingsFile {
  public:
    DesktopSettingsFile(std::filesystem::path file, eng::Log& log)
        : file_(std::move(file)), log_(log) {}

    // Loads the file into `desk` (defaults when there is none). A damaged file is
    // set aside as <file>.bad and logged.
    void load(eng::Desktop& desk);
    // Writes `desk`'s settings: a temporary file beside it, then renamed over it.
    bool save(const eng::Desktop& desk);

    const std::filesystem::path& path() const { return file_; }

  private:
    std::filesystem::path file_;
    eng::Log& log_;
};

}  // namespace app

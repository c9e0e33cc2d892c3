#pragma once
// The desktop settings file: key and controller bindings, full screen, the window's
// size and the UI scale (engine/bindings.h), kept apart from the progress store in
// $XDG_CONFIG_HOME/mudline/desktop.conf (~/.config/mudline/ when the variable is
// unset, empty or relative).
//
// The format is plain text, one setting a line, "#" starting a comment line:
//
//     fullscreen = no                 # yes / no
//     window = 1600x900               # WIDTHxHEIGHT, or "desktop"
//     ui-scale = 100                  # percent, 75..150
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

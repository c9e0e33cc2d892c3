// The desktop settings file may be edited by hand: whatever the text, every problem
// names a line of it, the window size and UI scale stay in their ranges, each bound
// key is one the keyboard layer knows and each button a controller button, and what
// was read, written back out by the game, reads back the same without a problem.

#include <SDL.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/desktop_settings.h"
#include "fuzz_check.h"

namespace {

void checkSettings(const app::DesktopSettingsText& s) {
    const eng::DisplayPrefs& d = s.display;
    FUZZ_CHECK((d.width == 0 && d.height == 0) ||
               (d.width >= 320 && d.width <= 16384 && d.height >= 240 && d.height <= 16384));
    FUZZ_CHECK(d.uiScale >= eng::DisplayPrefs::kMinUiScale &&
               d.uiScale <= eng::DisplayPrefs::kMaxUiScale);
    const auto& buttons = eng::padButtonNames();
    for (std::size_t i = 0; i < eng::kActionCount; ++i) {
        const eng::Binding& b = s.bindings.of(static_cast<eng::Action>(i));
        for (const std::string& k : b.keys)
            if (!k.empty()) FUZZ_CHECK(SDL_GetScancodeFromName(k.c_str()) != SDL_SCANCODE_UNKNOWN);
        if (!b.button.empty())
            FUZZ_CHECK(std::find(buttons.begin(), buttons.end(), b.button) != buttons.end());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const app::DesktopSettingsText parsed = app::parseDesktopSettings(text);
    checkSettings(parsed);

    const int lines = fuzz::lineCount(text);
    for (const std::string& p : parsed.problems) {
        FUZZ_CHECK(p.rfind("line ", 0) == 0);
        const long n = std::strtol(p.c_str() + 5, nullptr, 10);
        FUZZ_CHECK(n >= 1 && n <= lines);
    }

    const app::DesktopSettingsText again = app::parseDesktopSettings(text);
    FUZZ_CHECK(again.bindings == parsed.bindings && again.display == parsed.display &&
               again.cameraView == parsed.cameraView && again.problems == parsed.problems);

    const std::string written =
        app::formatDesktopSettings(parsed.bindings, parsed.display, parsed.cameraView);
    const app::DesktopSettingsText back = app::parseDesktopSettings(written);
    FUZZ_CHECK(back.problems.empty());
    FUZZ_CHECK(back.bindings == parsed.bindings);
    FUZZ_CHECK(back.display == parsed.display);
    FUZZ_CHECK(back.cameraView == parsed.cameraView);
    return 0;
}

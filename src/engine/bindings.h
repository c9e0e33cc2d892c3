#pragma once
// What a desktop player sets beyond the game's own settings: which keys and which
// controller button do each driving action, full screen, the window's size and the
// UI scale. The runner owns the settings file and the devices; scenes reach all of
// this through the engine's desktop service (Engine::desktop()), null where there is
// no desktop (tests, headless runs without one).
//
// Keys are named as the keyboard layer names them ("Left", "A", "Space",
// "Left Shift"...); controller buttons by PadButton-like names ("A", "B", "X", "Y",
// "Back", "Start", "LeftShoulder", "RightShoulder", "LeftStick", "RightStick",
// "DpadUp"...). An empty name is no binding.
//
// The game reads one key per action (input.h): steer left Left, steer right Right,
// throttle Up, brake Down, handbrake Space, nitro F, pause Escape, reset R,
// camera C.
// BoundKeys turns the player's physical keys and buttons into those. A few keys are
// the UI's own and always reach the game as themselves besides any action bound to
// them: Escape (back, and pause), Return, Backspace, Tab, F11, F12.

#include <array>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/input.h"

namespace eng {

enum class Action {
    SteerLeft,
    SteerRight,
    Throttle,
    Brake,
    Handbrake,
    Nitro,
    Pause,
    Reset,
    Camera,
    Count
};
constexpr std::size_t kActionCount = static_cast<std::size_t>(Action::Count);

// "steer-left", "throttle"... (the settings file's names).
std::string_view actionId(Action a);
std::optional<Action> actionFromId(std::string_view id);
// "Steer left", "Throttle"... (what the settings screen shows).
std::string_view actionLabel(Action a);
// The key the game reads for the action.
Key gameKeyOf(Action a);

// Keys the player may not bind: they belong to the UI (Escape is only the
// capture's cancel, and stays the back and pause key anyway).
bool reservedKey(std::string_view name);
// The controller buttons a binding may name.
const std::vector<std::string_view>& padButtonNames();

struct Binding {
    std::array<std::string, 2> keys;  // up to two keys; "" = none
    std::string button;               // one controller button; "" = none
    bool operator==(const Binding&) const = default;
};

// Two actions sharing a key or a button.
struct Conflict {
    Action first;
    Action second;
    std::string input;  // the key or button name
    bool button = false;
};

class Bindings {
  public:
    // Today's keys: arrows and W A S D steer and drive, Space handbrake, F nitro,
    // Escape pause, R reset, C camera; controller A nitro, B handbrake, Start pause,
    // Y reset, Back camera (the sticks, triggers and d-pad drive through the axes).
    static Bindings defaults();

    const Binding& of(Action a) const { return b_[static_cast<std::size_t>(a)]; }
    // Slot 0 or 1; an empty name clears it. Nothing else changes (a conflict may
    // result: see conflicts()).
    void setKey(Action a, int slot, std::string name);
    void setButton(Action a, std::string name);

    // The actions a key or a button does (several when they conflict).
    std::vector<Action> actionsOfKey(std::string_view name) const;
    std::vector<Action> actionsOfButton(std::string_view name) const;

    std::vector<Conflict> conflicts() const;
    bool inConflict(Action a) const;

    bool operator==(const Bindings&) const = default;

  private:
    std::array<Binding, kActionCount> b_{};
};

// The physical keys and buttons held, turned into the game's keys on an Input. A
// game key goes down with the first source that holds it and up with the last, so
// two keys for one action (Left and A) never cut each other off.
class BoundKeys {
  public:
    explicit BoundKeys(const Bindings* bindings) : bindings_(bindings) {}
    void setBindings(const Bindings* bindings) { bindings_ = bindings; }

    // A key went down or up. Returns whether it reached the game as anything.
    bool key(Input& in, std::string_view name, bool down);
    // A controller button while a race is driven (menus use it for the focus).
    bool button(Input& in, std::string_view name, bool down);
    // Lets go of everything held (focus lost, bindings changed).
    void releaseAll(Input& in);

  private:
    bool source(Input& in, const std::string& id, const std::vector<Key>& keys, bool down);
    const Bindings* bindings_;
    std::map<std::string, std::vector<Key>> held_;  // source -> game keys it holds
    std::map<Key, int> count_;                      // game key -> sources holding it
};

// The race camera's views, in the order the camera action cycles them: the chase
// view behind and above the quad, a nearer and lower chase, and the bumper view on
// the quad's nose. The last one chosen is kept with the desktop settings.
enum class CameraView { Chase, NearChase, Bumper, Count };
constexpr std::size_t kCameraViewCount = static_cast<std::size_t>(CameraView::Count);
// "chase", "near", "bumper" (the settings file's names, and the log's).
std::string_view cameraViewId(CameraView v);
std::optional<CameraView> cameraViewFromId(std::string_view id);
CameraView nextCameraView(CameraView v);

// The window and UI part of the desktop settings.
struct DisplayPrefs {
    bool fullscreen = false;
    int width = 1280;  // 0 x 0: the desktop's size
    int height = 720;
    int uiScale = 100;  // percent, 75..100

    static constexpr int kMinUiScale = 75;
    static constexpr int kMaxUiScale = 100;
    bool operator==(const DisplayPrefs&) const = default;
};

struct WindowSize {
    int width = 0, height = 0;  // 0 x 0: the desktop's size
    bool operator==(const WindowSize&) const = default;
};
// The sizes offered: 1280x720, 1600x900, 1920x1080 and the desktop's.
const std::vector<WindowSize>& windowSizes();

// The desktop service: the settings as they are, the runner's hooks to apply and
// remember them, and the capture of the next key or button for a rebind.
class Desktop {
  public:
    Bindings bindings = Bindings::defaults();
    DisplayPrefs display;
    CameraView cameraView = CameraView::Chase;
    // The desktop's size in pixels, as the runner found it (0 when unknown).
    WindowSize desktopSize;

    // Call after changing the settings: the runner applies and saves them.
    void changed() {
        if (onChanged) onChanged();
    }
    std::function<void()> onChanged;
    // Call after changing a setting that only needs keeping (the camera view): the
    // runner saves the settings without applying the window's again.
    void keep() {
        if (onKeep) onKeep();
    }
    std::function<void()> onKeep;

    // The next key or controller button goes to `done` instead of the game: a key
    // name, or a button name with `button` true. Escape cancels (done gets "").
    using Captured = std::function<void(const std::string& name, bool button)>;
    void beginCapture(Captured done) { capture_ = std::move(done); }
    void cancelCapture();
    bool capturing() const { return static_cast<bool>(capture_); }
    // Drops a capture without calling it (its screen is going away).
    void endCapture() { capture_ = nullptr; }
    // The runner's side: hands over what was pressed; false when nothing captures.
    bool deliver(const std::string& name, bool button);

  private:
    Captured capture_;
};

}  // namespace eng

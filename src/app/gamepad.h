#pragma once
// Game controllers, through SDL's game-controller API: plugged in and out while the
// game runs, the most recently plugged or used one driving (left stick or d-pad
// steer, right trigger throttle, left trigger brake and reverse, A or right shoulder
// nitro, B handbrake, Start pause), and the same controller moving the UI focus
// between buttons (d-pad or stick, A presses, B goes back) wherever no race is being
// driven. Losing the driving controller in the middle of a race pauses it.
//
// The controller reaches the game through the keyboard's paths: its axes are the
// input's controller axes, and its buttons are the keys that do the same thing
// (F nitro, Space handbrake, Escape pause and back).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/bindings.h"
#include "engine/input.h"
#include "engine/ui.h"

union SDL_Event;

namespace eng {
class Engine;
class Scene;
}  // namespace eng

namespace app {

// ---- readings: pure functions of SDL's raw values ----------------------------

// Share of a stick's travel (either way) that reads as rest, and of a trigger's.
constexpr float kStickDeadZone = 0.2f;
constexpr float kTriggerDeadZone = 0.06f;

// A stick axis, SDL's -32768..32767, as -1..1: 0 inside the dead zone, the travel
// beyond it rescaled to start from 0 at its edge.
float stickValue(int16_t raw);
// A trigger, SDL's 0..32767, as 0..1 in the same way.
float triggerValue(int16_t raw);

// One controller's readings in SDL's ranges (y down).
struct PadState {
    int16_t leftX = 0, leftY = 0;
    int16_t leftTrigger = 0, rightTrigger = 0;
    bool dpadLeft = false, dpadRight = false, dpadUp = false, dpadDown = false;
};

// What the controller asks of the quad: steer -1..1 (positive right), throttle and
// brake 0..1.
struct PadDrive {
    float steer = 0.0f, throttle = 0.0f, brake = 0.0f;
};
// The d-pad steers at full lock; otherwise the stick does.
PadDrive driveFrom(const PadState& s);

// A controller's buttons, in SDL's order (SDL_GameControllerButton).
enum class PadButton {
    A,
    B,
    X,
    Y,
    Back,
    Guide,
    Start,
    LeftStick,
    RightStick,
    LeftShoulder,
    RightShoulder,
    DpadUp,
    DpadDown,
    DpadLeft,
    DpadRight,
    Count
};

// What pressing a button does. `navigating`: the UI focus is in use (menus, the
// pause panel), so A presses the focused button, B goes back and the d-pad moves
// the focus; otherwise A is nitro and B the handbrake.
struct PadPress {
    enum class Kind { None, Key, Navigate, Press };
    Kind kind = Kind::None;
    eng::Key key = eng::Key::Escape;                        // for Kind::Key
    eng::ui::Direction direction = eng::ui::Direction::Up;  // for Kind::Navigate
};
PadPress pressOf(PadButton button, bool navigating);

// The button's name in the bindings ("A", "LeftShoulder"...; eng::padButtonNames()).
std::string_view padButtonName(PadButton button);
// The game keys a button sends while a race is driven, by the player's bindings:
// the actions bound to it; Start always pauses, and the right shoulder is nitro when
// nothing is bound to it.
std::vector<eng::Key> drivingKeysOf(PadButton button, const eng::Bindings& bindings);

// Turns a stick into focus steps: one when it is pushed past kPush from rest, then
// repeats while it is held that way; it re-arms once it falls back under kRelease.
class StickNavigator {
  public:
    static constexpr float kPush = 0.6f;          // deflection, 0..1
    static constexpr float kRelease = 0.35f;      // deflection, 0..1
    static constexpr float kFirstRepeat = 0.45f;  // seconds held before repeating
    static constexpr float kRepeat = 0.16f;       // seconds between repeats
    // `x`, `y`: -1..1, y down; `dt`: real seconds since the last call.
    std::optional<eng::ui::Direction> update(float x, float y, float dt);

  private:
    std::optional<eng::ui::Direction> held_;
    float wait_ = 0.0f;
};

// ---- the race, as the controller and the focus see it -------------------------

// A race is being driven: the scene has a race controller, past its loading screen,
// with no pause or decided outcome showing. The first race's instruction card does
// not stop it: the race is driven under the card, which goes on the first drive.
bool raceDriving(const eng::Scene& scene);
// The UI focus acts everywhere except while a race is being driven.
inline bool navigationAllowed(const eng::Scene& scene) {
    return !raceDriving(scene);
}
// Pauses the race as its pause button does (game time slowed, the pause panel shown);
// false in a scene without a race controller.
bool pauseRace(eng::Scene& scene);

// Where extra controller mappings may be: `dataDir`/gamecontrollerdb.txt and
// $XDG_CONFIG_HOME/mudline/gamecontrollerdb.txt (~/.config when that is unset).
std::vector<std::filesystem::path> mappingFiles(const std::filesystem::path& dataDir);

// A mapping file is read whole only up to these: SDL's own database is about 2,000
// mappings, and SDL's parser slows with the square of the lines it is given, so a
// larger file is cut (kept up to its 5,000th mapping) or, past the size, refused.
constexpr std::size_t kMaxMappingLines = 5000;
constexpr std::size_t kMaxMappingBytes = 2u << 20;

// The part of a mapping file's text that is handed to SDL: everything up to the end
// of its `maxLines`th mapping line (a line neither blank nor a "#" comment).
struct KeptMappings {
    std::string_view text;
    std::size_t lines = 0;  // mapping lines in the whole text
    std::size_t kept = 0;   // of them, in `text`
};
KeptMappings keptMappings(std::string_view text, std::size_t maxLines = kMaxMappingLines);

// ---- the controllers ----------------------------------------------------------

// Owns SDL's game-controller subsystem and every open controller. Events go in
// through handle(), once per SDL event; update() runs once a frame before the
// engine's frame. Keys, focus moves and the pause on loss reach the game on the
// engine's queues, at the start of the next frame, as a click does.
class Gamepads {
  public:
    // Loads the mapping files that exist (each read within the caps above; a file cut
    // or refused is logged), and opens the controllers already there.
    Gamepads(eng::Engine& engine, eng::ui::UiFocus& focus,
             const std::vector<std::filesystem::path>& mappings);
    ~Gamepads();
    Gamepads(const Gamepads&) = delete;
    Gamepads& operator=(const Gamepads&) = delete;

    // Takes a controller event (added, removed, button, axis); false for any other.
    bool handle(const SDL_Event& e);
    // The driving controller's axes into the input, and its stick's focus steps.
    // `dt`: real seconds since the last frame.
    void update(float dt);

    std::size_t connected() const;
    // Name of the controller that drives; empty when none is connected.
    std::string driverName() const;

  private:
    struct Pad;  // an open controller (gamepad.cpp)
    void addMappings(const std::filesystem::path& file);
    void open(int deviceIndex);
    void close(int32_t id);
    void button(Pad& pad, PadButton b, bool down);
    void drive(Pad& pad);  // makes `pad` the driving one
    Pad* find(int32_t id);
    bool navigating() const;
    void queueNavigation(eng::ui::Direction d);

    eng::Engine& engine_;
    eng::ui::UiFocus& focus_;
    bool ready_ = false;  // the subsystem started
    std::vector<Pad> pads_;
    int32_t driver_ = -1;    // SDL's instance id of the driving controller
    bool axesLive_ = false;  // the input holds a controller's axes
    StickNavigator stick_;
};

}  // namespace app

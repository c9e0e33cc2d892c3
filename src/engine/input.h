#pragma once
// Keyboard state as the game reads it: held, went down this frame, went up this
// frame. Real devices and scripts feed the same queue of events, which the engine
// applies at the start of each frame. Game-controller axes are plain values the
// runner keeps up to date. The input also knows which kind of device the player
// used last, so the on-screen controls can give way to a keyboard or a controller.

#include <array>
#include <optional>
#include <string_view>
#include <vector>

namespace eng {

enum class Key {
    Escape,
    F,
    Up,
    Down,
    Left,
    Right,
    W,
    A,
    S,
    D,
    Space,
    Enter,
    Backspace,
    Tab,
    F11,
    F12,
    R,
    C,
    Count
};

// Game-controller axes: steering -1..1 (positive right), throttle and brake
// triggers 0..1.
enum class Axis { SteerX, Throttle, Brake, Count };

// The kinds of device a player drives or presses with. Pointer is the mouse or a
// finger on a touch screen.
enum class InputDevice { None, Keyboard, Controller, Pointer };

// The key of a name, ignoring case ("Space", "space"); also "Esc", "Back", "Return".
std::optional<Key> keyFromName(std::string_view name);
std::string_view keyName(Key k);

class Input {
  public:
    bool getKey(Key k) const { return held_[idx(k)]; }
    bool getKeyDown(Key k) const { return down_[idx(k)]; }
    bool getKeyUp(Key k) const { return up_[idx(k)]; }

    // Queue a key change; it takes effect at the start of the next frame. `from` is
    // the device behind it: a controller's buttons reach the game as keys too.
    void queueKey(Key k, bool down, InputDevice from = InputDevice::Keyboard) {
        queue_.push_back({k, down, from});
    }
    // Applies the queued changes: called by the engine as a frame begins.
    void beginFrame();
    // Releases every held key (the window lost focus).
    void releaseAll();

    float axis(Axis a) const { return axes_[static_cast<std::size_t>(a)]; }
    // Stores a controller reading, clamped to the axis' range (NaN counts as 0). A
    // reading off rest counts as using the controller.
    void setAxis(Axis a, float value);

    // The device of the latest key press (applied with the frame's keys), controller
    // reading off rest, or press of a pointer: None until the player uses one.
    InputDevice lastDevice() const { return last_; }
    // A press of the mouse or of a finger (the runner and scripts note them here).
    void notePointer() { last_ = InputDevice::Pointer; }

  private:
    static std::size_t idx(Key k) { return static_cast<std::size_t>(k); }
    struct Event {
        Key key;
        bool down;
        InputDevice from;
    };
    static constexpr std::size_t N = static_cast<std::size_t>(Key::Count);
    std::array<bool, N> held_{};
    std::array<bool, N> down_{};
    std::array<bool, N> up_{};
    std::vector<Event> queue_;
    std::array<float, static_cast<std::size_t>(Axis::Count)> axes_{};
    InputDevice last_ = InputDevice::None;
};

}  // namespace eng

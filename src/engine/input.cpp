/*
 * Turns queued key events into held, down and up flags, and translates between keys and their
 * names. Events wait until beginFrame applies them in order, so the flags stay the same for the
 * rest of the frame. Axis readings skip the queue and change at once.
 */
#include "engine/input.h"

#include <algorithm>
#include <cmath>

namespace eng {

namespace {
// Indexed by Key, so the order must match the enum; the assertion below checks only the number of
// names.
constexpr std::string_view kNames[] = {"Escape",    "F",   "Up",  "Down", "Left",  "Right",
                                       "W",         "A",   "S",   "D",    "Space", "Enter",
                                       "Backspace", "Tab", "F11", "F12",  "R",     "C"};
static_assert(std::size(kNames) == static_cast<std::size_t>(Key::Count));

// ASCII comparison ignoring case ("space", "SPACE" and "Space" are one key).
bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}
}  // namespace

std::optional<Key> keyFromName(std::string_view name) {
    for (std::size_t i = 0; i < std::size(kNames); ++i)
        if (sameName(kNames[i], name)) return static_cast<Key>(i);
    // Friendly spellings used in scripts.
    if (sameName(name, "Esc") || sameName(name, "Back")) return Key::Escape;
    if (sameName(name, "Return")) return Key::Enter;
    return std::nullopt;
}

std::string_view keyName(Key k) {
    return kNames[static_cast<std::size_t>(k)];
}

void Input::beginFrame() {
    down_.fill(false);
    up_.fill(false);
    for (const Event& e : queue_) {
        std::size_t i = idx(e.key);
        // Only real changes count: repeated presses of a held key set no new down flag. A press
        // and release queued together set both down_ and up_ and leave the key not held.
        if (e.down && !held_[i]) {
            held_[i] = true;
            down_[i] = true;
            last_ = e.from;
        } else if (!e.down && held_[i]) {
            held_[i] = false;
            up_[i] = true;
        }
    }
    queue_.clear();
}

void Input::releaseAll() {
    // Queued rather than cleared directly, so that getKeyUp reports these releases in the next
    // frame.
    for (std::size_t i = 0; i < N; ++i)
        if (held_[i]) queue_.push_back({static_cast<Key>(i), false, InputDevice::None});
}

void Input::setAxis(Axis a, float value) {
    const float lo = a == Axis::SteerX ? -1.0f : 0.0f;
    // NaN is handled first because its comparisons are all false and clamp would not bring it into
    // range. A throttle of -0.2 becomes 0 and so does not count as use.
    value = std::isnan(value) ? 0.0f : std::clamp(value, lo, 1.0f);
    axes_[static_cast<std::size_t>(a)] = value;
    if (value != 0.0f) last_ = InputDevice::Controller;
}

}  // namespace eng

#include "engine/input.h"

namespace eng {

namespace {
constexpr std::string_view kNames[] = {"Escape",    "F",   "Up",  "Down", "Left",  "Right",
                                       "W",         "A",   "S",   "D",    "Space", "Enter",
                                       "Backspace", "Tab", "F11", "F12"};
static_assert(std::size(kNames) == static_cast<std::size_t>(Key::Count));
}  // namespace

std::optional<Key> keyFromName(std::string_view name) {
    for (std::size_t i = 0; i < std::size(kNames); ++i)
        if (kNames[i] == name) return static_cast<Key>(i);
    // Friendly spellings used in scripts.
    if (name == "Esc" || name == "Back") return Key::Escape;
    if (name == "Return") return Key::Enter;
    if (name.size() == 1) {
        char c = name[0];
        if (c == 'f') return Key::F;
        if (c == 'w') return Key::W;
        if (c == 'a') return Key::A;
        if (c == 's') return Key::S;
        if (c == 'd') return Key::D;
    }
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
        if (e.down && !held_[i]) {
            held_[i] = true;
            down_[i] = true;
        } else if (!e.down && held_[i]) {
            held_[i] = false;
            up_[i] = true;
        }
    }
    queue_.clear();
}

void Input::releaseAll() {
    for (std::size_t i = 0; i < N; ++i)
        if (held_[i]) queue_.push_back({static_cast<Key>(i), false});
}

}  // namespace eng

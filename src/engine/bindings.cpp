/*
 * Translates named keys and controller buttons into the fixed keys the game reads, and holds the
 * tables and lookups behind that. Bindings stores names per action; BoundKeys looks a pressed name
 * up there, maps each action found through gameKeyOf, and queues the resulting keys on the Input.
 * Its held_ and count_ maps must change together, since a game key is released only when its count
 * returns to zero. Desktop's capture is separate: a one-shot callback that takes the next name
 * delivered.
 */
#include "engine/bindings.h"

#include <algorithm>
#include <utility>

namespace eng {

namespace {

struct ActionInfo {
    std::string_view id;
    std::string_view label;
    Key key;
};

// Rows must follow the order of Action, because info() indexes by the enum's value and nothing
// checks the id against it.
constexpr std::array<ActionInfo, kActionCount> kActions{{
    {"steer-left", "Steer left", Key::Left},
    {"steer-right", "Steer right", Key::Right},
    {"throttle", "Throttle", Key::Up},
    {"brake", "Brake / reverse", Key::Down},
    {"handbrake", "Handbrake", Key::Space},
    {"nitro", "Nitro", Key::F},
    {"pause", "Pause", Key::Escape},
    {"reset", "Back on track", Key::R},
    {"camera", "Camera view", Key::C},
}};

// Requires a real action: Action::Count would index past the end of the table.
const ActionInfo& info(Action a) {
    return kActions[static_cast<std::size_t>(a)];
}

// The UI's own keys, which reach the game as themselves whatever is bound.
std::optional<Key> uiKey(std::string_view name) {
    if (name == "Escape") return Key::Escape;
    if (name == "Return" || name == "Keypad Enter") return Key::Enter;
    if (name == "Backspace") return Key::Backspace;
    if (name == "Tab") return Key::Tab;
    if (name == "F11") return Key::F11;
    if (name == "F12") return Key::F12;
    return std::nullopt;
}

}  // namespace

std::string_view actionId(Action a) {
    return info(a).id;
}

// Needs an exact, case-sensitive match; an unknown id gives nullopt, so the caller decides what to
// do with it.
std::optional<Action> actionFromId(std::string_view id) {
    for (std::size_t i = 0; i < kActionCount; ++i)
        if (kActions[i].id == id) return static_cast<Action>(i);
    return std::nullopt;
}

std::string_view actionLabel(Action a) {
    return info(a).label;
}

Key gameKeyOf(Action a) {
    return info(a).key;
}

bool reservedKey(std::string_view name) {
    return uiKey(name).has_value();
}

const std::vector<std::string_view>& padButtonNames() {
    static const std::vector<std::string_view> names{"A",
                                                     "B",
                                                     "X",
                                                     "Y",
                                                     "Back",
                                                     "Guide",
                                                     "Start",
                                                     "LeftStick",
                                                     "RightStick",
                                                     "LeftShoulder",
                                                     "RightShoulder",
                                                     "DpadUp",
                                                     "DpadDown",
                                                     "DpadLeft",
                                                     "DpadRight"};
    return names;
}

Bindings Bindings::defaults() {
    Bindings b;
    // Fills one action's whole binding: key slot 0, key slot 1, then the controller button.
    auto set = [&b](Action a, std::string k0, std::string k1, std::string button) {
        Binding& x = b.b_[static_cast<std::size_t>(a)];
        x.keys = {std::move(k0), std::move(k1)};
        x.button = std::move(button);
    };
    set(Action::SteerLeft, "Left", "A", "");
    set(Action::SteerRight, "Right", "D", "");
    set(Action::Throttle, "Up", "W", "");
    set(Action::Brake, "Down", "S", "");
    set(Action::Handbrake, "Space", "", "B");
    set(Action::Nitro, "F", "", "A");
    set(Action::Pause, "Escape", "", "Start");
    set(Action::Reset, "R", "", "Y");
    set(Action::Camera, "C", "", "Back");
    return b;
}

void Bindings::setKey(Action a, int slot, std::string name) {
    // A slot outside 0 and 1 is ignored, leaving the binding as it was.
    if (slot < 0 || slot > 1) return;
    b_[static_cast<std::size_t>(a)].keys[static_cast<std::size_t>(slot)] = std::move(name);
}

void Bindings::setButton(Action a, std::string name) {
    b_[static_cast<std::size_t>(a)].button = std::move(name);
}

std::vector<Action> Bindings::actionsOfKey(std::string_view name) const {
    std::vector<Action> out;
    // Free slots are stored as empty strings, so without this an empty name would match every
    // action that has one.
    if (name.empty()) return out;
    for (std::size_t i = 0; i < kActionCount; ++i)
        if (b_[i].keys[0] == name || b_[i].keys[1] == name) out.push_back(static_cast<Action>(i));
    return out;
}

std::vector<Action> Bindings::actionsOfButton(std::string_view name) const {
    std::vector<Action> out;
    if (name.empty()) return out;
    for (std::size_t i = 0; i < kActionCount; ++i)
        if (b_[i].button == name) out.push_back(static_cast<Action>(i));
    return out;
}

// Compares each pair of actions once, with the earlier one in enum order as first. With the
// defaults, putting "W" in the handbrake's second slot yields {Throttle, Handbrake, "W", false}.
std::vector<Conflict> Bindings::conflicts() const {
    std::vector<Conflict> out;
    for (std::size_t i = 0; i < kActionCount; ++i)
        for (std::size_t j = i + 1; j < kActionCount; ++j) {
            const auto a = static_cast<Action>(i);
            const auto b = static_cast<Action>(j);
            for (const std::string& k : b_[i].keys)
                if (!k.empty() && (b_[j].keys[0] == k || b_[j].keys[1] == k))
                    out.push_back({a, b, k, false});
            if (!b_[i].button.empty() && b_[i].button == b_[j].button)
                out.push_back({a, b, b_[i].button, true});
        }
    return out;
}

bool Bindings::inConflict(Action a) const {
    for (const Conflict& c : conflicts())
        if (c.first == a || c.second == a) return true;
    return false;
}

// Counts the sources holding each game key. With Left and A both steering left, Left takes the
// count to 1 and queues the press, and A takes it to 2 silently; letting go of Left leaves 1, and
// only letting go of A queues the release.
bool BoundKeys::source(Input& in, const std::string& id, const std::vector<Key>& keys, bool down) {
    if (down) {
        // A repeated press of a held source must not count again, because its single release would
        // then leave the key stuck down. It still returns true if the name maps to something.
        if (held_.count(id) || keys.empty()) return !keys.empty();
        held_[id] = keys;
        for (Key k : keys)
            if (count_[k]++ == 0) in.queueKey(k, true);
        return true;
    }
    const auto it = held_.find(id);
    // A release with no recorded press, such as one arriving after releaseAll, queues nothing.
    if (it == held_.end()) return false;
    // Releases the keys recorded at the press, not the `keys` passed in, so a binding changed in
    // between cannot leave the old game key down.
    for (Key k : it->second)
        if (--count_[k] == 0) in.queueKey(k, false);
    held_.erase(it);
    return true;
}

bool BoundKeys::key(Input& in, std::string_view name, bool down) {
    std::vector<Key> keys;
    if (bindings_)
        for (Action a : bindings_->actionsOfKey(name)) keys.push_back(gameKeyOf(a));
    // Escape bound to pause would give Key::Escape twice, once from the binding and once as a UI
    // key; the search keeps it single.
    if (const auto k = uiKey(name); k && std::find(keys.begin(), keys.end(), *k) == keys.end())
        keys.push_back(*k);
    // The "key:" and "pad:" prefixes keep keyboard A and controller A apart as sources, since both
    // go by the name "A".
    return source(in, "key:" + std::string(name), keys, down);
}

bool BoundKeys::button(Input& in, std::string_view name, bool down) {
    std::vector<Key> keys;
    if (bindings_)
        for (Action a : bindings_->actionsOfButton(name)) keys.push_back(gameKeyOf(a));
    return source(in, "pad:" + std::string(name), keys, down);
}

// Queues one release per game key, when its last holder is counted off, however many sources held
// it.
void BoundKeys::releaseAll(Input& in) {
    for (const auto& [id, keys] : held_)
        for (Key k : keys)
            if (--count_[k] == 0) in.queueKey(k, false);
    held_.clear();
    count_.clear();
}

const std::vector<WindowSize>& windowSizes() {
    static const std::vector<WindowSize> sizes{{1280, 720}, {1600, 900}, {1920, 1080}, {0, 0}};
    return sizes;
}

namespace {
// In the order of CameraView, which indexes this table.
constexpr std::array<std::string_view, kCameraViewCount> kCameraViews{"chase", "near", "bumper"};
}  // namespace

std::string_view cameraViewId(CameraView v) {
    const auto i = static_cast<std::size_t>(v);
    // A value outside the table reads as the chase view.
    return i < kCameraViewCount ? kCameraViews[i] : kCameraViews[0];
}

std::optional<CameraView> cameraViewFromId(std::string_view id) {
    for (std::size_t i = 0; i < kCameraViewCount; ++i)
        if (kCameraViews[i] == id) return static_cast<CameraView>(i);
    return std::nullopt;
}

CameraView nextCameraView(CameraView v) {
    // Wraps round: Bumper is 2, and (2 + 1) % 3 gives 0, Chase.
    return static_cast<CameraView>((static_cast<std::size_t>(v) + 1) % kCameraViewCount);
}

void Desktop::cancelCapture() {
    // The capture is emptied before the callback runs, so the callback may begin a new capture
    // without it being wiped afterwards.
    if (Captured done = std::exchange(capture_, nullptr)) done("", false);
}

bool Desktop::deliver(const std::string& name, bool button) {
    if (!capture_) return false;
    Captured done = std::exchange(capture_, nullptr);
    // Only the Escape key cancels; a button's name is passed on unchanged. Either way the input
    // counts as consumed and the result is true.
    done(!button && name == "Escape" ? std::string() : name, button);
    return true;
}

}  // namespace eng

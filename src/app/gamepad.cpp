/*
 * Turns SDL controller events and axis readings into the game's keys, input axes and UI focus
 * moves. Events arrive through handle(), which opens and closes controllers, picks the one that
 * drives and sends its buttons; update() then polls the driving controller's axes each frame.
 * Whether a race is being driven decides if a button sends its bound game keys or works the menus.
 * Focus moves, presses and the pause on loss are queued on the engine and look at the scene again
 * when they run, because it may have changed since the event.
 */
#include "app/gamepad.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <type_traits>
#include <utility>

#include "engine/engine.h"
#include "engine/log.h"
#include "engine/object.h"
#include "engine/outside_file.h"
#include "engine/scene.h"
#include "game/race/pause.h"
#include "game/vehicle/player.h"

namespace app {

// handle() casts SDL's button number straight to PadButton, so the two enums must keep the same
// numbering.
static_assert(static_cast<int>(PadButton::DpadRight) == SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
// The header stores instance ids as int32_t so that it need not include SDL; this keeps the two
// types the same.
static_assert(std::is_same_v<int32_t, SDL_JoystickID>);

// Holds the SDL handle without a destructor of its own, so a Pad can be moved about inside the
// vector; close() and ~Gamepads() must close the handle explicitly.
struct Gamepads::Pad {
    SDL_GameController* controller = nullptr;
    // -1 is no real instance id; driver_ uses the same value for "nobody drives".
    SDL_JoystickID id = -1;
    std::string name;
    // The key each held button sent when it went down, so its release matches.
    std::array<std::vector<eng::Key>, static_cast<std::size_t>(PadButton::Count)> keys{};
};

namespace {

constexpr float kStickFull = 32767.0f;

// Rescales what lies beyond the dead zone so the reading grows from 0 at its edge instead of
// jumping. With a zone of 0.2, 0.6 gives (0.6 - 0.2) / 0.8 = 0.5, and -0.6 gives -0.5.
float pastDeadZone(float v, float deadZone) {
    const float a = std::fabs(v);
    if (a <= deadZone) return 0.0f;
    return std::copysign(std::min((a - deadZone) / (1.0f - deadZone), 1.0f), v);
}

// The four-way direction of a push, or nothing while both axes are below the threshold. An exact
// diagonal counts as horizontal.
std::optional<eng::ui::Direction> dominant(float x, float y, float threshold) {
    if (std::max(std::fabs(x), std::fabs(y)) < threshold) return std::nullopt;
    if (std::fabs(x) >= std::fabs(y))
        return x > 0.0f ? eng::ui::Direction::Right : eng::ui::Direction::Left;
    return y > 0.0f ? eng::ui::Direction::Down : eng::ui::Direction::Up;
}

// How far the stick leans towards `d`; pushing the opposite way gives a negative value, which
// StickNavigator takes as a release.
float along(float x, float y, eng::ui::Direction d) {
    switch (d) {
        case eng::ui::Direction::Up:
            return -y;
        case eng::ui::Direction::Down:
            return y;
        case eng::ui::Direction::Left:
            return -x;
        case eng::ui::Direction::Right:
            break;
    }
    return x;
}

}  // namespace

// ---- readings ---------------------------------------------------------------

float stickValue(int16_t raw) {
    // -32768 reads as a whole -1, like 32767 the other way.
    const float v = std::max(static_cast<float>(raw) / kStickFull, -1.0f);
    return pastDeadZone(v, kStickDeadZone);
}

float triggerValue(int16_t raw) {
    // Triggers have no negative side, so a negative raw value reads as 0.
    return std::max(pastDeadZone(static_cast<float>(raw) / kStickFull, kTriggerDeadZone), 0.0f);
}

PadDrive driveFrom(const PadState& s) {
    PadDrive d;
    const float pad = (s.dpadRight ? 1.0f : 0.0f) - (s.dpadLeft ? 1.0f : 0.0f);
    // Left and right held together cancel to 0, and the stick steers then as if neither were held.
    d.steer = pad != 0.0f ? pad : stickValue(s.leftX);
    d.throttle = triggerValue(s.rightTrigger);
    d.brake = triggerValue(s.leftTrigger);
    return d;
}

PadPress pressOf(PadButton button, bool navigating) {
    using Kind = PadPress::Kind;
    auto key = [](eng::Key k) { return PadPress{Kind::Key, k, {}}; };
    auto nav = [](eng::ui::Direction d) { return PadPress{Kind::Navigate, {}, d}; };
    switch (button) {
        case PadButton::A:
            return navigating ? PadPress{Kind::Press, {}, {}} : key(eng::Key::F);
        case PadButton::RightShoulder:
            return key(eng::Key::F);
        case PadButton::B:
            return key(navigating ? eng::Key::Escape : eng::Key::Space);
        case PadButton::Start:
            return key(eng::Key::Escape);
        // Y asks for the quad to be put back on the track.
        case PadButton::Y:
            return navigating ? PadPress{} : key(eng::Key::R);
        // While racing the d-pad steers through the axes (driveFrom) instead.
        case PadButton::DpadUp:
            return navigating ? nav(eng::ui::Direction::Up) : PadPress{};
        case PadButton::DpadDown:
            return navigating ? nav(eng::ui::Direction::Down) : PadPress{};
        case PadButton::DpadLeft:
            return navigating ? nav(eng::ui::Direction::Left) : PadPress{};
        case PadButton::DpadRight:
            return navigating ? nav(eng::ui::Direction::Right) : PadPress{};
        default:
            return {};
    }
}

std::string_view padButtonName(PadButton button) {
    const auto i = static_cast<std::size_t>(button);
    const auto& names = eng::padButtonNames();
    return i < names.size() ? names[i] : std::string_view();
}

// Keys bound by the player come first, in the order the bindings give them; the fixed ones are
// added only if absent, so Start bound to an action that already sends Escape does not send it
// twice.
std::vector<eng::Key> drivingKeysOf(PadButton button, const eng::Bindings& bindings) {
    std::vector<eng::Key> keys;
    for (eng::Action a : bindings.actionsOfButton(padButtonName(button)))
        keys.push_back(eng::gameKeyOf(a));
    const auto add = [&keys](eng::Key k) {
        if (std::find(keys.begin(), keys.end(), k) == keys.end()) keys.push_back(k);
    };
    if (button == PadButton::Start) add(eng::Key::Escape);
    if (button == PadButton::RightShoulder && keys.empty()) add(eng::Key::F);
    return keys;
}

// Gives at most one step per call. After the first push the wait is 0.45 s, then 0.16 s between
// repeats. Swinging from right to up in one frame releases the old direction and takes the new one
// in the same call, because the release falls through to the fresh test below.
std::optional<eng::ui::Direction> StickNavigator::update(float x, float y, float dt) {
    if (held_) {
        // kRelease lies well under kPush, so a stick trembling around 0.6 does not step over and
        // over.
        if (along(x, y, *held_) < kRelease) {
            held_.reset();  // back towards rest: the next push steps again
        } else {
            wait_ -= dt;
            if (wait_ > 0.0f) return std::nullopt;
            // The time overshot counts towards the next repeat, so the rate does not
            // depend on the frame rate (a long frame gives one step, not a burst).
            wait_ = std::max(wait_ + kRepeat, 0.0f);
            return held_;
        }
    }
    held_ = dominant(x, y, kPush);
    wait_ = kFirstRepeat;
    return held_;
}

// ---- the race -----------------------------------------------------------------

bool raceDriving(const eng::Scene& scene) {
    const game::Pause* race = scene.findObjectOfType<game::Pause>();
    if (!race) return false;
    auto showing = [](const eng::Ref<eng::GameObject>& o) { return o && o->activeInHierarchy(); };
    if (race->LoadingPanl && race->LoadingPanl->enabled()) return false;  // loading or leaving
    if (showing(race->PauseSetting)) return false;
    if (scene.engine().time().timeScale() < 1.0f) return false;  // paused another way
    if (race->outcomeClaimed() || race->Ads) return false;       // the clock decided
    const game::Player* player = scene.findObjectOfType<game::Player>();
    return !(player && player->Ads);  // the player's quad decided (finish or crash)
}

bool pauseRace(eng::Scene& scene) {
    game::Pause* race = scene.findObjectOfType<game::Pause>();
    if (!race) return false;
    // The pause runs under the scene's guard, with the race object and the button's name passed
    // along; the panel is shown after the button's own handler has run.
    scene.guard(race, "PauseBtn", [race] {
        race->PauseBtn();
        race->PauseSetting->setActive(true);
    });
    return true;
}

// Lists candidate paths without checking that they exist; addMappings() passes over missing ones.
// An empty or relative XDG_CONFIG_HOME is ignored in favour of HOME, and with neither usable only
// the data directory's file is listed.
std::vector<std::filesystem::path> mappingFiles(const std::filesystem::path& dataDir) {
    constexpr const char* kFile = "gamecontrollerdb.txt";
    std::vector<std::filesystem::path> out;
    if (!dataDir.empty()) out.push_back(dataDir / kFile);
    std::filesystem::path config;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME");
        xdg && *xdg && std::filesystem::path(xdg).is_absolute())
        config = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home)
        config = std::filesystem::path(home) / ".config";
    if (!config.empty()) out.push_back(config / "mudline" / kFile);
    return out;
}

KeptMappings keptMappings(std::string_view text, std::size_t maxLines) {
    KeptMappings out;
    std::size_t end = 0;  // just past the last line kept
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t nl = text.find('\n', pos);
        nl = nl == std::string_view::npos ? text.size() : nl + 1;
        const std::string_view line = text.substr(pos, nl - pos);
        const std::size_t first = line.find_first_not_of(" \t\r\n");
        const bool mapping = first != std::string_view::npos && line[first] != '#';
        // The count goes up before the comparison, so the first mapping over the limit also fails
        // the branch below and the cut stays put from there on.
        if (mapping && ++out.lines <= maxLines) {
            out.kept = out.lines;
            end = nl;
        } else if (out.lines <= maxLines) {
            end = nl;  // comments and blank lines before the cut go along
        }
        pos = nl;
    }
    out.text = text.substr(0, end);
    return out;
}

// ---- the controllers ------------------------------------------------------------

void Gamepads::addMappings(const std::filesystem::path& file) {
    eng::Log& log = engine_.log();
    const std::string name = file.string();
    const eng::OutsideFile read = eng::readOutsideFile(file, kMaxMappingBytes);
    if (read.status == eng::OutsideFile::Status::Missing) return;
    if (!read.ok()) {
        log.error("Game controller mappings " + name + " " + read.reason +
                  "; its mappings are not used.");
        return;
    }
    // `kept.text` points into `read`, which has to stay alive until SDL has parsed it.
    const KeptMappings kept = keptMappings(read.text);
    if (kept.kept < kept.lines)
        log.error("Game controller mappings " + name + ": kept the first " +
                  std::to_string(kept.kept) + " of " + std::to_string(kept.lines) +
                  " lines; the rest are not used.");
    int added = 0;  // SDL takes no empty buffer
    if (!kept.text.empty()) {
        SDL_RWops* rw = SDL_RWFromConstMem(kept.text.data(), static_cast<int>(kept.text.size()));
        // The 1 makes SDL close the stream itself, on failure too.
        added = rw ? SDL_GameControllerAddMappingsFromRW(rw, 1) : -1;
    }
    if (added < 0)
        log.error("Cannot read game controller mappings from " + name + ": " + SDL_GetError());
    else
        log.info("Game controller mappings from " + name + ": " + std::to_string(added));
}

Gamepads::Gamepads(eng::Engine& engine, eng::ui::UiFocus& focus,
                   const std::vector<std::filesystem::path>& mappings)
    : engine_(engine), focus_(focus) {
    // On failure ready_ stays false and no controller is opened, so the other methods find an
    // empty list and the destructor leaves the subsystem alone.
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
        engine_.log().error(std::string("Game controllers are unavailable: ") + SDL_GetError());
        return;
    }
    ready_ = true;
    for (const auto& file : mappings) addMappings(file);
    // SDL also reports these as added; open() skips the ones already open.
    for (int i = 0; i < SDL_NumJoysticks(); ++i) open(i);
}

Gamepads::~Gamepads() {
    // Controllers are closed before the subsystem they belong to is shut down.
    for (Pad& p : pads_) SDL_GameControllerClose(p.controller);
    if (ready_) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

// The pointer goes into pads_, so opening or closing a controller makes it invalid. An unknown id
// gives null.
Gamepads::Pad* Gamepads::find(int32_t id) {
    for (Pad& p : pads_)
        if (p.id == id) return &p;
    return nullptr;
}

std::size_t Gamepads::connected() const {
    return pads_.size();
}

std::string Gamepads::driverName() const {
    for (const Pad& p : pads_)
        if (p.id == driver_) return p.name;
    return {};
}

// Takes a device index, which shifts as controllers come and go; the instance id read from the
// opened controller is what identifies it from then on. The newcomer takes over the driving at
// once.
void Gamepads::open(int deviceIndex) {
    if (!SDL_IsGameController(deviceIndex)) return;
    if (find(SDL_JoystickGetDeviceInstanceID(deviceIndex))) return;
    SDL_GameController* c = SDL_GameControllerOpen(deviceIndex);
    if (!c) {
        engine_.log().error(std::string("Cannot open a game controller: ") + SDL_GetError());
        return;
    }
    Pad pad;
    pad.controller = c;
    pad.id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(c));
    const char* name = SDL_GameControllerName(c);
    pad.name = name && *name ? name : "Game controller";
    pads_.push_back(std::move(pad));
    engine_.log().info("Game controller connected: " + pads_.back().name + "; it drives.");
    driver_ = pads_.back().id;
}

void Gamepads::close(int32_t id) {
    Pad* pad = find(id);
    if (!pad) return;
    // Whatever it held is let go: a quad must not keep its nitro or handbrake on.
    for (auto& keys : pad->keys)
        for (eng::Key k : std::exchange(keys, {})) engine_.input().queueKey(k, false);
    engine_.log().info("Game controller disconnected: " + pad->name + ".");
    SDL_GameControllerClose(pad->controller);
    // Worked out before the erase, and `pad` must not be used after it: its slot then belongs to
    // another controller or is past the end.
    const bool wasDriving = id == driver_;
    pads_.erase(pads_.begin() + (pad - pads_.data()));
    if (!wasDriving) return;
    // The one plugged in last takes over, if any is left.
    driver_ = pads_.empty() ? -1 : pads_.back().id;
    // Decided at the frame, with the race as it is then: a race that is being driven
    // stops, as its pause button would stop it.
    engine_.queueUi([this] {
        eng::Scene* s = engine_.scene();
        if (!s || !raceDriving(*s)) return;
        engine_.log().info("The driving game controller went away: the race is paused.");
        pauseRace(*s);
    });
}

// Does nothing for the controller already driving, so the steady stream of axis events logs a
// change only once.
void Gamepads::drive(Pad& pad) {
    if (driver_ == pad.id) return;
    driver_ = pad.id;
    engine_.log().info("Game controller " + pad.name + " drives.");
}

bool Gamepads::navigating() const {
    const eng::Scene* s = engine_.scene();
    return s && navigationAllowed(*s);
}

void Gamepads::queueNavigation(eng::ui::Direction d) {
    engine_.queueUi([this, d] {
        eng::Scene* s = engine_.scene();
        if (s && navigationAllowed(*s)) focus_.move(*s, d);
    });
}

void Gamepads::button(Pad& pad, PadButton b, bool down) {
    // SDL can report buttons beyond the ones listed in PadButton; they must not index `keys`.
    if (b < PadButton::A || b >= PadButton::Count) return;
    std::vector<eng::Key>& sent = pad.keys[static_cast<std::size_t>(b)];
    if (!down) {
        // Releases what the press sent, whatever the mode or bindings are now. If F went down in a
        // race and a menu has opened since, F still comes up. Exchanging with an empty list means
        // a repeated release sends nothing.
        for (eng::Key k : std::exchange(sent, {})) engine_.input().queueKey(k, false);
        return;
    }
    drive(pad);
    // A rebind on the settings screen waits for this press.
    if (eng::Desktop* desk = engine_.desktop(); desk && desk->capturing()) {
        engine_.queueUi(
            [desk, name = std::string(padButtonName(b))] { desk->deliver(name, true); });
        return;
    }
    if (b == PadButton::Start) focus_.reveal();  // the pause panel shows it
    const bool nav = navigating();
    if (!nav) {
        // The built-in bindings stand in when the engine has no desktop to hold the player's.
        static const eng::Bindings defaults = eng::Bindings::defaults();
        const eng::Desktop* desk = engine_.desktop();
        sent = drivingKeysOf(b, desk ? desk->bindings : defaults);
        for (eng::Key k : sent) engine_.input().queueKey(k, true, eng::InputDevice::Controller);
        return;
    }
    const PadPress p = pressOf(b, nav);
    switch (p.kind) {
        case PadPress::Kind::Key:
            engine_.input().queueKey(p.key, true, eng::InputDevice::Controller);
            // Remembered so that the release lifts this same key; focus moves and presses send no
            // key and leave nothing to lift.
            sent = {p.key};
            break;
        case PadPress::Kind::Navigate:
            queueNavigation(p.direction);
            break;
        case PadPress::Kind::Press:
            engine_.queueUi([this] {
                eng::Scene* s = engine_.scene();
                if (s && navigationAllowed(*s)) focus_.press(*s);
            });
            break;
        case PadPress::Kind::None:
            break;
    }
}

bool Gamepads::handle(const SDL_Event& e) {
    switch (e.type) {
        case SDL_CONTROLLERDEVICEADDED:
            open(e.cdevice.which);  // a device index
            return true;
        case SDL_CONTROLLERDEVICEREMOVED:
            close(e.cdevice.which);  // an instance id
            return true;
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP:
            // Events from a controller that is not open are dropped, yet still count as handled.
            if (Pad* pad = find(e.cbutton.which))
                button(*pad, static_cast<PadButton>(e.cbutton.button),
                       e.type == SDL_CONTROLLERBUTTONDOWN);
            return true;
        case SDL_CONTROLLERAXISMOTION: {
            // A controller that is really being used takes over the driving.
            Pad* pad = find(e.caxis.which);
            const bool trigger = e.caxis.axis == SDL_CONTROLLER_AXIS_TRIGGERLEFT ||
                                 e.caxis.axis == SDL_CONTROLLER_AXIS_TRIGGERRIGHT;
            const float v = trigger ? triggerValue(e.caxis.value) : stickValue(e.caxis.value);
            // Values inside the dead zone read as 0, so a drifting stick on an idle controller
            // cannot take the driving away.
            if (pad && v != 0.0f) drive(*pad);
            return true;
        }
        default:
            return false;
    }
}

void Gamepads::update(float dt) {
    Pad* pad = find(driver_);
    eng::Input& in = engine_.input();
    if (!pad) {
        // Zeroes the axes once after the last controller goes, so the quad does not keep its final
        // throttle or steering; after that this class leaves them alone.
        if (axesLive_) {
            for (auto a : {eng::Axis::SteerX, eng::Axis::Throttle, eng::Axis::Brake})
                in.setAxis(a, 0.0f);
            axesLive_ = false;
        }
        return;
    }
    SDL_GameController* c = pad->controller;
    PadState s;
    s.leftX = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX);
    s.leftY = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY);
    s.leftTrigger = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERLEFT);
    s.rightTrigger = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
    s.dpadLeft = SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_DPAD_LEFT) != 0;
    s.dpadRight = SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_DPAD_RIGHT) != 0;
    const PadDrive d = driveFrom(s);
    in.setAxis(eng::Axis::SteerX, d.steer);
    in.setAxis(eng::Axis::Throttle, d.throttle);
    in.setAxis(eng::Axis::Brake, d.brake);
    axesLive_ = true;
    // Updated during a race as well, so the held direction and its wait stay current; the step is
    // simply dropped unless the focus is in use.
    const std::optional<eng::ui::Direction> step =
        stick_.update(stickValue(s.leftX), stickValue(s.leftY), dt);
    if (step && navigating()) queueNavigation(*step);
}

}  // namespace app

#include "app/window_runner.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "app/frame_stats.h"
#include "app/window.h"
#include "content/race_controls.h"
#include "engine/bindings.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/scene.h"
#include "engine/time.h"
#include "services/url_opener.h"

namespace app {

namespace {

// About 16.7 ms, the least a paced frame takes from the end of its event polling to the end of its
// sleep.
constexpr double kPacedFrameSeconds = 1.0 / 60.0;
// Frames watched to judge whether vsync really waits, and the average time in
// present below which it does not: a display that holds frames back makes present
// wait for its refresh, while one that does not returns at once.
constexpr int kVsyncProbeFrames = 30;
// In seconds: over the 30 probe frames the presents must add up to at least 15 ms to count as
// waiting.
constexpr double kVsyncShortestWait = 0.0005;

// Translates the keys this runner or the engine names directly, by physical position rather than
// by layout. Both Enter keys give the same result. Nothing is returned for the rest, which
// pollEvents() has by then already offered to the bindings by name.
std::optional<eng::Key> keyOf(SDL_Scancode s) {
    switch (s) {
        case SDL_SCANCODE_ESCAPE:
            return eng::Key::Escape;
        case SDL_SCANCODE_F:
            return eng::Key::F;
        case SDL_SCANCODE_UP:
            return eng::Key::Up;
        case SDL_SCANCODE_DOWN:
            return eng::Key::Down;
        case SDL_SCANCODE_LEFT:
            return eng::Key::Left;
        case SDL_SCANCODE_RIGHT:
            return eng::Key::Right;
        case SDL_SCANCODE_W:
            return eng::Key::W;
        case SDL_SCANCODE_A:
            return eng::Key::A;
        case SDL_SCANCODE_S:
            return eng::Key::S;
        case SDL_SCANCODE_D:
            return eng::Key::D;
        case SDL_SCANCODE_SPACE:
            return eng::Key::Space;
        case SDL_SCANCODE_RETURN:
        case SDL_SCANCODE_KP_ENTER:
            return eng::Key::Enter;
        case SDL_SCANCODE_BACKSPACE:
            return eng::Key::Backspace;
        case SDL_SCANCODE_TAB:
            return eng::Key::Tab;
        case SDL_SCANCODE_F11:
            return eng::Key::F11;
        case SDL_SCANCODE_F12:
            return eng::Key::F12;
        case SDL_SCANCODE_R:
            return eng::Key::R;
        default:
            return std::nullopt;
    }
}

// "mudline-20240131-142501.png", with "-2", "-3"... when that second is taken.
std::filesystem::path screenshotName(const std::filesystem::path& dir) {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
    std::filesystem::path p = dir / ("mudline-" + std::string(stamp) + ".png");
    // With an error code, exists() returns false on failure instead of throwing, so an unreadable
    // folder ends the loop with the name reached so far and the write itself reports the problem.
    std::error_code ec;
    for (int n = 2; std::filesystem::exists(p, ec); ++n)
        p = dir / ("mudline-" + std::string(stamp) + "-" + std::to_string(n) + ".png");
    return p;
}

}  // namespace

WindowRunner::WindowRunner(eng::Engine& engine, Window& window, std::filesystem::path screenshotDir)
    : engine_(engine),
      window_(window),
      screenshotDir_(std::move(screenshotDir)),
      sound_(engine.log()),
      gamepads_(std::make_unique<Gamepads>(engine, focus_, mappingFiles(screenshotDir_))),
      costs_(engine),
      pacer_(kPacedFrameSeconds) {
    ticksPerSecond_ = std::max<uint64_t>(SDL_GetPerformanceFrequency(), 1);
    last_ = now();
    pace_ = !window_.vsync();
    engine_.onSceneLoaded = [this](eng::Scene& s) { sound_.sceneLoaded(s); };
}

WindowRunner::~WindowRunner() {
    engine_.onSceneLoaded = nullptr;
    if (engine_.physicsSteps() > 0) engine_.log().info(costs_.summary());
}

// Tried after each present until its conditions hold together once. Setting interactiveNoted_ then
// stops runFrame() from calling again, so a later return to the menu logs nothing.
void WindowRunner::noteInteractive() {
    // A click polled from here on reaches the menu's buttons in the next frame: the
    // menu scene has run its starts, no scene change is on the way, and a button is
    // there to take it.
    const eng::Scene* s = engine_.scene();
    if (!s || s->name() != "Menu" || engine_.sceneChangePending() ||
        eng::ui::focusableButtons(*s).empty())
        return;
    interactiveNoted_ = true;
    char ms[32];
    std::snprintf(ms, sizeof ms, "%.1f", secondsSinceProcessStart() * 1e3);
    engine_.log().info(std::string("Menu interactive ") + ms + " ms after the process started");
}

// Raw performance counter ticks: only differences mean anything, and they become seconds when
// divided by ticksPerSecond_.
uint64_t WindowRunner::now() const {
    return SDL_GetPerformanceCounter();
}

void WindowRunner::pollEvents() {
    if (interrupted()) engine_.quit();
    static const eng::Bindings defaults = eng::Bindings::defaults();
    const eng::Desktop* settings = engine_.desktop();
    boundKeys_.setBindings(settings ? &settings->bindings : &defaults);
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        if (gamepads_->handle(e)) continue;
        handleEvent(e);
    }
}

void WindowRunner::handleEvent(const SDL_Event& e) {
    // Touches are fingers 1 and up, told apart by SDL's finger id; the mouse is 0.
    const auto touch = [this](content::PointerPhase phase, const SDL_TouchFingerEvent& f) {
        const int finger = 1 + static_cast<int>(static_cast<uint64_t>(f.fingerId) % 1000000u);
        const glm::vec2 p = window_.touchToReference(f.x, f.y);
        engine_.queueUi([this, phase, finger, p] {
            if (eng::Scene* s = engine_.scene())
                content::routePointer(*s, router_, phase, finger, p);
        });
    };
    switch (e.type) {
        case SDL_QUIT:
            engine_.quit();
            break;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_CLOSE) engine_.quit();
            if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
                boundKeys_.releaseAll(engine_.input());
                engine_.input().releaseAll();
            }
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            handleKey(e);
            break;
        case SDL_TEXTINPUT: {
            std::string typed = e.text.text;
            engine_.queueUi([this, typed = std::move(typed)] {
                if (eng::Scene* s = engine_.scene()) router_.typeText(*s, typed);
            });
            break;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
        case SDL_MOUSEMOTION:
            handleMouse(e);
            break;
        case SDL_FINGERDOWN:
            focus_.hide();
            engine_.input().notePointer();
            touch(content::PointerPhase::Down, e.tfinger);
            break;
        case SDL_FINGERUP:
            touch(content::PointerPhase::Up, e.tfinger);
            break;
        case SDL_FINGERMOTION:
            touch(content::PointerPhase::Move, e.tfinger);
            break;
        default:
            break;
    }
}

// A key down or up: a rebind takes it, else the bindings and the window's own keys
// (F11 full screen, F12 screenshot) and the UI focus.
void WindowRunner::handleKey(const SDL_Event& e) {
    if (e.key.repeat) return;
    const bool down = e.type == SDL_KEYDOWN;
    const std::string name = SDL_GetScancodeName(e.key.keysym.scancode);
    // A rebind on the settings screen takes the next key for itself.
    if (eng::Desktop* desk = engine_.desktop(); desk && desk->capturing()) {
        if (down && !name.empty()) engine_.queueUi([desk, name] { desk->deliver(name, false); });
        return;
    }
    if (!name.empty()) boundKeys_.key(engine_.input(), name, down);
    const auto key = keyOf(e.key.keysym.scancode);
    if (!key) return;
    if (down && *key == eng::Key::F11) {
        window_.toggleFullscreen();
        if (eng::Desktop* desk = engine_.desktop()) {
            desk->display.fullscreen = window_.fullscreen();
            desk->changed();
        }
    }
    if (down && *key == eng::Key::F12) screenshotWanted_ = true;
    if (down && *key == eng::Key::Backspace)
        engine_.queueUi([this] {
            if (eng::Scene* s = engine_.scene()) router_.backspace(*s);
        });
    if (down && *key == eng::Key::Enter)
        engine_.queueUi([this] {
            eng::Scene* s = engine_.scene();
            if (!s) return;
            if (eng::ui::focusedEntry(*s))
                router_.submit(*s);
            else if (navigationAllowed(*s))
                focus_.press(*s);
        });
    if (down) navigateByKey(*key, (e.key.keysym.mod & KMOD_SHIFT) != 0);
}

// Mouse events SDL makes up from touches come as the touches themselves.
void WindowRunner::handleMouse(const SDL_Event& e) {
    switch (e.type) {
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT) break;
            focus_.hide();
            if (e.type == SDL_MOUSEBUTTONDOWN) engine_.input().notePointer();
            queuePointer(e.type == SDL_MOUSEBUTTONDOWN ? Pointer::Down : Pointer::Up,
                         window_.toReference(static_cast<float>(e.button.x),
                                             static_cast<float>(e.button.y)));
            break;
        case SDL_MOUSEMOTION:
            if (e.motion.which == SDL_TOUCH_MOUSEID) break;
            focus_.hide();
            queuePointer(Pointer::Move, window_.toReference(static_cast<float>(e.motion.x),
                                                            static_cast<float>(e.motion.y)));
            break;
        default:
            break;
    }
}

// An empty direction stands for Tab: the closure then steps through the buttons, backwards with
// Shift, instead of moving by direction. Other keys return before anything is queued.
void WindowRunner::navigateByKey(eng::Key key, bool shift) {
    std::optional<eng::ui::Direction> d;
    switch (key) {
        case eng::Key::Up:
            d = eng::ui::Direction::Up;
            break;
        case eng::Key::Down:
            d = eng::ui::Direction::Down;
            break;
        case eng::Key::Left:
            d = eng::ui::Direction::Left;
            break;
        case eng::Key::Right:
            d = eng::ui::Direction::Right;
            break;
        case eng::Key::Tab:
            break;
        default:
            return;
    }
    // The arrows still reach the game as keys; they move the focus only where no race
    // is being driven.
    engine_.queueUi([this, d, shift] {
        eng::Scene* s = engine_.scene();
        if (!s || !navigationAllowed(*s)) return;
        if (d)
            focus_.move(*s, *d);
        else
            focus_.step(*s, shift);
    });
}

void WindowRunner::queuePointer(Pointer what, glm::vec2 p) {
    // The mouse is finger 0 of the driving controls, and the tilt of a device.
    engine_.queueUi([this, what, p] {
        eng::Scene* s = engine_.scene();
        if (!s) return;
        switch (what) {
            case Pointer::Down:
                content::routePointer(*s, router_, content::PointerPhase::Down, 0, p);
                break;
            case Pointer::Up:
                content::routePointer(*s, router_, content::PointerPhase::Up, 0, p);
                break;
            case Pointer::Move:
                content::tiltFromMouse(*s, p);
                content::routePointer(*s, router_, content::PointerPhase::Move, 0, p);
                break;
        }
    });
}

// Must run between drawing and presenting, since it reads the back buffer. A failure is logged and
// the game goes on.
void WindowRunner::saveScreenshotToDataDir() {
    const std::filesystem::path file = screenshotName(screenshotDir_);
    std::string why;
    if (window_.capture(file, &why))
        engine_.log().info("Screenshot saved to " + file.string());
    else
        engine_.log().error(why);
}

void WindowRunner::buildWorld(bool all) {
    if (!worldFault_.empty() || window_.worldBuilt()) return;
    std::string why;
    if (all ? window_.buildWorldNow(&why) : window_.buildWorld(&why)) return;
    worldFault_ = why.empty() ? std::string("cannot draw the world") : why;
    engine_.quit();
}

float WindowRunner::runFrame() {
    const uint64_t begin = stats_ ? now() : 0;
    // The first frame goes out with the UI's shaders only; the world's follow, one a
    // frame, and the world shows once they are all built.
    if (presented_) buildWorld(false);
    pollEvents();
    const uint64_t start = now();
    const double elapsed =
        static_cast<double>(start - last_) / static_cast<double>(ticksPerSecond_);
    last_ = start;
    const float dt = std::min(static_cast<float>(elapsed), eng::GameTime::kMaxFrame);
    const uint64_t loads = engine_.scenesLoaded();
    advanceAds(dt, adsCloseThemselves());
    services::UrlOpener::instance().reap();
    gamepads_->update(dt);
    if (forcedQuality_ >= 0) engine_.setQuality(forcedQuality_);
    window_.setUiScale(engine_.uiScale());
    {
        int w = 0;
        int h = 0;
        window_.drawableSize(w, h);
        engine_.setUiView(w, h);
    }
    const uint64_t engineStart = stats_ ? now() : 0;
    uint64_t drawTicks = 0;
    engine_.frame(dt, [this, &drawTicks] {
        if (eng::Scene* s = engine_.scene()) focus_.mark(*s, navigationAllowed(*s));
        // Again here: a scene's settings may have changed it during the frame.
        if (forcedQuality_ >= 0) engine_.setQuality(forcedQuality_);
        const uint64_t drawStart = stats_ ? now() : 0;
        window_.draw(engine_.scene());
        if (stats_) drawTicks = now() - drawStart;
    });
    const uint64_t engineEnd = stats_ ? now() : 0;
    costs_.add(dt);
    sound_.update(engine_.scene(), engine_.audio());
    if (screenshotWanted_) {
        screenshotWanted_ = false;
        saveScreenshotToDataDir();
    }
    const auto secs = [this](uint64_t ticks) {
        return static_cast<double>(ticks) / static_cast<double>(ticksPerSecond_);
    };
    // Without vsync the frame is finished (drawn by the driver), waits for its tick of
    // the schedule, then is presented: the present itself is then quick and even.
    const uint64_t presentStart = now();
    uint64_t slept = 0;
    if (pace_) {
        window_.finish();
        const uint64_t finished = now();
        const double wait = pacer_.presentAt(secs(finished)) - secs(finished);
        if (wait > 0.0) std::this_thread::sleep_for(std::chrono::duration<double>(wait));
        slept = now() - finished;
    }
    window_.present();
    presented_ = true;
    const uint64_t end = now();
    if (stats_) {
        stats_->frame(secondsSinceProcessStart(), secs(end - begin - slept),
                      secs(engineEnd - engineStart - drawTicks), secs(drawTicks),
                      secs(end - presentStart - slept));
    }
    if (!interactiveNoted_) noteInteractive();
    // A scene's first frame must not count the time spent building it.
    if (engine_.scenesLoaded() != loads) last_ = now();
    checkVsync(end - presentStart);
    return dt;
}

void WindowRunner::checkVsync(uint64_t presentTicks) {
    // Some drivers (SDL's offscreen one) accept a swap interval and then do not wait
    // at all: judge by how long the first presents take (not whole frames, which the
    // first scene's loading makes slow) and pace ourselves if nothing holds them back.
    if (pace_ || vsyncChecked_) return;
    probeTicks_ += presentTicks;
    if (++probeFrames_ < kVsyncProbeFrames) return;
    vsyncChecked_ = true;
    const double seconds = static_cast<double>(probeTicks_) / static_cast<double>(ticksPerSecond_);
    if (seconds / kVsyncProbeFrames < kVsyncShortestWait) {
        // runFrame() tests this right after the call, so the deciding frame is already paced.
        pace_ = true;
        engine_.log().info("The display does not hold back frames; pacing to 60 per second.");
    }
}

bool WindowRunner::screenshot(const std::filesystem::path& file, std::string* error) {
    // A picture asked for shows the world, however early.
    buildWorld(true);
    if (!worldFault_.empty()) {
        if (error) *error = worldFault_;
        return false;
    }
    window_.draw(engine_.scene());
    const bool saved = window_.capture(file, error);
    // Drawing and encoding the picture is not game time: the next frame must not
    // count it (a script's screenshot would otherwise skip a third of a second).
    last_ = now();
    return saved;
}

}  // namespace app

#include "app/app.h"

#include <SDL.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <future>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "ads/local_network.h"
#include "app/commit_trace.h"
#include "app/data_lock.h"
#include "app/demo.h"
#include "app/desktop_settings.h"
#include "app/exit_codes.h"
#include "app/frame_stats.h"
#include "app/memory.h"
#include "app/options.h"
#include "app/paths.h"
#include "app/runner.h"
#include "app/script.h"
#include "app/script_player.h"
#include "app/window.h"
#include "app/window_runner.h"
#include "content/race_vehicles.h"
#include "content/scenes.h"
#include "content/world/quad_models.h"
#include "engine/bindings.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/outside_file.h"
#include "engine/render/ui_font.h"
#include "engine/store.h"
#include "game/state/saved_types.h"
#include "services/clipboard.h"
#include "services/game_config.h"
#include "services/link_gate.h"
#include "services/url_opener.h"

namespace app {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxScriptBytes = 16u << 20;

void say(const std::string& message) {
    std::fprintf(stderr, "mudline: %s\n", message.c_str());
}

// The directory of the running binary, where the shipped configuration is looked up.
fs::path exeDir() {
    return services::runningExeDir();
}

// The process-wide services the configuration feeds (the ad network, the link
// opener), installed for the run and taken down before they go.
struct RunServices {
    ads::LocalNetwork adNetwork;
    services::UrlOpener opener;

    static ads::NetworkSettings adSettings(const services::AdNetworkConfig& c) {
        ads::NetworkSettings n;
        n.loadDelaySeconds = c.loadDelaySeconds;
        n.fillRate = c.fillRate;
        n.interstitialSeconds = c.interstitialSeconds;
        n.rewardedSeconds = c.rewardedSeconds;
        n.seed = c.seed;
        return n;
    }
    explicit RunServices(const services::GameConfig& config) : adNetwork(adSettings(config.ads)) {
        ads::LocalNetwork::setInstance(&adNetwork);
        services::UrlOpener::setInstance(&opener);
    }
    ~RunServices() {
        services::setClipboardWriter({});
        services::UrlOpener::setInstance(nullptr);
        ads::LocalNetwork::setInstance(nullptr);
    }
    RunServices(const RunServices&) = delete;
    RunServices& operator=(const RunServices&) = delete;
};

bool hasDisplay() {
    for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"})
        if (const char* s = std::getenv(v); s && *s) return true;
    return false;
}

// Reads and parses the script; prints the problem and returns false on failure.
bool loadScript(const fs::path& file, std::vector<Command>& commands) {
    const eng::OutsideFile read = eng::readOutsideFile(file, kMaxScriptBytes);
    if (read.status == eng::OutsideFile::Status::Missing) {
        say("cannot read the script \"" + file.string() + "\": no such file");
        return false;
    }
    if (!read.ok()) {
        say("the script \"" + file.string() + "\" " + read.reason);
        return false;
    }
    ParsedScript parsed = parseScript(read.text);
    if (parsed.error) {
        std::fprintf(stderr, "%s:%d: error: %s\n", file.string().c_str(), parsed.error->line,
                     parsed.error->message.c_str());
        return false;
    }
    commands = std::move(parsed.commands);
    return true;
}

struct Places {
    fs::path dataDir;  // progress.db, screenshots
    fs::path logFile;
};

// Where this run keeps its files; creates the data directory. Headless runs use a
// throwaway directory unless one is given, so a test or demo never touches a
// player's progress.
bool choosePlaces(const Options& o, bool headless, TempDir& temp, Places& out, std::string* error) {
    if (o.dataDir) {
        out.dataDir = *o.dataDir;
        out.logFile = out.dataDir / "mudline.log";
    } else if (headless) {
        if (!temp.create(error)) return false;
        out.dataDir = temp.path();
        out.logFile = out.dataDir / "mudline.log";
    } else {
        out.dataDir = defaultDataDir();
        out.logFile = defaultLogFile();
    }
    if (!ensureWritableDir(out.dataDir, error)) return false;
    std::error_code ec;
    fs::create_directories(out.logFile.parent_path(), ec);  // on failure the log file stays silent
    return true;
}

// Each quad is made when first shown: here the ones the first scene shows, the
// garage's five for the menu, and for a race the four rivals and then the one
// player quad the grid puts out (the others get no model).
std::future<void> makeFirstQuads(const Options& o, std::promise<int32_t>& savedPlayer) {
    const bool race = o.scene.value_or(o.level ? "Race" : "Menu") == "Race";
    return std::async(std::launch::async, [race, player = savedPlayer.get_future()]() mutable {
        if (!race) {
            for (int model = 0; model < content::kPlayerQuadModels; ++model)
                content::quadMeshes(model, true);
            return;
        }
        for (int rival = 0; rival < content::kRivalQuadModels; ++rival)
            content::quadMeshes(content::rivalQuadModel(rival), true);
        try {
            content::quadMeshes(static_cast<int>(content::racingQuad(player.get())), true);
        } catch (const std::future_error&) {
            // No store: the game is not starting.
        }
    });
}

// The game's window, sized by the command line or else the saved settings, with the
// settings screen's changes hooked up to it; null (and said why) without OpenGL 3.3.
std::unique_ptr<Window> openWindow(const Options& o, eng::Desktop& desktop, eng::Engine& engine,
                                   DesktopSettingsFile* desktopFile, std::string* why) {
    auto window = std::make_unique<Window>();
    Window::Config wc;
    // The command line wins over the saved settings for this run.
    const RunWindow run = windowForRun(o, desktop.display);
    wc.width = run.width;
    wc.height = run.height;
    wc.fullscreen = run.fullscreen;
    if (!window->open(wc, why)) {
        say("no window with OpenGL 3.3: " + *why + " (--headless runs without one)");
        return nullptr;
    }
    engine.log().info("Window: " + eng::escapeControl(window->describe()));
    services::setClipboardWriter(
        [](std::string_view text) { return SDL_SetClipboardText(std::string(text).c_str()) == 0; });
    const Window::WindowSizePx d = window->desktopSize();
    desktop.desktopSize = {d.width, d.height};
    if (run.desktopSize) window->setSize(0, 0);
    window->setUiScale(engine.uiScale());
    // A change on the settings screen reaches the window only in what it
    // changed, so a new key binding keeps this run's --size or --fullscreen.
    desktop.onChanged = [&desktop, &engine, win = window.get(), file = desktopFile,
                         applied = desktop.display]() mutable {
        const WindowChange change = windowChange(applied, desktop.display);
        applied = desktop.display;
        if (change.fullscreen) win->setFullscreen(desktop.display.fullscreen);
        if (change.size) win->setSize(desktop.display.width, desktop.display.height);
        engine.setUiScale(static_cast<float>(desktop.display.uiScale) / 100.0f);
        win->setUiScale(engine.uiScale());
        if (file) file->save(desktop);
    };
    desktop.onKeep = [&desktop, file = desktopFile] {
        if (file) file->save(desktop);
    };
    return window;
}

// The window's frame runner, with this run's quality, advertisements and frame times.
std::unique_ptr<WindowRunner> makeWindowRunner(const Options& o, eng::Engine& engine,
                                               Window& window, const fs::path& dataDir,
                                               std::unique_ptr<FrameStats>& stats,
                                               std::string* why) {
    auto windowed = std::make_unique<WindowRunner>(engine, window, dataDir);
    if (o.quality) windowed->forceQuality(*o.quality);
    // A player closes advertisements with their close button; a script has no
    // one at the window, so its advertisements close themselves when allowed.
    windowed->setAdsCloseThemselves(o.script.has_value());
    if (o.frameStats) {
        stats = std::make_unique<FrameStats>();
        if (!stats->open(*o.frameStats, why)) {
            say(*why);
            return nullptr;
        }
        windowed->setFrameStats(stats.get());
    }
    return windowed;
}

// The run's data directory, made and locked; says why not and returns false when it
// cannot be used. A lock the file system does not offer leaves `lockProblem` set.
bool takeDataDir(const Options& o, bool headless, TempDir& temp, Places& places, DataLock& dataLock,
                 std::string& lockProblem, std::string& why) {
    if (!choosePlaces(o, headless, temp, places, &why)) {
        say(why);
        return false;
    }
    switch (dataLock.acquire(places.dataDir, &lockProblem)) {
        case DataLock::Result::Held:
            break;
        case DataLock::Result::InUse:
        case DataLock::Result::Failed:
            say(lockProblem);
            return false;
        case DataLock::Result::NoLocks:
            break;  // logged below, once the log is open
    }
    return true;
}

void addLogSinks(eng::Log& log, const std::shared_ptr<eng::RecentLogSink>& recent, const Options& o,
                 const Places& places) {
    log.addSink(recent);
    log.addSink(std::make_shared<eng::StderrLogSink>(o.verbose));
    log.addSink(std::make_shared<eng::FileLogSink>(places.logFile));
}

// Addresses, share texts and the ad network's settings. Scripted and headless
// runs are automation: they reach no network but this machine, so they fetch the
// promotion only from a local server.
services::GameConfig loadRunConfig(const Options& o, bool headless, eng::Log& log) {
    services::GameConfig gameConfig = services::loadGameConfig(exeDir(), log);
    if ((headless || o.script) && !services::isLoopbackLink(gameConfig.promotionUrl))
        gameConfig.fetchPromotion = false;
    services::GameConfig::setCurrent(gameConfig);
    return gameConfig;
}

// The commit trace when one is asked for, and the saved progress, opened and checked;
// null (and said why) when either cannot be opened.
std::unique_ptr<eng::SavedStore> openStore(const Options& o, const Places& places, eng::Log& log,
                                           std::unique_ptr<CommitTrace>& trace,
                                           std::promise<int32_t>& savedPlayer, std::string& why) {
    if (o.commitTrace) {
        trace = std::make_unique<CommitTrace>();
        if (!trace->open(*o.commitTrace, &why)) {
            say(why);
            return nullptr;
        }
    }
    std::unique_ptr<eng::SavedStore> store =
        eng::SavedStore::openFile(places.dataDir / "progress.db", log, &why);
    if (!store) {
        say(why);
        return nullptr;
    }
    if (trace) store->setCommitObserver(trace.get());
    savedPlayer.set_value(store->getInt("player"));
    // Known keys holding another type are logged, and the file copied aside, before
    // anything in the game writes over them.
    game::checkSavedTypes(*store, log);
    return store;
}

// The desktop settings: from the player's file in a windowed run; a headless run
// keeps the defaults and writes nothing.
std::unique_ptr<DesktopSettingsFile> loadDesktop(bool headless, eng::Desktop& desktop,
                                                 eng::Log& log) {
    std::unique_ptr<DesktopSettingsFile> desktopFile;
    if (!headless) {
        desktopFile = std::make_unique<DesktopSettingsFile>(configDir() / "desktop.conf", log);
        desktopFile->load(desktop);
    }
    return desktopFile;
}

void setUpEngine(eng::Engine& engine, const Options& o, eng::Desktop& desktop) {
    engine.setDesktop(&desktop);
    engine.setUiScale(static_cast<float>(desktop.display.uiScale) / 100.0f);
    engine.autopilot = o.autopilot;
    if (o.quality) engine.setQuality(*o.quality);
    content::registerScenes(engine);
}

// The headless demo: a race on autopilot, its account on the standard output.
int playDemo(eng::Engine& engine, const Options& o) {
    HeadlessRunner runner(engine, o.frameSeconds);
    DemoConfig config;
    config.level = o.level.value_or(1);
    config.colour = isatty(STDOUT_FILENO) != 0;
    return runDemo(engine, runner, config, std::cout, std::cerr);
}

// A run of frames: in the window or headless, playing the script or until the game
// quits. Returns the run's status; `early` is set for an end before the game ran (no
// window, no first scene, no frame runner), which leaves at once.
int playFrames(const Options& o, bool headless, eng::Engine& engine, eng::Desktop& desktop,
               const std::unique_ptr<DesktopSettingsFile>& desktopFile,
               const std::unique_ptr<eng::SavedStore>& store, const std::string& first,
               const Places& places, const std::shared_ptr<eng::RecentLogSink>& recent,
               const std::vector<Command>& script, bool& outputFailed, bool& early) {
    std::string why;
    int status = kExitOk;
    const auto endEarly = [&early](int code) {
        early = true;
        return code;
    };
    std::unique_ptr<Window> window;
    if (!headless) {
        window = openWindow(o, desktop, engine, desktopFile.get(), &why);
        if (!window) return endEarly(kExitNoGl);
    } else {
        desktop.onChanged = [&desktop, &engine] {
            engine.setUiScale(static_cast<float>(desktop.display.uiScale) / 100.0f);
        };
    }
    if (o.level) {
        store->setInt("LevelNumber", *o.level);
        store->commit();
    }
    if (!engine.loadSceneNow(first)) return endEarly(kExitFailed);
    if (window) trimHeap();
    std::unique_ptr<FrameStats> stats;  // outlives the runner that writes to it
    std::unique_ptr<FrameRunner> runner;
    const WindowRunner* windowRunner = nullptr;
    if (window) {
        auto windowed = makeWindowRunner(o, engine, *window, places.dataDir, stats, &why);
        if (!windowed) return endEarly(kExitFailed);
        windowRunner = windowed.get();
        runner = std::move(windowed);
    } else {
        if (o.frameStats)
            say("--frame-stats times the window's frames: nothing is written in a "
                "headless run");
        runner = std::make_unique<HeadlessRunner>(engine, o.frameSeconds);
    }
    if (o.script) {
        ScriptPlayer player(engine, *runner, *recent, o.script->string(), std::cerr);
        status = player.play(script);
    } else {
        while (!engine.quitRequested()) runner->runFrame();
    }
    // The world's shaders are built after the first frame; one that does not
    // build ends the run as a window without OpenGL 3.3 does at its start.
    if (windowRunner && !windowRunner->worldFault().empty()) {
        say("no window with OpenGL 3.3: " + windowRunner->worldFault() +
            " (--headless runs without one)");
        status = kExitNoGl;
    }
    if (stats && !stats->close(&why)) {
        say(why);
        outputFailed = true;
    }
    return status;
}

// Headless when asked, or when there is no display for a window.
bool runsHeadless(const Options& o) {
    bool headless = o.headless;
    if (!headless && !hasDisplay()) {
        headless = true;
        say("no display (DISPLAY, WAYLAND_DISPLAY and SDL_VIDEODRIVER are unset): running "
            "headless");
    }
    return headless;
}

// The store's last commit and the commit trace closed; the run's exit status.
int finishRun(eng::SavedStore& store, const std::unique_ptr<CommitTrace>& trace, int status,
              bool outputFailed) {
    std::string why;
    store.commit();
    if (trace && !trace->close(&why)) {
        say(why);
        outputFailed = true;
    }
    if (outputFailed && status == kExitOk) status = kExitFailed;
    if (interrupted()) status = kExitInterrupted;
    return status;
}

int runGame(const Options& o) {
    std::vector<Command> script;
    if (o.script && !loadScript(*o.script, script)) return kExitUsage;

    const bool headless = runsHeadless(o);
    const bool demo = headless && !o.script;
    if (demo && o.scene && *o.scene != "Race") {
        say("the headless demo plays a race; use --script to start in scene \"" + *o.scene + "\"");
        return kExitUsage;
    }

    // A window's start-up is mostly the main thread waiting on SDL, X and GL; meanwhile
    // workers bake the UI's font atlas and make the quads' meshes for the menu's
    // turntable (the menu's build takes them from the shared cache, waiting for the
    // rest if they are not done).
    // Whatever way the run ends, a font atlas baked for a window that never came up
    // is waited for before it returns (after the quads' worker, declared below).
    struct DropFontBake {
        ~DropFontBake() { eng::render::UiFontAtlas::dropPrepared(); }
    } dropFontBake;
    std::future<void> quadsMade;
    // The saved "player", for a race's worker once the store is open. Declared after
    // quadsMade, so on an early return it is dropped first and the worker, which then
    // gets no quad, is not waited for in vain.
    std::promise<int32_t> savedPlayer;
    if (!headless) {
        tuneMalloc();
        eng::render::UiFontAtlas::prepare();
        quadsMade = makeFirstQuads(o, savedPlayer);
    }

    TempDir temp;
    Places places;
    std::string why;
    // One copy per data folder, taken before anything in it is opened or written: a
    // second copy on the folder leaves it exactly as it was.
    DataLock dataLock;
    std::string lockProblem;
    if (!takeDataDir(o, headless, temp, places, dataLock, lockProblem, why)) return kExitFailed;

    eng::Log log;
    auto recent = std::make_shared<eng::RecentLogSink>();
    addLogSinks(log, recent, o, places);
    if (!lockProblem.empty()) log.error("Running unlocked: " + lockProblem + ".");

    services::GameConfig gameConfig = loadRunConfig(o, headless, log);
    RunServices runServices(gameConfig);

    // Declared before the store, so it is still there for the store's last commit.
    std::unique_ptr<CommitTrace> trace;
    std::unique_ptr<eng::SavedStore> store = openStore(o, places, log, trace, savedPlayer, why);
    if (!store) return kExitFailed;

    eng::Desktop desktop;
    std::unique_ptr<DesktopSettingsFile> desktopFile = loadDesktop(headless, desktop, log);
    eng::Engine engine(log, *store);
    setUpEngine(engine, o, desktop);
    const std::string first = o.scene.value_or(o.level ? "Race" : "Menu");
    if (!engine.hasScene(first)) {
        say("unknown scene \"" + first + "\" (the scenes are Menu, Race and Ending)");
        return kExitUsage;
    }
    installInterruptHandler();

    int status = kExitOk;
    // A testing output (--commit-trace, --frame-stats) that lost a write: the game
    // plays on, and the run ends with status 1 once the file is named.
    bool outputFailed = false;
    if (demo) {
        status = playDemo(engine, o);
    } else {
        bool early = false;
        status = playFrames(o, headless, engine, desktop, desktopFile, store, first, places, recent,
                            script, outputFailed, early);
        if (early) return status;
    }
    return finishRun(*store, trace, status, outputFailed);
}

}  // namespace

int run(int argc, char** argv) {
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const ParsedOptions parsed = parseOptions(args);
    if (!parsed.error.empty()) {
        say(parsed.error + " (see mudline --help)");
        return kExitUsage;
    }
    if (parsed.options.help) {
        std::fputs(usageText().c_str(), stdout);
        return kExitOk;
    }
    if (parsed.options.version) {
        std::fputs(versionText().c_str(), stdout);
        return kExitOk;
    }
    try {
        return runGame(parsed.options);
    } catch (const std::exception& e) {
        say(std::string("error: ") + e.what());
        return kExitFailed;
    }
}

void quitPlatform() {
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0) SDL_GL_UnloadLibrary();  // the window's own hold
    SDL_Quit();
}

}  // namespace app

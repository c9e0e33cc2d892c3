/*
 * Runs the game frame by frame under the autopilot and prints a line when something it watches
 * changes. runDemo() owns the loop: it builds an Account before the race scene loads, calls
 * observe() after every frame and standings() once at the end. Account takes no callbacks from the
 * game; it compares the store's standings and the scene's objects with copies kept from the frame
 * before. attach() looks its scene pointers up again whenever the engine's count of loaded scenes
 * moves.
 */
#include "app/demo.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "app/exit_codes.h"
#include "app/runner.h"
#include "drive/car_controller.h"
#include "engine/engine.h"
#include "engine/store.h"
#include "engine/ui.h"
#include "game/opponents/dravik_ai.h"
#include "game/state/level_catalogue.h"

namespace app {

namespace {

// The player and four opponents. Arrays of this size share one index, with the player at 0, so
// their entries must stay in the same order.
constexpr std::size_t kRacers = 5;
constexpr std::array<const char*, kRacers> kRacerNames = {"Player", "AI1", "AI2", "AI3", "AI4"};
constexpr std::array<const char*, kRacers> kPositionKeys = {
    "PlayerPosition", "A1Position", "A2Position", "A3Position", "A4Position"};
constexpr std::array<const char*, kRacers> kTimeKeys = {"playertime", "a1", "a2", "a3", "a4"};
// Opponent quads in the race scene, in racer order after the player.
constexpr std::array<const char*, kRacers - 1> kOpponentQuads = {"OppQuad1", "OppQuad2", "OppQuad3",
                                                                 "OppQuad4"};
// The live-position labels of the racers, in racer order.
constexpr std::array<const char*, kRacers> kLiveLabels = {
    "playerposition", "emenyposition1", "emenyposition2", "emenyposition3", "emenyposition4"};
// Labels the race switches on to announce an outcome.
constexpr std::array<const char*, 3> kAnnouncements = {"TimesText", "WinTxt", "FailTxt"};

// Game time as "mm:ss.cc".
std::string clockText(double seconds) {
    // Written as a negated test so that NaN becomes zero too, as negative times do.
    if (!(seconds > 0.0)) seconds = 0.0;
    // The small addition keeps a time from losing a hundredth to binary rounding: 0.29 * 100 comes
    // out just under 29 and would floor to 28.
    const auto hundredths = static_cast<long long>(std::floor(seconds * 100.0 + 1e-6));
    char buf[32];
    // 75.5 seconds is 7550 hundredths, which gives 1, 15 and 50, so "01:15.50". Minutes do not
    // wrap into hours.
    std::snprintf(buf, sizeof buf, "%02lld:%02lld.%02lld", hundredths / 6000,
                  (hundredths / 100) % 60, hundredths % 100);
    return buf;
}

std::string ordinal(int n) {
    if (n <= 0) return "—";
    const int tens = n % 100;
    const char* suffix = "th";
    // 11 to 13 take "th" although they end in 1 to 3, in the higher hundreds as well: 21 gives
    // "21st", 112 gives "112th".
    if (tens < 11 || tens > 13) {
        if (n % 10 == 1) suffix = "st";
        if (n % 10 == 2) suffix = "nd";
        if (n % 10 == 3) suffix = "rd";
    }
    return std::to_string(n) + suffix;
}

// A label's text on one line: line breaks shown as " — ".
std::string oneLine(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += " — ";
        else
            out += c;
    }
    return out;
}

// Columns in a terminal: UTF-8 code points (every text here is one column each).
std::size_t columns(const std::string& s) {
    // Bytes of the form 10xxxxxx continue a character and are not counted, so the long dash, three
    // bytes in UTF-8, counts as one column.
    return static_cast<std::size_t>(std::count_if(
        s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string pad(const std::string& s, std::size_t width) {
    const std::size_t w = columns(s);
    return w >= width ? s : s + std::string(width - w, ' ');
}

const eng::Text* textOf(const eng::Scene& scene, const char* name) {
    const eng::GameObject* o = scene.find(name);
    return o ? o->get<eng::Text>() : nullptr;
}

// Watches the running race frame by frame and tells what happens.
class Account {
  public:
    // Construct before the race scene loads: loads_ then holds the older count, and the first
    // observe() sees the difference and reports the scene. The standings read here are the
    // baseline, so results already in the store from an earlier race are not announced as new.
    Account(eng::Engine& engine, std::ostream& out, bool colour)
        : engine_(engine), out_(out), colour_(colour), loads_(engine.scenesLoaded()) {
        readStandings(positions_, times_);
    }

    // The engine's time counts within the current scene, so the total of the earlier scenes is
    // added to get a clock that runs on across scene changes.
    double clock() const { return offset_ + engine_.time().time(); }

    // Call once the race scene is loaded, before the first observe().
    void header(int level) {
        attach();
        const eng::Scene& scene = *engine_.scene();
        int racers = 0;
        if (const eng::Text* t = textOf(scene, "TotalOpponentstxt"))
            racers = std::atoi(t->text.c_str());
        if (racers <= 0)
            racers = static_cast<int>(std::count(racing_.begin(), racing_.end(), true));
        heading("Mudline demo race");
        row("Level", std::to_string(level));
        const game::LevelInfo* info = game::levelInfo(level);
        row("Mode", info ? std::string(game::modeName(info->mode)) : std::string("—"));
        row("Racers", std::to_string(racers));
        row("Driver", "autopilot");
        out_ << '\n';
        heading("  Clock     Event");
    }

    // Call after every frame of `frameSeconds` unscaled time (and with 0 once the
    // first scene has loaded).
    void observe(double frameSeconds) {
        // Must come first: after a load the pointers kept from the last scene are dead, and
        // attach() replaces them before the checks below follow them.
        if (engine_.scenesLoaded() != loads_) {
            loads_ = engine_.scenesLoaded();
            // The frame that switched scenes still ran in the old one.
            offset_ += lastSceneTime_ + frameSeconds * lastScale_;
            attach();
            event(engine_.scene()->name() + " scene loaded");
        }
        // Kept for the next scene change, when the engine's clock already belongs to the new
        // scene. With 90.00 here, scale 1 and a switching frame of 0.02 seconds, offset_ grows by
        // 90.02.
        lastSceneTime_ = engine_.time().time();
        lastScale_ = engine_.time().timeScale();
        if (opponent_ && !released_ && opponent_->canControl) {
            released_ = true;
            event("opponents released");
        }
        for (Watch& w : announcements_) {
            const bool active = w.object->activeInHierarchy();
            // Only the change from hidden to shown counts, so a label that stays up gives one
            // line, and one hidden and shown again gives another.
            if (active && !w.wasActive) {
                const auto* t = w.object->get<eng::Text>();
                event(oneLine(t ? t->text : w.object->name()));
            }
            w.wasActive = active;
        }
        std::array<int, kRacers> positions{};
        std::array<float, kRacers> times{};
        readStandings(positions, times);
        for (std::size_t i = 0; i < kRacers; ++i) {
            // A finish is tested first, so a frame that changes both time and position gives the
            // finish line only. Asking for a time above zero keeps a time cleared back to 0 from
            // reading as a finish.
            if (times[i] != times_[i] && times[i] > 0.0f) {
                event(std::string(kRacerNames[i]) + " finishes " + ordinal(positions[i]) + " in " +
                      clockText(times[i]));
            } else if (positions[i] != positions_[i]) {
                event(
                    pad(std::string(kRacerNames[i]) + " at a checkpoint, " + ordinal(positions[i]),
                        30) +
                    "timer " + (timer_ ? timer_->text : std::string("—")));
            }
        }
        positions_ = positions;
        times_ = times;
        // Done before the lap check so that a lap line shows this frame's live position. A racer
        // whose label is missing keeps the last number.
        for (std::size_t i = 0; i < kRacers; ++i)
            if (const eng::Text* t = liveLabels_[i]) liveNumbers_[i] = std::atoi(t->text.c_str());
        for (std::size_t i = 0; i < kRacers; ++i) {
            const game::Dravik_AI* tracker = trackers_[i];
            // Racers without a tracker are skipped. In the "Ending" scene that is all of them, so
            // the lap counts stay as the race left them.
            if (!tracker || tracker->lap == laps_[i]) continue;
            laps_[i] = tracker->lap;
            event(pad(std::string(kRacerNames[i]) + " completes lap " + std::to_string(laps_[i]),
                      30) +
                  "live " + live(i));
        }
    }

    void standings(int coinsBefore) {
        struct Row {
            std::size_t racer;
            int position;
            float time;
        };
        std::vector<Row> rows;
        for (std::size_t i = 0; i < kRacers; ++i)
            if (racing_[i]) rows.push_back({i, positions_[i], times_[i]});
        std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
            // A racer without a position sorts after those with one: positions 2, 0, 1 come out as
            // 1, 2, 0. Several without one keep racer order because the sort is stable.
            const int pa = a.position > 0 ? a.position : 1000;
            const int pb = b.position > 0 ? b.position : 1000;
            return pa < pb;
        });
        out_ << '\n';
        heading("Final standings");
        heading("  " + pad("Racer", 8) + pad("Position", 10) + pad("Time", 11) + pad("Laps", 6) +
                "Live");
        for (const Row& r : rows)
            out_ << "  " << pad(kRacerNames[r.racer], 8) << pad(ordinal(r.position), 10)
                 << pad(r.time > 0.0f ? clockText(r.time) : "—", 11)
                 << pad(std::to_string(laps_[r.racer]), 6) << live(r.racer) << '\n';
        board();
        out_ << '\n';
        row("Coins",
            std::to_string(coinsBefore) + " → " + std::to_string(engine_.store().getInt("coins")));
        out_.flush();
    }

  private:
    struct Watch {
        const eng::GameObject* object;
        bool wasActive;
    };

    // The end scene's results board, as it reads on screen.
    void board() {
        const eng::Scene* scene = engine_.scene();
        if (!scene || scene->name() != "Ending") return;
        auto text = [scene](const char* name) {
            const eng::Text* t = textOf(*scene, name);
            return t ? t->text : std::string("—");
        };
        out_ << '\n';
        heading("Results board (" + text("PlayerPosition2") + ")");
        row("Time", pad(text("XTime"), 6) + text("TotalTime"));
        row("Drift", pad(text("XDrift"), 6) + text("TotalDrift"));
        row("Nitro", pad(text("XNos"), 6) + text("TotalNos"));
        row("Total", text("TotalResult"));
    }

    // The racer's number on the live-position display, as last shown.
    std::string live(std::size_t racer) const { return ordinal(liveNumbers_[racer]); }

    void readStandings(std::array<int, kRacers>& positions, std::array<float, kRacers>& times) {
        const eng::SavedStore& store = engine_.store();
        for (std::size_t i = 0; i < kRacers; ++i) {
            positions[i] = store.getInt(kPositionKeys[i]);
            times[i] = store.getFloat(kTimeKeys[i]);
        }
    }

    // Finds what to watch in a freshly loaded scene.
    void attach() {
        const eng::Scene& scene = *engine_.scene();
        timer_ = textOf(scene, "timer");
        opponent_ = nullptr;
        if (const eng::GameObject* o = scene.find(kOpponentQuads[0]))
            opponent_ = o->get<drive::CarController>();
        released_ = opponent_ && opponent_->canControl;
        // Each label starts from its state at load, so one already showing is not announced.
        announcements_.clear();
        for (const char* name : kAnnouncements)
            if (const eng::GameObject* o = scene.find(name))
                announcements_.push_back({o, o->activeInHierarchy()});
        // Nothing of the last scene is kept: it is gone.
        trackers_.fill(nullptr);
        liveLabels_.fill(nullptr);
        // Other scenes stop here, which leaves laps_, racing_ and liveNumbers_ as the race set
        // them; standings() prints them once "Ending" has loaded.
        if (scene.name() != "Race") return;
        for (std::size_t i = 0; i < kRacers; ++i) liveLabels_[i] = textOf(scene, kLiveLabels[i]);
        laps_.fill(0);
        if (const eng::GameObject* quad = scene.findWithTag("Player"))
            trackers_[0] = quad->get<game::Dravik_AI>();
        for (std::size_t i = 0; i < kOpponentQuads.size(); ++i)
            if (const eng::GameObject* o = scene.find(kOpponentQuads[i]))
                trackers_[i + 1] = o->get<game::Dravik_AI>();
        // Who races: the player and every opponent quad switched on for this level.
        bool anyQuad = false;
        racing_.fill(false);
        racing_[0] = true;
        for (std::size_t i = 0; i < kOpponentQuads.size(); ++i) {
            const eng::GameObject* o = scene.find(kOpponentQuads[i]);
            anyQuad = anyQuad || o;
            racing_[i + 1] = o && o->activeInHierarchy();
        }
        // With no opponent quad found at all, the scene does not tell who races, so all five are
        // listed.
        if (!anyQuad) racing_.fill(true);
    }

    void event(const std::string& what) {
        out_ << "  " << clockText(clock()) << "  " << what << '\n';
        out_.flush();
    }

    void heading(const std::string& text) {
        if (colour_)
            out_ << "\x1b[1m" << text << "\x1b[0m\n";
        else
            out_ << text << '\n';
    }

    void row(const std::string& label, const std::string& value) {
        out_ << "  " << pad(label, 10) << value << '\n';
    }

    eng::Engine& engine_;
    std::ostream& out_;
    bool colour_;
    uint64_t loads_;
    double offset_ = 0.0;         // game time of the scenes before this one
    double lastSceneTime_ = 0.0;  // this scene's game time at the last frame
    double lastScale_ = 1.0;      // and its time scale
    const eng::Text* timer_ = nullptr;
    const drive::CarController* opponent_ = nullptr;
    bool released_ = false;
    std::vector<Watch> announcements_;
    std::array<bool, kRacers> racing_{true, true, true, true, true};
    std::array<int, kRacers> positions_{};
    std::array<float, kRacers> times_{};
    std::array<const game::Dravik_AI*, kRacers> trackers_{};
    std::array<int, kRacers> laps_{};
    std::array<const eng::Text*, kRacers> liveLabels_{};
    std::array<int, kRacers> liveNumbers_{};
};

}  // namespace

int runDemo(eng::Engine& engine, FrameRunner& runner, const DemoConfig& config, std::ostream& out,
            std::ostream& err) {
    eng::SavedStore& store = engine.store();
    store.setInt("LevelNumber", config.level);
    store.commit();
    const int coinsBefore = store.getInt("coins");
    Account account(engine, out, config.colour);
    if (!engine.loadSceneNow("Race")) {
        err << "mudline: the demo cannot start: the \"Race\" scene cannot be loaded\n";
        return kExitFailed;
    }
    engine.autopilot = true;
    // The header has to be printed before observe(0.0), which writes the first event, the loading
    // of the race scene, under its column titles.
    account.header(config.level);
    account.observe(0.0);
    double realSeconds = 0.0;
    for (;;) {
        // Tested before the "Ending" check, so a quit ends the demo without standings even there.
        // interrupted() tells a signal from the game quitting by itself.
        if (engine.quitRequested()) {
            if (interrupted()) return kExitInterrupted;
            err << "mudline: the game quit before the demo race reached the \"Ending\" scene\n";
            return kExitFailed;
        }
        const eng::Scene* scene = engine.scene();
        // This is the scene's own time, not the running clock, so the wait counts from the moment
        // "Ending" loads.
        if (scene && scene->name() == "Ending" && engine.time().time() >= config.endingSeconds)
            break;
        // Two limits are needed because game time stands still at time scale 0, where only the sum
        // of frame times moves; at a scale above 1 the game clock runs ahead instead.
        if (realSeconds >= config.capSeconds || account.clock() >= config.capSeconds) {
            err << "mudline: the demo race did not reach the \"Ending\" scene within "
                << clockText(config.capSeconds) << " of game time (stopped in scene \""
                << (scene ? scene->name() : std::string()) << "\" at " << clockText(account.clock())
                << ")\n";
            return kExitFailed;
        }
        const float dt = runner.runFrame();
        realSeconds += dt;
        account.observe(dt);
    }
    account.standings(coinsBefore);
    return kExitOk;
}

}  // namespace app

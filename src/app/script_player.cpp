/*
 * Plays parsed commands against a live engine, one after another, and turns the result into an
 * exit code. play checks scene names first, then hands each command to run, whose Outcome says
 * whether to go on, stop as failed, stop as an error or quit. Game time moves only when a command
 * runs frames through the runner; the checks and settings act between frames. Commands that name
 * an object find it through object(), which prints its own error. A failed expectation and a
 * command that cannot be carried out are kept apart in both message and exit code.
 */
#include "app/script_player.h"

#include <dirent.h>

#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string_view>

#include "app/exit_codes.h"
#include "app/runner.h"
#include "app/scene_dump.h"
#include "content/race_controls.h"
#include "drive/car_controller.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/object.h"
#include "engine/store.h"
#include "engine/ui.h"

namespace app {

namespace {

// Shortest text that reads back as the same float.
std::string floatText(float v) {
    // to_chars writes no terminating zero, so the string is built from the range up to p. Its
    // shortest form keeps messages short: 0.1f prints as 0.1.
    char buf[32];
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return ec == std::errc() ? std::string(buf, p) : std::to_string(v);
}

const char* boolText(bool b) {
    return b ? "true" : "false";
}

// Visits all entries and copies out the match. The empty result matters: it lets expectSaved tell
// a key that was never set from one holding a default value.
std::optional<eng::SavedStore::Value> savedValue(const eng::SavedStore& store,
                                                 const std::string& key) {
    std::optional<eng::SavedStore::Value> found;
    store.forEach([&](const std::string& k, const eng::SavedStore::Value& v) {
        if (k == key) found = v;
    });
    return found;
}

// Floats are kept in single precision; compare relative to the larger magnitude,
// with a tiny absolute floor so a value stored as 1e-9 still equals 0.
bool nearlyEqual(double a, double b) {
    // At 200 against 200.01 the tolerance is 0.020001 and the two are equal; at 200.03 the gap of
    // 0.03 is too wide.
    const double tolerance = std::max(1e-4 * std::max(std::fabs(a), std::fabs(b)), 1e-6);
    return std::fabs(a - b) <= tolerance;
}

// The number in a /proc/self/status line such as "VmRSS:\t  81234 kB", or -1.
long long statusField(const std::string& status, std::string_view field) {
    // Each pass takes one line and moves on before testing it, so the continue below cannot loop
    // forever.
    std::size_t at = 0;
    while (at < status.size()) {
        std::size_t end = status.find('\n', at);
        if (end == std::string::npos) end = status.size();
        const std::string_view line(status.data() + at, end - at);
        at = end + 1;
        // The colon must follow the name directly, so a field whose name merely starts with this
        // one is not taken. The length test comes first to keep line[field.size()] in range.
        if (line.size() <= field.size() || line.substr(0, field.size()) != field ||
            line[field.size()] != ':')
            continue;
        std::size_t i = field.size() + 1;
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        long long v = -1;
        const auto [p, ec] = std::from_chars(line.data() + i, line.data() + line.size(), v);
        // Unlike the parsing of labels, text after the digits is allowed here: the sample line
        // gives 81234 and the kB is ignored.
        return ec == std::errc() && p != line.data() + i ? v : -1;
    }
    return -1;
}

// Open descriptors, not counting the one that lists them.
long long openDescriptors() {
    // Failure gives -1, the same "not known" mark as statusField, so the stats line keeps its
    // shape.
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return -1;
    // opendir itself holds a descriptor that shows up in the listing. Its number is compared as
    // text with the entry names, so if it is 7 the entry "7" is skipped.
    const std::string own = std::to_string(dirfd(dir));
    long long n = 0;
    while (const dirent* e = readdir(dir)) {
        const std::string_view name = e->d_name;
        if (name != "." && name != ".." && name != own) ++n;
    }
    closedir(dir);
    return n;
}

}  // namespace

// If the status file cannot be opened the text stays empty and the fields taken from it read -1;
// the line is still complete. The memory figures are in the kernel's kB.
std::string processStatsLine(uint64_t frame) {
    std::string status;
    if (std::ifstream f("/proc/self/status"); f) {
        std::ostringstream text;  // the kernel gives no size for it: read to the end
        text << f.rdbuf();
        status = text.str();
    }
    return "stats rss_kb=" + std::to_string(statusField(status, "VmRSS")) +
           " peak_kb=" + std::to_string(statusField(status, "VmHWM")) +
           " fds=" + std::to_string(openDescriptors()) +
           " threads=" + std::to_string(statusField(status, "Threads")) +
           " frame=" + std::to_string(frame);
}

// The two streams serve different readers: messages takes failures, errors and notes, while report
// takes the stats lines. Both must outlive the player.
ScriptPlayer::ScriptPlayer(eng::Engine& engine, FrameRunner& runner, const eng::RecentLogSink& log,
                           std::string scriptName, std::ostream& messages, std::ostream& report)
    : engine_(engine),
      runner_(runner),
      log_(log),
      name_(std::move(scriptName)),
      out_(messages),
      report_(report) {}

int ScriptPlayer::play(const std::vector<Command>& commands) {
    // Scene names are known before anything runs: a misspelt one fails fast, like a
    // syntax error.
    for (const Command& c : commands) {
        // A name in "expect scene" is not checked here; a wrong one there simply fails as an
        // expectation when its turn comes.
        const bool namesScene =
            c.kind == CommandKind::Load || c.kind == CommandKind::WaitUntilScene;
        if (namesScene && !engine_.hasScene(c.name)) {
            error(c, "no scene named " + quoteText(c.name));
            // Returns before any command has run and without the commit at the end, since the
            // script has changed nothing yet.
            return kExitUsage;
        }
    }
    // Stays OK unless a command fails or errs, so a quit by the script or by the game still counts
    // as success.
    int status = kExitOk;
    for (std::size_t i = 0; i < commands.size(); ++i) {
        const Command& c = commands[i];
        const Outcome o = run(c);
        // The outcome is tested before quitRequested below, so a command that fails while the game
        // is quitting still sets the failure code.
        if (o == Outcome::Failed) {
            status = kExitFailed;
            break;
        }
        if (o == Outcome::Error) {
            status = kExitUsage;
            break;
        }
        if (o == Outcome::Quit) break;
        if (engine_.quitRequested()) {
            // The note appears only when commands are left to skip and interrupted() is false. A
            // game that quits during the last command ends the script silently.
            if (i + 1 < commands.size() && !interrupted())
                note(c, "the game quit here; the rest of the script is skipped");
            break;
        }
    }
    // Every way out of the loop passes here, failures included, so values saved during the run are
    // committed even when the script stops early.
    engine_.store().commit();
    return status;
}

// Stops early once a quit is requested and still reports Next; play sees the request itself and
// ends the script.
ScriptPlayer::Outcome ScriptPlayer::runFrames(int64_t n) {
    for (int64_t i = 0; i < n && !engine_.quitRequested(); ++i) runner_.runFrame();
    return Outcome::Next;
}

// The slack of 1e-6 absorbs rounding: sixty steps of 1/60 s may add up to slightly less than 1,
// and without it one more frame would run. A wait of 0 runs no frame.
ScriptPlayer::Outcome ScriptPlayer::runFor(double seconds) {
    // Counts the unscaled time of the frames run, so game time follows the time scale
    // (a paused game barely moves while the script waits).
    double elapsed = 0.0;
    while (elapsed < seconds - 1e-6 && !engine_.quitRequested()) elapsed += runner_.runFrame();
    return Outcome::Next;
}

// Prints the reason itself before returning null, so callers only return Outcome::Error and must
// not report again. The pointer is meant for use at once, as a later frame may change the scene.
eng::GameObject* ScriptPlayer::object(const Command& c) {
    const eng::Scene* scene = engine_.scene();
    if (!scene) {
        error(c, "no scene is loaded");
        return nullptr;
    }
    int matches = 0;
    eng::GameObject* o = scene->find(c.name, &matches);
    if (matches == 0) {
        error(c, "no object named " + quoteText(c.name) + " in scene " + quoteText(scene->name()));
        return nullptr;
    }
    // A name that fits several objects is refused rather than settled by taking the first, so a
    // script does not act on whichever object happens to be found.
    if (matches > 1) {
        error(c, quoteText(c.name) + " is ambiguous (" + std::to_string(matches) +
                     " objects in scene " + quoteText(scene->name()) + "), use a path");
        return nullptr;
    }
    return o;
}

// For expectations that did not hold and for widgets that cannot be used as asked. Returning the
// outcome lets callers print and stop in one statement.
ScriptPlayer::Outcome ScriptPlayer::fail(const Command& c, const std::string& message) {
    out_ << name_ << ':' << c.line << ": " << message << '\n';
    return Outcome::Failed;
}

// For commands that cannot be carried out at all, such as an unknown object or a file that cannot
// be written; the "error:" tag sets them apart from failed checks.
ScriptPlayer::Outcome ScriptPlayer::error(const Command& c, const std::string& message) {
    out_ << name_ << ':' << c.line << ": error: " << message << '\n';
    return Outcome::Error;
}

// Returns nothing because a note does not change the result.
void ScriptPlayer::note(const Command& c, const std::string& message) {
    out_ << name_ << ':' << c.line << ": note: " << message << '\n';
}

// The stored type picks the comparison and the quoting of the expected value must agree with it;
// no conversion is made between text and numbers.
ScriptPlayer::Outcome ScriptPlayer::expectSaved(const Command& c) {
    const Literal& want = c.expected;
    const std::string wantText = want.quoted ? quoteText(want.text) : want.text;
    const std::string head = "expected saved " + c.name + " " + wantText + ", found ";
    const std::optional<eng::SavedStore::Value> have = savedValue(engine_.store(), c.name);
    if (!have) {
        // A key never written reads as 0, 0.0 or "": that is what the game sees.
        const bool isDefault = want.quoted ? want.text.empty() : want.number == 0.0;
        return isDefault ? Outcome::Next : fail(c, head + "nothing (the key is not set)");
    }
    if (const auto* i = std::get_if<int32_t>(&*have)) {
        // A stored int 5 does not match "5". The type is named in the message, because otherwise
        // both sides would look alike.
        if (want.quoted) return fail(c, head + "int " + std::to_string(*i));
        // A double holds each 32-bit integer exactly, so plain equality is right here: 3 matches 3
        // and 3.0, but not 3.00001.
        if (want.number == static_cast<double>(*i)) return Outcome::Next;
        return fail(c, head + std::to_string(*i));
    }
    if (const auto* f = std::get_if<float>(&*have)) {
        if (want.quoted) return fail(c, head + "float " + floatText(*f));
        if (nearlyEqual(static_cast<double>(*f), want.number)) return Outcome::Next;
        return fail(c, head + floatText(*f));
    }
    // Int and float returned above, so the string is what remains to be handled.
    const auto& s = std::get<std::string>(*have);
    if (!want.quoted) return fail(c, head + "string " + quoteText(s));
    if (s == want.text) return Outcome::Next;
    return fail(c, head + quoteText(s));
}

// Reads the number out of a text label, so what is tested is what the label says, not a value kept
// elsewhere in the game.
ScriptPlayer::Outcome ScriptPlayer::expectNumber(const Command& c) {
    eng::GameObject* o = object(c);
    if (!o) return Outcome::Error;
    std::string want = c.text + " ";
    {
        // Shortest round-trip digits, so the message shows the number closely as the script gave
        // it; std::to_string would cut it to six decimals.
        char buf[32];
        auto [p, ec] = std::to_chars(buf, buf + sizeof buf, c.number);
        want += ec == std::errc() ? std::string(buf, p) : std::to_string(c.number);
    }
    const std::string head = "expected a number " + want + " in " + c.name;
    const auto* t = o->get<eng::Text>();
    if (!t) return fail(c, head + ", found no text label");
    double have = 0.0;
    const char* end = t->text.data() + t->text.size();
    const auto [p, ec] = std::from_chars(t->text.data(), end, have);
    // The whole label must be the number: "12 s", a blank label or "inf" fails as not a number.
    if (ec != std::errc() || p != end || t->text.empty() || !std::isfinite(have))
        return fail(c, head + ", found " + quoteText(t->text) + ", not a number");
    // Only = has a tolerance; < and > are strict. A label of 99.995 against 100 therefore
    // satisfies both = and <, as its gap of 0.005 is within 0.01.
    const bool held = c.text == "<"   ? have < c.number
                      : c.text == ">" ? have > c.number
                                      : nearlyEqual(have, c.number);
    if (held) return Outcome::Next;
    return fail(c, head + ", found " + quoteText(t->text));
}

// Commands that queue interface work run frames before returning, so the next command sees its
// effect. Those that only set or check something run none.
ScriptPlayer::Outcome ScriptPlayer::run(const Command& c) {
    switch (c.kind) {
        case CommandKind::Wait:
            return runFor(c.number);
        case CommandKind::WaitUntilActive: {
            // Frames until the object is (or is not) active, at most the limit in
            // real time.
            double elapsed = 0.0;
            for (;;) {
                // Looked up again after each frame, because a frame may replace the scene and
                // leave an earlier pointer dangling. An object that is missing ends the wait as an
                // error at once.
                eng::GameObject* o = object(c);
                if (!o) return Outcome::Error;
                if (o->activeInHierarchy() == c.flag) return Outcome::Next;
                // Tested after the condition and before the next frame, so a limit of 0 checks
                // once and runs nothing. A quit ends the wait as a failure, since the state can no
                // longer be reached.
                if (elapsed >= c.number - 1e-6 || engine_.quitRequested())
                    return fail(c, std::string("expected active ") + boolText(c.flag) + " in " +
                                       c.name + " within " + std::to_string(c.number) +
                                       " s, found " + boolText(o->activeInHierarchy()));
                elapsed += runner_.runFrame();
            }
        }
        case CommandKind::WaitUntilScene: {
            // Frames until the scene is the one named (a change takes effect at the end
            // of a frame), at most the limit in real time.
            double elapsed = 0.0;
            for (;;) {
                // With no scene loaded the placeholder keeps the wait going and gives the failure
                // message something to show.
                const std::string have = engine_.scene() ? engine_.scene()->name() : "(none)";
                if (have == c.name) return Outcome::Next;
                if (elapsed >= c.number - 1e-6 || engine_.quitRequested())
                    return fail(c, "expected scene " + c.name + " within " +
                                       std::to_string(c.number) + " s, found " + have);
                elapsed += runner_.runFrame();
            }
        }
        case CommandKind::Frames:
            return runFrames(c.count);
        case CommandKind::Load:
            engine_.loadScene(c.name);
            // The one frame lets the requested change take effect before the next command looks
            // for objects.
            return runFrames(1);
        case CommandKind::KeyDown:
        case CommandKind::KeyUp:
            // Runs no frame, so several key lines in a row reach the game together. A down and an
            // up with no frames or wait between them leave the game no frame in between.
            engine_.input().queueKey(c.key, c.kind == CommandKind::KeyDown);
            return Outcome::Next;
        case CommandKind::Click: {
            eng::GameObject* o = object(c);
            if (!o) return Outcome::Error;
            const std::string what = "cannot click " + c.name + ": ";
            // The tests run before anything is queued, so a click that cannot work is reported
            // with its reason rather than lost inside the frame.
            if (!o->activeInHierarchy()) return fail(c, what + "it is not active");
            eng::Button* b = o->get<eng::Button>();
            if (!b) return fail(c, what + "it has no button");
            if (!b->canReceive()) return fail(c, what + "its button does not take clicks now");
            engine_.input().notePointer();
            // The button is captured by pointer, which is why the frame that runs the queued click
            // follows immediately.
            engine_.queueUi([b] { b->click(); });
            return runFrames(1);
        }
        case CommandKind::Tap: {
            // The mouse's press and release, a frame apart, as the window routes them.
            const glm::vec2 p(c.offset[0], c.offset[1]);
            engine_.input().notePointer();
            for (const auto phase : {content::PointerPhase::Down, content::PointerPhase::Up}) {
                // The scene is fetched when the queued call runs, not captured here, because the
                // frame after the press may have replaced it. pointer_ is a member, so the release
                // sees what the press left in it.
                engine_.queueUi([this, phase, p] {
                    if (eng::Scene* s = engine_.scene())
                        content::routePointer(*s, pointer_, phase, 0, p);
                });
                runFrames(1);
            }
            return Outcome::Next;
        }
        case CommandKind::Slider: {
            eng::GameObject* o = object(c);
            if (!o) return Outcome::Error;
            const std::string what = "cannot move " + c.name + ": ";
            if (!o->activeInHierarchy()) return fail(c, what + "it is not active");
            eng::Slider* s = o->get<eng::Slider>();
            if (!s) return fail(c, what + "it has no slider");
            // The parser holds the value within +-1000000, so the narrowing may round but cannot
            // overflow.
            const auto v = static_cast<float>(c.number);
            engine_.queueUi([s, v] { s->setValue(v); });
            return runFrames(1);
        }
        case CommandKind::Type: {
            eng::GameObject* o = object(c);
            if (!o) return Outcome::Error;
            const std::string what = "cannot type into " + c.name + ": ";
            if (!o->activeInHierarchy()) return fail(c, what + "it is not active");
            eng::TextEntry* t = o->get<eng::TextEntry>();
            if (!t) return fail(c, what + "it has no text entry");
            // The lambda takes its own copy of the text, so it does not depend on the command.
            engine_.queueUi([t, text = c.text] { t->type(text); });
            return runFrames(1);
        }
        case CommandKind::Autopilot:
            engine_.autopilot = c.flag;
            return Outcome::Next;
        case CommandKind::Set: {
            eng::SavedStore& store = engine_.store();
            // parseSet stored exactly the type the script asked for, so the alternative held picks
            // the setter; the last branch relies on it being a string.
            if (const auto* i = std::get_if<int32_t>(&c.value)) {
                store.setInt(c.name, *i);
            } else if (const auto* f = std::get_if<float>(&c.value)) {
                store.setFloat(c.name, *f);
            } else {
                store.setString(c.name, std::get<std::string>(c.value));
            }
            // Committed at once rather than left to the commit in play.
            store.commit();
            return Outcome::Next;
        }
        case CommandKind::ExpectText: {
            eng::GameObject* o = object(c);
            if (!o) return Outcome::Error;
            const std::string head = "expected text " + quoteText(c.text) + " in " + c.name;
            const auto* t = o->get<eng::Text>();
            if (!t) return fail(c, head + ", found no text label");
            // Compared exactly, with no trimming or number reading: a label of "5.0" does not
            // match "5", though expect number would accept it.
            if (t->text == c.text) return Outcome::Next;
            return fail(c, head + ", found " + quoteText(t->text));
        }
        case CommandKind::ExpectActive: {
            eng::GameObject* o = object(c);
            if (!o) return Outcome::Error;
            // Checks the state as it is now and runs no frame; a script that must give the game
            // time uses "wait until active".
            if (o->activeInHierarchy() == c.flag) return Outcome::Next;
            return fail(c, std::string("expected active ") + boolText(c.flag) + " in " + c.name +
                               ", found " + boolText(o->activeInHierarchy()));
        }
        case CommandKind::ExpectCanControl: {
            eng::GameObject* o = object(c);
            if (!o) return Outcome::Error;
            const std::string head =
                std::string("expected canControl ") + boolText(c.flag) + " in " + c.name;
            const auto* car = o->get<drive::CarController>();
            if (!car) return fail(c, head + ", found no car controller");
            if (car->canControl == c.flag) return Outcome::Next;
            return fail(c, head + ", found " + boolText(car->canControl));
        }
        case CommandKind::ExpectSaved:
            return expectSaved(c);
        case CommandKind::ExpectNumber:
            return expectNumber(c);
        case CommandKind::ExpectScene: {
            const std::string have = engine_.scene() ? engine_.scene()->name() : "(none)";
            if (have == c.name) return Outcome::Next;
            return fail(c, "expected scene " + c.name + ", found " + have);
        }
        case CommandKind::ExpectLog:
            if (log_.seen(c.text)) return Outcome::Next;
            return fail(c, "expected log " + quoteText(c.text) + ", never logged");
        case CommandKind::Dump: {
            // By default the library throws on text that is not valid UTF-8. The replace handler
            // puts a substitute character there, so one odd string cannot cost the whole dump.
            const std::string json =
                dumpScene(engine_, &log_)
                    .dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
            std::ofstream f(c.name, std::ios::binary | std::ios::trunc);
            f << json << '\n';
            // Closing flushes the last buffered bytes, so the test below also catches a write that
            // fails late, such as on a full disk. A file that did not open is caught there too.
            f.close();
            if (!f) return error(c, "cannot write the dump file " + quoteText(c.name));
            return Outcome::Next;
        }
        case CommandKind::Screenshot: {
            // Counts as done, with a note, so one script can serve both windowed and headless
            // runs.
            if (!runner_.canScreenshot()) {
                note(c,
                     "screenshot " + quoteText(c.name) + " skipped: no picture in a headless run");
                return Outcome::Next;
            }
            std::string why;
            if (!runner_.screenshot(c.name, &why)) return error(c, why);
            return Outcome::Next;
        }
        case CommandKind::Stats:
            // std::endl flushes, so a program reading the output gets the line while the game is
            // still running.
            report_ << processStatsLine(engine_.time().frameCount()) << std::endl;
            return Outcome::Next;
        case CommandKind::Quit:
            // Returning Quit makes play stop before its own quit test, so no note about skipped
            // commands appears for a quit the script asked for.
            engine_.quit();
            return Outcome::Quit;
        case CommandKind::Place: {
            eng::GameObject* o = object(c);
            if (!o) return Outcome::Error;
            // object() reads the name and the line from a command, so a copy with the name swapped
            // finds the target and its errors still point to the right line.
            Command other = c;
            other.name = c.target;
            eng::GameObject* at = object(other);
            if (!at) return Outcome::Error;
            // Moving the transform is enough: the physics step takes a moved body (or
            // static collider) to its new place, keeping the body's velocity.
            o->setPosition(at->position() + glm::vec3(c.offset[0], c.offset[1], c.offset[2]));
            return Outcome::Next;
        }
    }
    // Each kind returns inside the switch; this gives the function a result for a value outside
    // the enum.
    return Outcome::Next;
}

}  // namespace app

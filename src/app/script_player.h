#pragma once
// Plays a parsed automation script against the running game, one command after the
// other, stepping frames through a FrameRunner so the same script runs headless and
// in a window. Failures are printed as "script.mud:12: expected ..., found ...".

#include <cstdint>
#include <iostream>
#include <ostream>
#include <string>
#include <vector>

#include "app/script.h"
#include "engine/ui.h"

namespace eng {
class Engine;
class GameObject;
class RecentLogSink;
}  // namespace eng

namespace app {

class FrameRunner;

class ScriptPlayer {
  public:
    // `scriptName` prefixes every message; `messages` receives failures and notes,
    // `report` what the script asks to be printed (the `stats` lines).
    ScriptPlayer(eng::Engine& engine, FrameRunner& runner, const eng::RecentLogSink& log,
                 std::string scriptName, std::ostream& messages, std::ostream& report = std::cout);

    // Runs the commands; returns kExitOk when the script ran to its end (or the game
    // quit), kExitFailed for a failed check, kExitUsage for an error in the script (a
    // missing or ambiguous object, an unknown scene, a file that cannot be written).
    // The store is committed before returning.
    int play(const std::vector<Command>& commands);

  private:
    enum class Outcome { Next, Quit, Failed, Error };

    Outcome run(const Command& c);
    Outcome runFrames(int64_t n);
    Outcome runFor(double seconds);
    Outcome expectSaved(const Command& c);
    Outcome expectNumber(const Command& c);
    // The one object a command names, or null after reporting an error.
    eng::GameObject* object(const Command& c);

    Outcome fail(const Command& c, const std::string& message);
    Outcome error(const Command& c, const std::string& message);
    void note(const Command& c, const std::string& message);

    eng::Engine& engine_;
    FrameRunner& runner_;
    const eng::RecentLogSink& log_;
    std::string name_;
    std::ostream& out_;
    std::ostream& report_;
    eng::ui::PointerRouter pointer_;  // the taps' mouse
};

// The `stats` line: "stats rss_kb=N peak_kb=N fds=N threads=N frame=N", the resident
// and peak resident memory, open file descriptors and threads of this process (from
// /proc/self; -1 where it cannot be read) and the given frame count.
std::string processStatsLine(uint64_t frame);

}  // namespace app

#pragma once
// The headless demo: one race of a level from load to the "Ending" scene with the
// autopilot on, told as it happens (opponents released, checkpoint crossings,
// finishes, the time-up message, scene changes) and ended with the standings and
// the coins won.

#include <ostream>

namespace eng {
class Engine;
}

namespace app {

class FrameRunner;

struct DemoConfig {
    int level = 1;                    // 1..50
    double endingSeconds = 2.5;       // game time shown of the "Ending" scene (its board
                                      // appears after two seconds of loading)
    double capSeconds = 30.0 * 60.0;  // give up after this much time (game or real)
    bool colour = false;              // bold headings (stdout is a terminal)
};

// Runs the demo; returns kExitOk when the race reached "Ending", kExitFailed when it
// did not within the cap or the game quit first. The account goes to `out`,
// failures to `err`.
int runDemo(eng::Engine& engine, FrameRunner& runner, const DemoConfig& config, std::ostream& out,
            std::ostream& err);

}  // namespace app

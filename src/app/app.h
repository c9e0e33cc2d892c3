#pragma once
// The game program: command line, data directory, log and store, the engine with the
// game's scenes, and the runner (window, headless script or headless demo).

namespace app {

// Runs the game; returns the process exit status (see exit_codes.h).
int run(int argc, char** argv);

}  // namespace app

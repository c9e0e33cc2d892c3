#pragma once
// The game program: command line, data directory, log and store, the engine with the
// game's scenes, and the runner (window, headless script or headless demo).

namespace app {

// Runs the game; returns the process exit status (see exit_codes.h).
int run(int argc, char** argv);

// Closes what the run left of SDL: the GL driver the window kept loaded (with its
// threads) and SDL itself. Last thing before the process ends, after any leak check,
// which wants the driver still loaded.
void quitPlatform();

}  // namespace app

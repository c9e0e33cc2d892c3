#pragma once
// The game's exit statuses, for people and for test scripts.

namespace app {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;         // a script check failed, the demo did not finish,
                                       // the data directory / store could not be used or
                                       // is in use by another copy, or a testing output
                                       // (--commit-trace, --frame-stats) failed to write
constexpr int kExitUsage = 2;          // a bad command line, or an error in the script
constexpr int kExitNoGl = 3;           // no window with an OpenGL 3.3 context
constexpr int kExitInterrupted = 130;  // SIGINT / SIGTERM

}  // namespace app

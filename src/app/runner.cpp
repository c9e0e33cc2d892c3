#include "app/runner.h"

#include <algorithm>
#include <csignal>

#include "engine/engine.h"
#include "engine/time.h"

namespace app {

namespace {
volatile std::sig_atomic_t gInterrupted = 0;

void onInterrupt(int /*signal*/) {
    gInterrupted = 1;
}
}  // namespace

float HeadlessRunner::runFrame() {
    if (gInterrupted) engine_.quit();
    const float dt = std::min(frameSeconds_, eng::GameTime::kMaxFrame);
    engine_.frame(dt);
    return dt;
}

void installInterruptHandler() {
    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);
}

bool interrupted() {
    return gInterrupted != 0;
}

}  // namespace app

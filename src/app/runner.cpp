/*
 * Steps the engine at a fixed frame time without a window and measures the cost.
 * HeadlessRunner::runFrame() looks at the interrupt flag, advances the advertising network, runs
 * the engine's frame and then records it in FrameCosts, whose summary is logged when the runner is
 * destroyed. A signal only sets the flag, so it takes effect when a frame next polls it.
 */
#include "app/runner.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>

#include "ads/local_network.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/time.h"
#include "services/url_opener.h"

namespace app {

namespace {
// This is a type that a signal handler may write. Nothing clears it again, so an interrupt stays
// in force.
volatile std::sig_atomic_t gInterrupted = 0;

void onInterrupt(int /*signal*/) {
    gInterrupted = 1;
}
}  // namespace

void advanceAds(float realSeconds, bool closeWhenAllowed) {
    ads::LocalNetwork& network = ads::LocalNetwork::instance();
    // The tick comes first, so the test below sees the overlay as it stands after this frame's
    // time.
    network.tick(realSeconds);
    if (closeWhenAllowed && network.overlayActive() && network.overlay().closeEnabled)
        network.pressClose();
}

FrameCosts::FrameCosts(const eng::Engine& engine)
    : engine_(engine),
      start_(std::chrono::steady_clock::now()),
      stepsAtStart_(engine.physicsSteps()) {
    // Room for an hour at 60 frames a second, 216000 entries. add() stops recording at capacity,
    // so the vector never reallocates during a run; later frames still count in the totals but not
    // in the percentiles.
    workMicros_.reserve(60 * 60 * 60);
}

void FrameCosts::add(double gameSeconds) {
    simulated_ += gameSeconds;
    ++frames_;
    if (workMicros_.size() < workMicros_.capacity())
        workMicros_.push_back(static_cast<float>(engine_.lastFrameTimes().gameSeconds * 1e6));
}

std::string FrameCosts::summary() const {
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    const uint64_t steps = engine_.physicsSteps() - stepsAtStart_;
    std::vector<float> sorted = workMicros_;
    std::sort(sorted.begin(), sorted.end());
    // Nearest rank.
    const auto rank = [&sorted](double p) -> double {
        if (sorted.empty()) return 0.0;
        // With 5 samples the median is ceil(2.5) - 1 = index 2, and p99 is ceil(4.95) - 1 = index
        // 4, the largest.
        const auto k = static_cast<std::size_t>(
            std::max(0.0, std::ceil(p / 100.0 * static_cast<double>(sorted.size())) - 1.0));
        return sorted[std::min(k, sorted.size() - 1)];
    };
    char line[256];
    std::snprintf(line, sizeof line,
                  "Simulated %.1f s in %.3f s wall: %llu physics steps (%.0f a second); game "
                  "work per frame median %.1f us, p99 %.1f us over %llu frames",
                  simulated_, wall, static_cast<unsigned long long>(steps),
                  wall > 0.0 ? static_cast<double>(steps) / wall : 0.0, rank(50), rank(99),
                  static_cast<unsigned long long>(frames_));
    return line;
}

HeadlessRunner::HeadlessRunner(eng::Engine& engine, float frameSeconds)
    : engine_(engine), frameSeconds_(frameSeconds), costs_(engine) {
    engine_.picturesShown = false;  // no window: nothing will ever draw this run's world
}

// The engine must outlive the runner, as it is used here. An engine that has made no physics steps
// gets no summary line.
HeadlessRunner::~HeadlessRunner() {
    engine_.picturesShown = true;
    if (engine_.physicsSteps() > 0) engine_.log().info(costs_.summary());
}

float HeadlessRunner::runFrame() {
    if (gInterrupted) engine_.quit();
    // The same clamped time goes to the advertisements, the engine and the costs, so their totals
    // agree.
    const float dt = std::min(frameSeconds_, eng::GameTime::kMaxFrame);
    advanceAds(dt, adsCloseThemselves());
    services::UrlOpener::instance().reap();
    engine_.frame(dt);
    costs_.add(dt);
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

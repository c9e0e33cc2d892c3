#include "app/runner.h"

#include <algorithm>
#include <csignal>

#include "ads/local_network.h"
#include "engine/engine.h"
#include "engine/time.h"
#include "services/url_opener.h"

namespace app {

namespace {
volatile std::sig_atomic_t gInterrupted = 0;

void onInterrupt(int /*signal*/) {
    gInterrupted = 1;
}
}  // namespace

void advanceAds(float realSeconds, bool closeWhenAllowed) {
    ads::LocalNetwork& network = ads::LocalNetwork::instance();
    network.tick(realSeconds);
    if (closeWhenAllowed && network.overlayActive() && network.overlay().closeEnabled)
        network.pressClose();
}

float HeadlessRunner::runFrame() {
    if (gInterrupted) engine_.quit();
    const float dt = std::min(frameSeconds_, eng::GameTime::kMaxFrame);
    advanceAds(dt, adsCloseThemselves());
    services::UrlOpener::instance().reap();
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

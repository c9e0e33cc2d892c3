/*
 * Runs an in-process ad network as a small state machine. A request has its fill outcome drawn at
 * once, but tick() reveals it as Loaded or Failed only when the delay has run out; show() then
 * ties a loaded request to the single overlay by id, and close() ends it. Owners learn of this by
 * asking for the state. Entries stay in the map until cancel() erases them, or close() does for
 * one cancelled on screen.
 */
#include "ads/local_network.h"

#include <cmath>
#include <utility>

namespace ads {

namespace {

LocalNetwork* appNetwork = nullptr;

// Loads finish when their time is within this of zero, so that ticks of 0.1 s reach a
// 0.5 s delay in five ticks despite rounding.
constexpr double kTimeSlack = 1e-6;

float nonNegative(float v, float fallback) {
    // NaN fails every comparison, so without this test it would pass through the check below.
    if (std::isnan(v)) return fallback;
    return v < 0.0f ? 0.0f : v;
}

}  // namespace

LocalNetwork::LocalNetwork(NetworkSettings settings) : rng_(0) {
    setSettings(settings);
}

LocalNetwork& LocalNetwork::instance() {
    static LocalNetwork fallback;
    return appNetwork ? *appNetwork : fallback;
}

// AdSlots keeps the address it got when constructed, so set the network before any controller is
// built.
void LocalNetwork::setInstance(LocalNetwork* network) {
    appNetwork = network;
}

void LocalNetwork::setSettings(const NetworkSettings& settings) {
    const NetworkSettings defaults;
    settings_ = settings;
    settings_.loadDelaySeconds = nonNegative(settings.loadDelaySeconds, defaults.loadDelaySeconds);
    settings_.interstitialSeconds =
        nonNegative(settings.interstitialSeconds, defaults.interstitialSeconds);
    settings_.rewardedSeconds = nonNegative(settings.rewardedSeconds, defaults.rewardedSeconds);
    float rate = std::isnan(settings.fillRate) ? defaults.fillRate : settings.fillRate;
    settings_.fillRate = rate < 0.0f ? 0.0f : (rate > 1.0f ? 1.0f : rate);
    // Reseeding restarts the sequence of fill decisions, even if the settings are unchanged.
    rng_ = settings_.seed;
}

// splitmix64: small, fast and the same on every platform.
double LocalNetwork::nextRandom() {
    uint64_t z = (rng_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    z ^= z >> 31;
    // The top 53 bits fit a double exactly, so the result cannot round up to 1.
    return static_cast<double>(z >> 11) * 0x1.0p-53;  // 0 <= r < 1
}

RequestId LocalNetwork::request(AdKind kind, Tier tier) {
    Request r{kind, tier};
    r.loadLeft = settings_.loadDelaySeconds;
    // The strict comparison makes both ends exact: rate 0 never fills, and rate 1 always does.
    r.fills = nextRandom() < static_cast<double>(settings_.fillRate);
    const RequestId id = nextId_++;
    requests_.emplace(id, r);
    // Called after the insert, so a listener can already look up the id's state.
    if (onRequest) onRequest(kind, tier, id);
    return id;
}

AdState LocalNetwork::state(RequestId id) const {
    auto it = requests_.find(id);
    return it == requests_.end() ? AdState::None : it->second.state;
}

bool LocalNetwork::show(RequestId id, std::function<void()> onReward) {
    auto it = requests_.find(id);
    if (it == requests_.end() || it->second.state != AdState::Loaded || overlay_.showing)
        return false;
    Request& r = it->second;
    r.state = AdState::Showing;
    overlay_ = Overlay{};
    overlay_.showing = true;
    overlay_.kind = r.kind;
    overlay_.tier = r.tier;
    overlay_.request = id;
    overlay_.secondsLeft =
        r.kind == AdKind::Interstitial ? settings_.interstitialSeconds : settings_.rewardedSeconds;
    countdownLeft_ = overlay_.secondsLeft;
    onReward_ = std::move(onReward);
    return true;
}

void LocalNetwork::cancel(RequestId id) {
    auto it = requests_.find(id);
    if (it == requests_.end()) return;
    if (it->second.state == AdState::Showing) {
        // The entry must stay for the overlay that refers to it; close() erases it once it sees
        // the flag.
        it->second.owned = false;
        onReward_ = nullptr;
        return;
    }
    requests_.erase(it);
}

void LocalNetwork::tick(float realSeconds) {
    const double dt = std::isnan(realSeconds) || realSeconds < 0.0f ? 0.0 : realSeconds;
    for (auto& [id, r] : requests_) {
        if (r.state != AdState::Loading) continue;
        r.loadLeft -= dt;
        // Even a zero delay waits for the next tick, since requests start as Loading.
        if (r.loadLeft <= kTimeSlack) r.state = r.fills ? AdState::Loaded : AdState::Failed;
    }
    // An enabled close button also marks the countdown as finished, so the reward below runs at
    // most once per show.
    if (!overlay_.showing || overlay_.closeEnabled) return;
    countdownLeft_ -= dt;
    overlay_.secondsLeft = static_cast<float>(countdownLeft_);
    if (countdownLeft_ > kTimeSlack) return;
    countdownLeft_ = 0.0;
    overlay_.secondsLeft = 0.0f;
    overlay_.closeEnabled = true;
    if (overlay_.kind != AdKind::Interstitial) {
        overlay_.rewardEarned = true;
        // Moved out first: the callback may show or cancel, which resets the slot.
        std::function<void()> reward = std::move(onReward_);
        onReward_ = nullptr;
        // Runs after the loop over the requests, so a callback that adds or cancels one cannot
        // disturb the iteration.
        if (reward) reward();
    }
}

bool LocalNetwork::pressClose() {
    if (!overlay_.showing || !overlay_.closeEnabled) return false;
    close();
    return true;
}

void LocalNetwork::close() {
    if (!overlay_.showing) return;
    auto it = requests_.find(overlay_.request);
    if (it != requests_.end()) {
        // An owned entry is kept as Closed for its owner's next poll; nobody would release an
        // unowned one.
        if (it->second.owned)
            it->second.state = AdState::Closed;
        else
            requests_.erase(it);
    }
    overlay_ = Overlay{};
    onReward_ = nullptr;
}

}  // namespace ads

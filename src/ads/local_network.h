#pragma once
// The ad network that ships with the game: it fills ad requests from its own
// creatives after a short load and shows them as a full-screen overlay with a
// countdown. Everything it does happens in tick(), which the runner calls once per
// frame on the main thread with the real time that passed; it never sleeps and never
// blocks the game loop. It keeps the overlay state itself, so an advertisement already
// on screen outlives the scene whose controller showed it.
//
// Owners (the ad controllers) talk to it by request id: they ask for a creative, poll
// the request's state each frame, show it when loaded, and cancel their requests when
// their scene goes away. The network never calls into an owner except through the
// reward callback of a show, and a cancelled request drops that callback.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>

#include "ads/ads.h"

namespace ads {

enum class AdKind { Interstitial, Rewarded, RewardedInterstitial };

// How the network behaves; the app fills this from its configuration.
struct NetworkSettings {
    float loadDelaySeconds = 0.5f;     // real seconds from a request to its fill, >= 0
    float fillRate = 1.0f;             // share of requests that fill, 0..1
    float interstitialSeconds = 5.0f;  // countdown before an interstitial can be closed
    float rewardedSeconds = 15.0f;     // countdown of a rewarded (and rewarded-interstitial) ad
    uint64_t seed = 0x4d75646c696e65;  // fill decisions replay exactly for one seed
};

using RequestId = uint64_t;  // 0 is never a request

enum class AdState {
    None,     // no such request (never made, cancelled, or released)
    Loading,  // waiting for its fill
    Loaded,   // a creative is ready to show
    Failed,   // no fill; the request is spent
    Showing,  // on screen
    Closed,   // was shown and has been closed; the owner releases it
};

// What the runner draws while an advertisement is on screen.
struct Overlay {
    bool showing = false;
    AdKind kind = AdKind::Interstitial;
    Tier tier = Tier::High;
    RequestId request = 0;
    float secondsLeft = 0.0f;   // of the countdown, real seconds
    bool closeEnabled = false;  // the close button works once the countdown has ended
    bool rewardEarned = false;  // a rewarded countdown has completed
};

class LocalNetwork {
  public:
    explicit LocalNetwork(NetworkSettings settings = {});
    LocalNetwork(const LocalNetwork&) = delete;
    LocalNetwork& operator=(const LocalNetwork&) = delete;

    // The process's network: the one the app set, else a default one (tests, headless).
    static LocalNetwork& instance();
    // The app sets its own at start-up and clears it (null) before destroying it.
    static void setInstance(LocalNetwork* network);

    const NetworkSettings& settings() const { return settings_; }
    // Out-of-range values are brought into range (negative times to 0, the fill rate
    // to 0..1, NaN to the default). Applies to requests made afterwards.
    void setSettings(const NetworkSettings& settings);

    // Asks for a creative of `kind` for `tier`; it loads (or fails) loadDelaySeconds
    // of ticks later.
    RequestId request(AdKind kind, Tier tier);
    AdState state(RequestId id) const;
    // Puts a loaded creative on screen. Refused (false, nothing changes) when the
    // request is not loaded or another advertisement is already on screen.
    // `onReward` runs inside tick() when a rewarded countdown completes.
    bool show(RequestId id, std::function<void()> onReward = {});
    // The owner gives a request up: a loading or loaded one is discarded; one on
    // screen stays on screen until it is closed, but its reward callback is dropped
    // and nobody is told of its close. A closed or failed one is released.
    void cancel(RequestId id);

    // Advances loads and the overlay by `realSeconds` (negative or NaN count as 0).
    void tick(float realSeconds);

    // True while an advertisement covers the game; the runner may hold game input.
    bool overlayActive() const { return overlay_.showing; }
    const Overlay& overlay() const { return overlay_; }
    // The player's close button: closes the advertisement on screen once the
    // countdown has ended. False when there is nothing to close or it is too early.
    bool pressClose();
    // Closes the advertisement on screen at once, countdown or not (the app going
    // away, the back key); an unfinished rewarded countdown earns nothing.
    void close();

    // Requests the network still keeps (for tests of cleanup).
    std::size_t liveRequests() const { return requests_.size(); }

    // Told of every new request, in order (the scene dump, tests).
    std::function<void(AdKind, Tier, RequestId)> onRequest;

  private:
    struct Request {
        AdKind kind;
        Tier tier;
        AdState state = AdState::Loading;
        double loadLeft = 0.0;  // real seconds until the fill decision
        bool fills = true;
        bool owned = true;  // false once the owner cancelled while it was on screen
    };

    double nextRandom();

    NetworkSettings settings_;
    uint64_t rng_;
    RequestId nextId_ = 1;
    std::map<RequestId, Request> requests_;
    Overlay overlay_;
    std::function<void()> onReward_;
    double countdownLeft_ = 0.0;  // the overlay's countdown, kept in double over many ticks
};

}  // namespace ads

#pragma once
// The High and Low slots of one ad controller, kept as requests in the local network.
// A slot holds the request it is loading or has loaded; a shown advertisement moves
// out of its slot and is watched until it closes. Everything reaches the owner through
// poll(), which the owning component calls from its Update, so every notification
// arrives on the main thread while the owner exists.

#include <array>
#include <functional>
#include <vector>

#include "ads/ads.h"
#include "ads/local_network.h"

namespace ads {

class AdSlots {
  public:
    // Binds to the process's network (LocalNetwork::instance()) as it is now.
    explicit AdSlots(AdKind kind);
    ~AdSlots() { release(); }
    AdSlots(const AdSlots&) = delete;
    AdSlots& operator=(const AdSlots&) = delete;

    bool canShow(Tier tier) const;
    // Puts the tier's loaded advertisement on screen; false when it has none or the
    // network refused (another advertisement is on screen), leaving the slot as it was.
    bool show(Tier tier, std::function<void()> onReward = {});
    // Discards the tier's advertisement and requests a new one. A reload while the
    // tier is still loading is merged into that load.
    void reload(Tier tier);

    // Delivers what happened since the last poll: `loaded` once per filled request,
    // `closed` once per shown advertisement that was closed. A failed load empties the
    // slot until the next reload. Handlers may reload or show.
    void poll(const std::function<void(Tier)>& loaded, const std::function<void(Tier)>& closed);

    // Gives every request up (the owner's scene is going away). An advertisement on
    // screen stays there, but nothing more reaches the owner.
    void release();

    bool loading(Tier tier) const;
    LocalNetwork& network() const { return *network_; }

  private:
    struct Slot {
        RequestId request = 0;         // loading or loaded
        bool announced = false;        // its load was delivered
        std::vector<RequestId> shown;  // on screen or closed, not yet delivered
    };
    Slot& slot(Tier t) { return slots_[t == Tier::High ? 0 : 1]; }
    const Slot& slot(Tier t) const { return slots_[t == Tier::High ? 0 : 1]; }

    AdKind kind_;
    LocalNetwork* network_;
    std::array<Slot, 2> slots_;
};

}  // namespace ads

#include "ads/ad_slots.h"

#include <utility>

namespace ads {

AdSlots::AdSlots(AdKind kind) : kind_(kind), network_(&LocalNetwork::instance()) {}

bool AdSlots::canShow(Tier tier) const {
    const Slot& s = slot(tier);
    // Only one advertisement is on screen at a time: while one shows, nothing else
    // can, so the rules move on and nobody is paid for an advertisement not shown.
    return s.request != 0 && network_->state(s.request) == AdState::Loaded &&
           !network_->overlayActive();
}

bool AdSlots::show(Tier tier, std::function<void()> onReward) {
    Slot& s = slot(tier);
    if (!canShow(tier) || !network_->show(s.request, std::move(onReward))) return false;
    s.shown.push_back(s.request);
    s.request = 0;
    s.announced = false;
    return true;
}

bool AdSlots::loading(Tier tier) const {
    const Slot& s = slot(tier);
    return s.request != 0 && network_->state(s.request) == AdState::Loading;
}

void AdSlots::reload(Tier tier) {
    if (loading(tier)) return;  // merged: the load in flight fills the slot
    Slot& s = slot(tier);
    if (s.request != 0) network_->cancel(s.request);
    s.request = network_->request(kind_, tier);
    s.announced = false;
}

void AdSlots::poll(const std::function<void(Tier)>& loaded,
                   const std::function<void(Tier)>& closed) {
    for (Tier tier : {Tier::High, Tier::Low}) {
        Slot& s = slot(tier);
        if (s.request != 0) {
            const AdState st = network_->state(s.request);
            if (st == AdState::Failed || st == AdState::None) {
                network_->cancel(s.request);
                s.request = 0;
                s.announced = false;
            } else if (st == AdState::Loaded && !s.announced) {
                s.announced = true;
                if (loaded) loaded(tier);
            }
        }
        // Closes are delivered once the watched list is settled, so a close handler
        // that shows this tier again adds to a list nobody is walking.
        std::vector<RequestId> done;
        for (auto it = s.shown.begin(); it != s.shown.end();) {
            const AdState st = network_->state(*it);
            if (st == AdState::Closed || st == AdState::None) {
                network_->cancel(*it);
                if (st == AdState::Closed) done.push_back(*it);
                it = s.shown.erase(it);
            } else {
                ++it;
            }
        }
        for (std::size_t i = 0; i < done.size(); ++i)
            if (closed) closed(tier);
    }
}

void AdSlots::release() {
    for (Slot& s : slots_) {
        if (s.request != 0) network_->cancel(s.request);
        for (RequestId id : s.shown) network_->cancel(id);
        s = Slot{};
    }
}

}  // namespace ads

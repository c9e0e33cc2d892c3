#pragma once
// The game's view of an advertising controller: a High and a Low slot, each able to
// say whether its advertisement can show, to show it, and to be reloaded.

#include "engine/component.h"

namespace ads {

enum class Tier { High, Low };

class AdController : public eng::Component {
public:
    virtual bool canShow(Tier tier) const = 0;
    // Starts the full-screen advertisement and returns at once.
    virtual void show(Tier tier) = 0;
    // Discards the tier's advertisement, if any, and requests a new one.
    virtual void reload(Tier tier) = 0;
};

// Interstitial advertisements.
class InterstitialController : public AdController {};

}  // namespace ads

#pragma once
// Shallow water a quad can drive through: a trigger box that throws water up round
// every quad that enters it, and again every so often while the quad is still in the
// box, harder the faster it goes. It is scenery only: it counts no checkpoint or
// waypoint and slows nobody down.

#include <vector>

#include "engine/component.h"

namespace content {

// What a quad wading through water splashes with: the quad's effects component
// (content/race_effects.h) is one, so the water needs nothing of the race's effects.
class SplashTarget {
  public:
    virtual ~SplashTarget() = default;
    // Throws up water around the quad: `n` drops at full density.
    virtual int splash(int n) = 0;
};

class WaterSplash : public eng::Component {
  public:
    // Drops thrown up at full particle density as a quad enters, and on each later
    // splash while it wades, at walking pace and at kFullSpeed and above.
    int entryDrops = 18;
    int fastEntryDrops = 56;
    int wadingDrops = 16;
    float wadingInterval = 0.12f;               // s of game time between splashes in the water
    static constexpr float kFullSpeed = 20.0f;  // m/s
    // How far a quad reaches from its middle: it wades while its middle is within this
    // of the trigger box.
    static constexpr float kQuadReach = 2.0f;

    // Bursts fired so far, every quad counted.
    int splashes() const { return splashes_; }

    void OnTriggerEnter(eng::GameObject& other) override;
    void Update() override;

  private:
    struct Wader {
        SplashTarget* effects;
        eng::GameObject* quad;
        float next;  // game time of its next splash
    };
    bool inside(const eng::GameObject& quad) const;
    void splash(SplashTarget& fx, const eng::GameObject& quad, bool entering);

    std::vector<Wader> waders_;
    int splashes_ = 0;
};

}  // namespace content

#pragma once
// Timed hiders: small components that make a hint, notice or panel disappear on its
// own a fixed time after it is shown. Any object of any scene may carry them.

#include <cstdint>

#include "engine/component.h"
#include "engine/object.h"

namespace game {

// Hides its object `time` seconds after the component first runs. Only the first
// run schedules it: an object shown again later stays shown.
class CloseObts : public eng::Component {
  public:
    CloseObts();

    int32_t time = 4;  // whole seconds

    void Start() override;
    // Hides this object; scheduled by name.
    void func();
};

// Each time its object is shown: hides `Second` and `third` at once, and the object
// itself 2 seconds later.
class CLoseObtsNew : public eng::Component {
  public:
    // Fields set in the scene, in declaration order.
    int32_t time = 4;  // kept for the scene data; the delay is always 2 seconds
    eng::Ref<eng::GameObject> Second{this, "Second"};
    eng::Ref<eng::GameObject> third{this, "third"};

    void OnEnable() override;
    // Hides this object.
    void func();
    // The timed hide: 2 seconds, then this object goes.
    void Fade();

    static constexpr float kFadeSeconds = 2.0f;
};

// Marks an object for the scene data; does nothing.
class PEDestoryTimed : public eng::Component {};

}  // namespace game

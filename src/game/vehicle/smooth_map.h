#pragma once
// The track-map camera: follows the chosen quad from behind and above, turning
// towards its heading and reaching the wanted height at damped rates, and always
// looking at it.

#include "engine/component.h"

namespace eng {
class GameObject;
}

namespace game {

class SmoothMap : public eng::Component {
  public:
    // Fields, in declaration order.
    // The object followed; when the scene sets none, the chosen quad of Truck.
    eng::Ref<eng::GameObject> target{this, "target", eng::RefBase::Optional};
    float distance = 10.0f;        // kept behind the target, horizontally
    float height = 5.0f;           // kept above the target
    float rotationDamping = 0.0f;  // per second, towards the target's heading
    float heightDamping = 0.0f;    // per second, towards the wanted height
    // The five player quads, in the garage's order.
    eng::RefList<eng::GameObject> Truck{this, "Truck"};

    void Start() override;
    void LateUpdate() override;
};

}  // namespace game

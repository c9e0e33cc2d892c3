#pragma once
// An opponent's nitro boost: the twin of VehicleManager without sound or camera. It
// follows the nitro flag of the first AI car controller the scene search finds when
// it first runs (not necessarily the one on its own quad), so every opponent carrying
// it boosts together. Finding none, it does nothing.

#include "engine/component.h"

namespace eng {
class GameObject;
class RigidBody;
}  // namespace eng
namespace drive {
class AICarController;
class CarController;
}  // namespace drive

namespace game {

class AI_Manager : public eng::Component {
  public:
    // Fields, in declaration order.
    // Exhaust effect shown while boosting; switched off when the component first runs.
    eng::Ref<eng::GameObject> nitroEffect{this, "nitroEffect", eng::RefBase::Optional};
    // The AI car controller whose nitro flag is followed, found at the first run.
    eng::Ref<drive::AICarController> gameController{this, "gameController", eng::RefBase::Optional};
    // The car controller on this quad, found at the first run.
    eng::Ref<drive::CarController> carController{this, "carController", eng::RefBase::Optional};
    float maxVelocity = 50.0f;  // boost top speed, distance units per second
    // The quad's rigid body, found at the first run.
    eng::Ref<eng::RigidBody> rigid{this, "rigid", eng::RefBase::Optional};
    // True from the first physics step with the flag up until the stop step has run.
    bool canNitro = false;

    void Start() override;
    void FixedUpdate() override;

    // One physics step of the boost: effect on, velocity pulled.
    void NitroManager();
    void PlayNitro();
    void StopNitro();
    // Eases the linear drag towards 3.
    void LerpDrag();
    // Stops the quad dead, switches the stabiliser on and restores the handling.
    void ResetVehicle();
    void SetControlsToDefault();  // both steering helpers 1
    void SetControlsToCustom();   // both steering helpers 0.1
};

}  // namespace game

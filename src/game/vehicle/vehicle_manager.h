#pragma once
// The player's nitro boost: while the race controller's nitro flag is up, the quad's
// rigid body is pulled towards a top speed along the quad's heading, the exhaust
// effect shows, the nitro sound plays and the chase camera widens its view. Also
// offers the handling presets and a vehicle reset to the scene's buttons.

#include "engine/component.h"

namespace eng {
class Camera;
class GameObject;
class RigidBody;
}  // namespace eng
namespace drive {
class CarController;
}

namespace game {

class Pause;

class VehicleManager : public eng::Component {
  public:
    // Fields, in declaration order.
    // Exhaust effect shown while boosting; switched off when the component first runs.
    eng::Ref<eng::GameObject> nitroEffect{this, "nitroEffect", eng::RefBase::Optional};
    // The race controller (nitro flag and sound), found in the scene at the first run.
    eng::Ref<Pause> gameController{this, "gameController", eng::RefBase::Optional};
    // The car controller on this quad, found at the first run.
    eng::Ref<drive::CarController> carController{this, "carController", eng::RefBase::Optional};
    float maxVelocity = 50.0f;  // boost top speed, distance units per second
    // The quad's rigid body, found at the first run.
    eng::Ref<eng::RigidBody> rigid{this, "rigid", eng::RefBase::Optional};
    // The chase camera's camera, found at the first run when the scene has one.
    eng::Ref<eng::Camera> cC_Camera{this, "cC_Camera", eng::RefBase::Optional};
    // True from the first physics step with the flag up until the stop step has run.
    bool canNitro = false;

    void Start() override;
    void FixedUpdate() override;
    void Update() override;

    // One physics step of the boost: effect and sound on, velocity pulled.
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

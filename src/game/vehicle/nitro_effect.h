#pragma once
// A stand-alone boost look for a camera: while EffectStart is on (set in the scene,
// never by code) the camera's view widens towards 150 degrees and the effect object
// shows; otherwise the effect object is hidden.

#include "engine/component.h"

namespace eng {
class Camera;
class GameObject;
}  // namespace eng

namespace game {

class NitroEffect : public eng::Component {
  public:
    eng::Ref<eng::Camera> cC_Camera{this, "cC_Camera"};
    eng::Ref<eng::GameObject> NitroEff{this, "NitroEff"};
    bool EffectStart = false;

    void Update() override;
};

}  // namespace game

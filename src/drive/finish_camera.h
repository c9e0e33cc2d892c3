#pragma once
// The finish moment: once the race is decided and the chase camera has been switched
// off, this takes the chase camera's rig and makes one smooth half turn round the
// quad it followed, looking at the quad while it rolls on, then holds there. It
// leaves the rig alone while the chase camera runs.

#include <functional>

#include "engine/component.h"

namespace drive {

class ChaseCamera;

class FinishCamera : public eng::Component {
  public:
    // The chase camera whose rig it moves; the one on the same object when empty.
    ChaseCamera* chase = nullptr;
    // Whether the race is decided; empty: the chase camera being off is enough.
    std::function<bool()> decided;
    float radius = 6.5f;  // m across the ground, reached by the end of the turn
    float height = 2.2f;  // m above the quad
    // The height above the quad it looks at: above the rider, so the quad sits below
    // the result text in the middle of the screen.
    float lookHeight = 2.0f;
    float sweep = 180.0f;   // degrees turned
    float duration = 2.0f;  // s of game time for the turn

    bool orbiting() const { return running_; }

    void Start() override;
    void LateUpdate() override;

  private:
    eng::GameObject* quad_ = nullptr;
    bool running_ = false;
    float elapsed_ = 0.0f;
    float startYaw_ = 0.0f;  // bearing of the camera from the quad, degrees
    float startRadius_ = 0.0f;
    float startRise_ = 0.0f;
    float startLook_ = 0.0f;
};

}  // namespace drive

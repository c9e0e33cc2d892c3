#pragma once
// The chase camera: follows the player's quad from behind and above. Its camera is
// a child object; every frame it eases that camera's field of view back to its own
// value, so a boost's widening fades after the boost. Switching the component off
// stops it following.

#include <glm/glm.hpp>

#include "engine/component.h"

namespace eng {
class Camera;
}

namespace drive {

class ChaseCamera : public eng::Component {
  public:
    // The quad followed; when empty or switched off, the first active object tagged
    // "Player" is taken.
    eng::GameObject* target = nullptr;
    float distance = 6.5f;
    float height = 2.6f;
    float lookHeight = 1.0f;
    float positionDamping = 6.0f;
    float rotationDamping = 4.0f;
    float fieldOfView = 62.0f;  // the view it eases back to
    float fovReturn = 4.0f;     // per second

    eng::Camera* camera() const;

    void Start() override;
    void LateUpdate() override;

  private:
    eng::GameObject* followed_ = nullptr;
    float yaw_ = 0.0f;  // heading the camera looks along, degrees
    bool snap_ = true;  // jump straight behind a new target
};

}  // namespace drive

#pragma once
// Cameras: a field of view and an optional render target. The renderer draws the
// scene from every enabled camera; one with a target (the track map) renders into a
// texture that the HUD shows.

#include <glm/glm.hpp>
#include <string>

#include "engine/component.h"

namespace eng {

class Camera : public Component {
  public:
    float fieldOfView = 60.0f;  // vertical, degrees
    float nearClip = 0.3f;
    float farClip = 1200.0f;
    int depth = 0;              // cameras draw in increasing depth
    bool orthographic = false;  // the map camera may be
    float orthographicSize = 80.0f;
    // Name of the texture this camera renders into; empty renders to the screen.
    std::string renderTarget;
    glm::vec4 viewport{0.0f, 0.0f, 1.0f, 1.0f};  // fractions of the screen
};

}  // namespace eng

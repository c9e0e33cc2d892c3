#pragma once
// Lamps and headlights: a light on a scene object, shining from the object's position
// (and, for a spot, along its forward axis). The world renderer lights each pixel with
// the few lights nearest the camera; a night-only light is dark under a day sky.

#include <cstddef>
#include <glm/glm.hpp>
#include <vector>

#include "engine/component.h"

namespace eng {

class Light : public Component {
  public:
    enum class Type { Point, Spot };
    Type type = Type::Point;
    glm::vec3 color{1.0f, 0.9f, 0.75f};
    float intensity = 1.0f;
    float range = 12.0f;      // metres; the light fades smoothly to nothing there
    float spotAngle = 70.0f;  // full cone in degrees, for a spot
    bool nightOnly = false;   // lamps and headlights: lit only under a night sky
    // The lamp itself, drawn as a small box at the light that glows while it is lit.
    bool drawBody = true;
    glm::vec3 bodySize{0.2f, 0.2f, 0.2f};
};

// Indices of at most `maxCount` of the lights at `positions` with the given `ranges`,
// nearest the camera at `eye` first; a light whose reach ends farther than `reach`
// from the camera lights nothing that is drawn and is left out. Equal distances keep
// the lights' order.
std::vector<std::size_t> nearestLights(const std::vector<glm::vec3>& positions,
                                       const std::vector<float>& ranges, glm::vec3 eye, float reach,
                                       int maxCount);

}  // namespace eng

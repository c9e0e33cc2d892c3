#pragma once
// A waypoint container: the ordered points of a driving line around a track, in
// the container object's local frame.

#include <glm/glm.hpp>
#include <vector>

#include "engine/component.h"

namespace drive {

class WaypointContainer : public eng::Component {
  public:
    std::vector<glm::vec3> points;  // local to the container's object

    int count() const { return static_cast<int>(points.size()); }
    // World position of waypoint `i`, wrapped into the list; requires count() > 0.
    glm::vec3 position(int i) const;
};

}  // namespace drive

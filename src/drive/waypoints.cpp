#include "drive/waypoints.h"

#include "engine/object.h"

namespace drive {

glm::vec3 WaypointContainer::position(int i) const {
    const int n = count();
    if (n == 0) return gameObject().position();  // nothing to wrap into
    // Most asks are for a point of the loop itself: no division for those.
    const int k = (i >= 0 && i < n) ? i : ((i % n) + n) % n;
    return gameObject().transformPoint(points[static_cast<std::size_t>(k)]);
}

}  // namespace drive

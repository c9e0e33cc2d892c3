/*
 * Picks lights in two passes: a distance test gathers candidate indices, then a partial sort
 * orders the nearest and the list is cut to the limit.
 */
#include "engine/light.h"

#include <algorithm>

namespace eng {

std::vector<std::size_t> nearestLights(const std::vector<glm::vec3>& positions,
                                       const std::vector<float>& ranges, glm::vec3 eye, float reach,
                                       int maxCount) {
    std::vector<std::size_t> out;
    if (maxCount <= 0) return out;
    std::vector<float> distance(positions.size());
    for (std::size_t i = 0; i < positions.size(); ++i) {
        distance[i] = glm::length(positions[i] - eye);
        const float range = i < ranges.size() ? std::max(ranges[i], 0.0f) : 0.0f;
        // With reach 90, a light 100 away with range 12 stays, since 88 is within reach.
        if (distance[i] - range <= reach) out.push_back(i);
    }
    const auto keep = std::min(out.size(), static_cast<std::size_t>(maxCount));
    std::partial_sort(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(keep), out.end(),
                      [&](std::size_t a, std::size_t b) {
                          // The index breaks ties because partial_sort does not keep equal
                          // elements in order.
                          return distance[a] != distance[b] ? distance[a] < distance[b] : a < b;
                      });
    out.resize(keep);
    return out;
}

}  // namespace eng

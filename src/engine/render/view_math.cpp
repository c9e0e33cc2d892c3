#include "engine/render/view_math.h"

#include <algorithm>
#include <cmath>
#include <glm/gtc/matrix_transform.hpp>

namespace eng::render {

ShadowBox fitShadowBox(glm::vec3 towardsLight, glm::vec3 focus, float halfExtent, float depthHalf,
                       int mapSize) {
    const glm::vec3 dir =
        glm::length(towardsLight) > 0.0f ? glm::normalize(towardsLight) : glm::vec3(0, 1, 0);
    // A light straight overhead has no horizontal heading: any up across the rays does.
    const glm::vec3 up = std::abs(dir.y) > 0.99f ? glm::vec3(0, 0, 1) : glm::vec3(0, 1, 0);
    // Rotation only (the eye at the origin), so the texel grid stays put in the world.
    const glm::mat4 view = glm::lookAt(glm::vec3(0.0f), -dir, up);
    const glm::vec3 c = glm::vec3(view * glm::vec4(focus, 1.0f));
    const float texel = 2.0f * halfExtent / static_cast<float>(std::max(mapSize, 1));
    const float cx = std::round(c.x / texel) * texel;
    const float cy = std::round(c.y / texel) * texel;
    // View space looks down -z: the box's near and far distances straddle -c.z.
    const glm::mat4 proj = glm::ortho(cx - halfExtent, cx + halfExtent, cy - halfExtent,
                                      cy + halfExtent, -c.z - depthHalf, -c.z + depthHalf);
    return {proj * view, texel};
}

Frustum::Frustum(const glm::mat4& m) {
    // Rows of the matrix combine into the planes (left, right, bottom, top, near, far).
    const glm::mat4 t = glm::transpose(m);
    planes_ = {t[3] + t[0], t[3] - t[0], t[3] + t[1], t[3] - t[1], t[3] + t[2], t[3] - t[2]};
    for (glm::vec4& p : planes_) p /= std::max(glm::length(glm::vec3(p)), 1e-12f);
}

bool Frustum::sphereVisible(glm::vec3 center, float radius) const {
    return std::all_of(planes_.begin(), planes_.end(), [&](const glm::vec4& p) {
        return glm::dot(glm::vec3(p), center) + p.w >= -radius;
    });
}

}  // namespace eng::render

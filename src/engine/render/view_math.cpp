#include "engine/render/view_math.h"

#include <algorithm>
#include <cmath>
#include <glm/gtc/matrix_transform.hpp>
#include <limits>

namespace eng::render {

namespace {

// The light's view: rotation only (the eye at the origin), so the texel grid stays put
// in the world.
glm::mat4 lightView(glm::vec3 towardsLight) {
    const glm::vec3 dir =
        glm::length(towardsLight) > 0.0f ? glm::normalize(towardsLight) : glm::vec3(0, 1, 0);
    // A light straight overhead has no horizontal heading: any up across the rays does.
    const glm::vec3 up = std::abs(dir.y) > 0.99f ? glm::vec3(0, 0, 1) : glm::vec3(0, 1, 0);
    return glm::lookAt(glm::vec3(0.0f), -dir, up);
}

}  // namespace

ShadowBox fitShadowBox(glm::vec3 towardsLight, glm::vec3 focus, float halfExtent, float depthHalf,
                       int mapSize) {
    const glm::mat4 view = lightView(towardsLight);
    const glm::vec3 c = glm::vec3(view * glm::vec4(focus, 1.0f));
    const float texel = 2.0f * halfExtent / static_cast<float>(std::max(mapSize, 1));
    const float cx = std::round(c.x / texel) * texel;
    const float cy = std::round(c.y / texel) * texel;
    // View space looks down -z: the box's near and far distances straddle -c.z.
    const glm::mat4 proj = glm::ortho(cx - halfExtent, cx + halfExtent, cy - halfExtent,
                                      cy + halfExtent, -c.z - depthHalf, -c.z + depthHalf);
    return {proj * view, texel};
}

ShadowBox fitShadowBoxAround(glm::vec3 towardsLight, const std::vector<glm::vec4>& spheres,
                             int mapSize) {
    const glm::mat4 view = lightView(towardsLight);
    if (spheres.empty()) return {glm::ortho(-1.0f, 1.0f, -1.0f, 1.0f, -1.0f, 1.0f) * view, 0.0f};
    glm::vec3 lo(std::numeric_limits<float>::max());
    glm::vec3 hi(-std::numeric_limits<float>::max());
    for (const glm::vec4& s : spheres) {
        const glm::vec3 c = glm::vec3(view * glm::vec4(glm::vec3(s), 1.0f));
        const float r = std::max(s.w, 0.0f);
        lo = glm::min(lo, c - r);
        hi = glm::max(hi, c + r);
    }
    // A sliver (a flat world under an overhead sun) still gets a box with depth.
    hi = glm::max(hi, lo + 1.0f);
    const glm::mat4 proj = glm::ortho(lo.x, hi.x, lo.y, hi.y, -hi.z, -lo.z);
    const float texel =
        std::max(hi.x - lo.x, hi.y - lo.y) / static_cast<float>(std::max(mapSize, 1));
    return {proj * view, texel};
}

int staticShadowMapSize(float boxExtent, int maxSize, float finestTexel) {
    constexpr int kSmallest = 256;
    if (maxSize <= kSmallest || !(finestTexel > 0.0f) || !(boxExtent < 1.0e9f)) return maxSize;
    int size = kSmallest;
    while (size < maxSize && boxExtent / static_cast<float>(size) > finestTexel) size *= 2;
    return std::min(size, maxSize);
}

bool largeEnoughToDraw(float radius, float distance, float focalPixels, float minPixels) {
    if (distance <= radius) return true;
    return radius * focalPixels >= minPixels * distance;
}

bool drawnFar(float radius, float distance, float farFrom) {
    return farFrom > 0.0f && distance - radius > farFrom;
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

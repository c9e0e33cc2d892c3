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

RowSpan skyRows(const glm::mat4& viewProj, glm::vec3 eye, float farClip, const GroundFloor* floor,
                int height) {
    const RowSpan all{0, std::max(height, 0)};
    if (!floor || height <= 0 || !(farClip > 0.0f)) return all;
    const float room = std::min(
        {eye.x - floor->lo.x, floor->hi.x - eye.x, eye.z - floor->lo.z, floor->hi.z - eye.z});
    if (!(room > 0.0f) || !(eye.y > floor->lo.y)) return all;
    // The rays through three corners of the screen, each scaled to one metre of view
    // depth (the far clip's point over its depth along the view).
    const glm::mat4 inv = glm::inverse(viewProj);
    auto far = [&inv](float x, float y) {
        const glm::vec4 p = inv * glm::vec4(x, y, 1.0f, 1.0f);
        return glm::vec3(p) / p.w;
    };
    const glm::vec3 forward = glm::normalize(far(0.0f, 0.0f) - eye);
    glm::vec3 rays[4];
    float widest = 0.0f;  // horizontal metres per metre of depth, at its largest (a corner)
    for (int i = 0; i < 4; ++i) {
        const glm::vec3 d = far(i & 1 ? 1.0f : -1.0f, i & 2 ? 1.0f : -1.0f) - eye;
        const float depth = glm::dot(d, forward);
        if (!(depth > 0.0f)) return all;
        rays[i] = d / depth;
        widest = std::max(widest, std::hypot(rays[i].x, rays[i].z));
    }
    // Up to this depth every point the screen sees lies over the floor's box.
    const float depth = std::min(farClip, room / std::max(widest, 1e-6f));
    // The height at that depth is affine across the screen: a + b x + c y.
    const float y00 = eye.y + depth * rays[0].y;  // (-1, -1)
    const float b = depth * (rays[1].y - rays[0].y) * 0.5f;
    const float c = depth * (rays[2].y - rays[0].y) * 0.5f;
    const float a = y00 + b + c;
    // All of the screen below the floor there: no sky at all.
    if (a + std::abs(b) + std::abs(c) < floor->lo.y) return {height, 0};
    if (!(c > 0.0f)) return all;  // the world's up is not the screen's
    // Below this line (in y, at either side) the rays have met the ground.
    const float line = (floor->lo.y - a - std::abs(b)) / c;
    const float rows = (line + 1.0f) * 0.5f * static_cast<float>(height);
    // A row of margin for the rasteriser's rounding.
    const int first = std::clamp(static_cast<int>(std::floor(rows)) - 1, 0, height);
    return {first, height - first};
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

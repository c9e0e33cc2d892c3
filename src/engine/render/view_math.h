#pragma once
// The GL-free geometry of the world renderer's views: the sun's shadow box and the
// test of a bounding sphere against a view's frustum.

#include <array>
#include <glm/glm.hpp>

namespace eng::render {

// An orthographic view from a distant light covering a square of 2 * halfExtent metres
// (across the light's rays) around `focus`, and 2 * depthHalf metres along them.
struct ShadowBox {
    glm::mat4 viewProj{1.0f};  // world to the box's clip space (-1..1 on every axis)
    float texelWorld = 0.0f;   // metres one shadow-map texel covers
};

// `towardsLight` points from the ground to the sun. The box moves across the light's
// rays in whole texels only, so a still world's shadow edges do not crawl as the
// camera drives.
ShadowBox fitShadowBox(glm::vec3 towardsLight, glm::vec3 focus, float halfExtent, float depthHalf,
                       int mapSize);

// The six planes of a view-projection's clip volume.
class Frustum {
  public:
    explicit Frustum(const glm::mat4& viewProj);
    // False only when the sphere lies wholly outside one of the planes.
    bool sphereVisible(glm::vec3 center, float radius) const;

  private:
    std::array<glm::vec4, 6> planes_{};
};

}  // namespace eng::render

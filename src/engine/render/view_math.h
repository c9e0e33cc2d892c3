#pragma once
// The GL-free geometry of the world renderer's views: the sun's shadow box and the
// test of a bounding sphere against a view's frustum.

#include <array>
#include <glm/glm.hpp>
#include <vector>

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

// The same kind of view fitted around every sphere of `spheres` (centre xyz, radius w):
// the static world's whole shadow, drawn once. The box is not square when the world
// is not; `texelWorld` is the longer side's texel.
ShadowBox fitShadowBoxAround(glm::vec3 towardsLight, const std::vector<glm::vec4>& spheres,
                             int mapSize);

// Distant detail: whether a thing of bounding `radius` at `distance` from the eye
// still spans at least `minPixels` pixels of radius on a view whose focal length is
// `focalPixels` (the viewport's height over twice the tangent of half the field of
// view). Smaller things are left out of the picture.
// The side of the static world's sun shadow map for a box `boxExtent` metres across:
// `maxSize` (the quality's), or the smallest power of two from 256 up whose texels are
// still no coarser than `finestTexel` metres. A small world (the garage's turntable)
// then takes a small map; a circuit, hundreds of metres across, the whole size.
int staticShadowMapSize(float boxExtent, int maxSize, float finestTexel);

bool largeEnoughToDraw(float radius, float distance, float focalPixels, float minPixels);

// Level of detail: whether a mesh (or a patch of one) whose bounding sphere of
// `radius` has its centre `distance` from the eye is drawn by its far version, the
// same things with fewer triangles: only when all of it lies beyond `farFrom` metres
// (0 or less: never).
bool drawnFar(float radius, float distance, float farFrom);

// The ground under everything, as the sky needs it: every point of the box's x and z
// from `lo` to `hi` (world metres) is covered at `lo.y` or above by ground facing up.
struct GroundFloor {
    glm::vec3 lo{0.0f};
    glm::vec3 hi{0.0f};
};

// The rows of a perspective view's `height` where the sky can show, from the bottom:
// [first, first + count). A view ray that drops below the floor before it leaves the
// floor's box and the far clip has met the ground, so the rows under the line where
// the rays do that show no sky; with no floor, an eye outside its box or below it, or
// a view turned over, every row.
struct RowSpan {
    int first = 0;
    int count = 0;
};
RowSpan skyRows(const glm::mat4& viewProj, glm::vec3 eye, float farClip, const GroundFloor* floor,
                int height);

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

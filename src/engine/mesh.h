#pragma once
// Geometry for the renderer: indexed triangles with a normal, a colour, a surface id
// and texture coordinates per vertex, and the component that puts one on a scene
// object. Positions are in the object's local frame; triangles wind so that
// cross(b - a, c - a) points out of the visible side.

#include <cstdint>
#include <glm/glm.hpp>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/component.h"

namespace eng {

// What a vertex is made of, for materials that tell surfaces apart.
enum class SurfaceId : uint8_t {
    Asphalt,
    Dirt,
    Mud,
    Grass,
    Kerb,
    Verge,
    Wall,
    Ramp,
    Ground,
};

// Meshes are shared as const. The arrays are mutable for one reason: once a window's
// renderer holds a mesh on the GPU it frees the copies nothing reads any more
// (freeUploaded); headless runs, with no renderer, keep them all.
struct RenderMesh {
    mutable std::vector<glm::vec3> positions;
    mutable std::vector<glm::vec3> normals;
    mutable std::vector<glm::vec4> colors;  // linear RGBA
    mutable std::vector<glm::vec2> uvs;     // metres / tile size
    mutable std::vector<SurfaceId> surfaces;
    mutable std::vector<uint32_t> indices;  // three per triangle
    // The same things drawn with fewer triangles, for where they are far from the eye
    // (the renderer picks it by distance, patch by patch); null for none.
    std::shared_ptr<const RenderMesh> far;

    std::size_t vertexCount() const { return positions.size(); }
    std::size_t triangleCount() const { return indices.size() / 3; }

    // Frees the arrays after the upload: all of them, or all but the positions and
    // surfaces of ground, where the dust looks up what a wheel stands on. Returns the
    // bytes freed.
    std::size_t freeUploaded(bool keepPositionsAndSurfaces) const {
        std::size_t freed = 0;
        auto drop = [&freed](auto& v) {
            freed += v.capacity() * sizeof(v[0]);
            std::remove_reference_t<decltype(v)>().swap(v);
        };
        if (!keepPositionsAndSurfaces) {
            drop(positions);
            drop(surfaces);
        }
        drop(normals);
        drop(colors);
        drop(uvs);
        drop(indices);
        return freed;
    }
};

// Makes corners alike to the bit in every array the mesh has (position, normal,
// colour, texture coordinates, surface) one vertex, numbered in the order they first
// appear. The triangles, their order and each corner's values stay as they were; a
// mesh built a triangle at a time (three corners of its own each) shrinks to the
// vertices its neighbouring triangles share. Returns the vertices saved.
std::size_t shareCorners(RenderMesh& mesh);

// A render mesh drawn with a named material, on the object's transform.
class MeshView : public Component {
  public:
    std::shared_ptr<const RenderMesh> mesh;
    std::string material;
    // Ground that other ground lies over wherever they meet (a plane under the
    // landscape): drawn after the rest of the ground, so the pixels it would only
    // have been shaded for are dropped by the depth test instead.
    bool underlay = false;
};

}  // namespace eng

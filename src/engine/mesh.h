#pragma once
// Geometry for the renderer: indexed triangles with a normal, a colour, a surface id
// and texture coordinates per vertex, and the component that puts one on a scene
// object. Positions are in the object's local frame; triangles wind so that
// cross(b - a, c - a) points out of the visible side.

#include <cstdint>
#include <glm/glm.hpp>
#include <memory>
#include <string>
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

struct RenderMesh {
    std::vector<glm::vec3> positions;
    std::vector<glm::vec3> normals;
    std::vector<glm::vec4> colors;  // linear RGBA
    std::vector<glm::vec2> uvs;     // metres / tile size
    std::vector<SurfaceId> surfaces;
    std::vector<uint32_t> indices;  // three per triangle

    std::size_t vertexCount() const { return positions.size(); }
    std::size_t triangleCount() const { return indices.size() / 3; }
};

// A render mesh drawn with a named material, on the object's transform.
class MeshView : public Component {
  public:
    std::shared_ptr<const RenderMesh> mesh;
    std::string material;
};

}  // namespace eng

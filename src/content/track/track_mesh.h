#pragma once
// The meshes of a circuit, made from its sampled centre line: the banked road with
// its kerbs, the terrain skirt blending into a ground plane, the walls, and jump
// wedges. Each is built once as a render mesh; the physics meshes are its triangles.

#include <cstdint>
#include <memory>
#include <vector>

#include "content/track/render_mesh.h"
#include "content/track/track_def.h"
#include "engine/physics.h"

namespace content::track {

// Cross-section sizes, in metres, shared by the meshes and the layout.
constexpr float kKerbWidth = 1.0f;    // kerb (asphalt) or verge strip beside the road
constexpr float kKerbRaise = 0.06f;   // outer edge of the kerb above the road
constexpr float kVergeWidth = 2.0f;   // run-off between the kerb and a wall
constexpr float kSkirtWidth = 22.0f;  // terrain from the kerb down to the ground plane
constexpr float kWallHeight = 1.3f;
constexpr float kWallThickness = 0.6f;
constexpr float kGroundMargin = 140.0f;  // ground plane beyond the line's bounds
constexpr float kWorldWallHeight = 3.0f;

// Lateral offset (from the centre line) of the inside face of a side wall.
inline float wallOffset(const Sample& f) {
    return f.halfWidth + kKerbWidth + kVergeWidth;
}

// Where side walls stand: one flag per sample and side.
struct WallMask {
    std::vector<uint8_t> left, right;
};

// Both forms of one piece of geometry, shared by every scene that shows it.
struct MeshPair {
    std::shared_ptr<const RenderMesh> render;
    std::shared_ptr<const eng::TriangleMesh> physics;
};

// Height of the terrain skirt at `lateral` metres from the centre (sign = side).
float skirtHeight(const Sample& f, float lateral, float groundY);
// The box round everything built beside the line (road, kerbs, skirts): min x,
// min z, max x, max z.
glm::vec4 lineBounds(const SampledLine& line);

RenderMesh buildRoadMesh(const SampledLine& line);
RenderMesh buildTerrainMesh(const SampledLine& line, float groundY);
// Walls where the mask says, and a wall round the edge of the ground plane.
RenderMesh buildWallMesh(const SampledLine& line, const WallMask& mask, float groundY);
// A wedge on the road from `toeS`, rising over `length` metres along the driving
// direction (`sign` +1 forward, -1 backward) to a vertical lip of `height` metres,
// `halfWidth` metres either side of the centre line.
RenderMesh buildWedgeMesh(const SampledLine& line, float toeS, float sign, float length,
                          float height, float halfWidth, bool striped);

eng::TriangleMesh physicsMesh(const RenderMesh& mesh);
MeshPair share(RenderMesh mesh);

}  // namespace content::track

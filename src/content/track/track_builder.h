#pragma once
// A circuit ready to race: its geometry, built once from a definition and shared by
// every scene load, and the scene objects each driving direction needs.
//
// Under a direction object (e.g. "ModernTrackForwardMode") buildTrack makes:
//   Circuit/Road, Circuit/Terrain   static ground meshes, layer Ground
//   Circuit/Walls                   side walls and the world's edge, layer Default
//   Circuit/Bedrock                 a solid box under the ground plane (and past the
//                                   world's edge) that nothing falls through, layer Ground
//   GridBarrier                     one-way kicker between the finish and the grid: a
//                                   ramp for racers arriving at the finish, a wall for
//                                   anyone reversing from the grid (layer Ground)
//   Ramp1..                         jump wedges, layer Ground
//   Waypoints                       drive::WaypointContainer, the AI's line in driving order
//   PlayerStart, AIStart1..AIStart4 grid spots, facing the driving direction
//   FinishLine                      (the direction's existing one, tagged "Finish") a
//                                   trigger box spanning the road, layer Trigger
//   Checkpoints/Checkpoint1..N      trigger boxes in driving order, layer Trigger
// Everything is in world coordinates under an unmoved direction object.
//
// Under each of a direction's four layout groups (e.g. "ModernTrackForward/Layout2")
// buildLayouts makes that layout's pickups and obstacles, numbered per kind:
//   Coin1.., Nos1.., NosYellow1..   tagged "coin", "nos", "nosyellow"; a trigger
//                                   sphere on layer Trigger, floating over the road
//   Barrel1.., Cone1..              tagged "damage", layer Obstacle, standing on the
//                                   road: a loose body (barrel 25 kg, cone 3 kg) a quad
//                                   knocks aside, switched off by LooseObstacle if it
//                                   falls out of the world or strays far
//   Rock1..                         tagged "damage", layer Obstacle: fixed, a ball sunk
//                                   into the road to the stone's height

#include <array>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "content/track/track_def.h"
#include "content/track/track_mesh.h"
#include "engine/component.h"

namespace eng {
class GameObject;
class Scene;
}  // namespace eng

namespace content::track {

enum class Direction { Forward, Backward };

struct Pose {
    glm::vec3 position{0.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
};

// A trigger box: its object's pose and the box in that object's frame.
struct Gate {
    Pose pose;
    glm::vec3 size{1.0f};
    glm::vec3 center{0.0f};
    float s = 0.0f;  // along the forward line
};

struct Wedge {
    float toeS = 0.0f, lipS = 0.0f;  // along the forward line
    float length = 0.0f, height = 0.0f, halfWidth = 0.0f;
    MeshPair mesh;
};

// Grid spot names, front of the grid first.
constexpr std::array<const char*, 5> kGridSpotNames = {"PlayerStart", "AIStart1", "AIStart2",
                                                       "AIStart3", "AIStart4"};
// Height of a grid spot above the road, so a quad placed there settles onto it.
constexpr float kSpawnClearance = 0.5f;

// A pickup or obstacle where a layout puts it.
struct PlacedItem {
    ItemKind kind = ItemKind::Coin;
    Pose pose;       // on the road (obstacles) or floating over it (pickups)
    float s = 0.0f;  // along the forward line
    int line = 0;    // source line
};

// The block under the ground: its top this far below the ground plane (which lies
// 0.05 m under the ground height), this thick, reaching this far past the world's edge.
constexpr float kBedrockBelow = 0.1f;
constexpr float kBedrockDepth = 30.0f;
constexpr float kBedrockOverhang = 100.0f;

// Keep-clear distance past the front of a grid: nothing is placed there.
constexpr float kGridClearance = 60.0f;
// Height of a pickup's centre above the road, and its trigger's radius.
constexpr float kPickupHeight = 1.0f;
constexpr float kPickupRadius = 0.6f;

struct DirectionLayout {
    Direction direction = Direction::Forward;
    float sign = 1.0f;  // +1 drives the forward line, -1 drives it the other way
    float finishS = 0.0f;
    float lapLength = 0.0f;
    std::vector<glm::vec3> waypoints;
    std::array<Pose, 5> grid;  // in kGridSpotNames order
    Gate finish;
    std::vector<Gate> checkpoints;  // driving order
    Wedge gridBarrier;
    std::vector<Wedge> ramps;
    // Per layout, pickups and obstacles in driving order.
    std::array<std::vector<PlacedItem>, kLayoutCount> items;

    // Distance driven from the finish to forward-line position s, in [0, lapLength).
    float lapDistance(float s) const;
    // Forward-line position after driving `a` metres from the finish.
    float lineS(float a) const;
};

struct TrackGeometry {
    TrackDef def;
    SampledLine line;
    WallMask walls;
    MeshPair road, terrain, wallMesh;
    DirectionLayout forward, backward;
    const DirectionLayout& layout(Direction d) const {
        return d == Direction::Forward ? forward : backward;
    }
};

struct GeometryResult {
    std::shared_ptr<const TrackGeometry> geometry;
    std::string error;
    bool ok() const { return geometry != nullptr; }
};

// Checks the definition against its own line (features on the lap, the grid past the
// finish, a road above the ground, bends the road fits, a valid AI line) and builds
// the meshes and both directions' layouts.
GeometryResult buildGeometry(TrackDef def);
// parseTrack, then buildGeometry.
GeometryResult loadTrack(std::string_view text);

// The direction's objects under `directionObject` (see the top of this file).
void buildTrack(eng::Scene& scene, eng::GameObject& directionObject, const TrackGeometry& geometry,
                Direction direction);

// The direction's pickups and obstacles under its layout groups, `layouts[i]` holding
// layout i (missing entries are skipped).
void buildLayouts(eng::Scene& scene, const std::vector<eng::GameObject*>& layouts,
                  const TrackGeometry& geometry, Direction direction);

// On a loose obstacle: switches it off once it has dropped below `floorY` (out of the
// world) or gone more than kLooseStrayDistance from where it stood when its layout
// came on (over the edge of the road, or flung by a crash).
constexpr float kLooseFallDepth = 5.0f;       // below the circuit's ground plane
constexpr float kLooseStrayDistance = 40.0f;  // horizontally
class LooseObstacle : public eng::Component {
  public:
    float floorY = -5.0f;
    glm::vec3 home{0.0f};  // where it stood when the race began

    void Start() override;
    void FixedUpdate() override;
};

// Name and tag of the objects of a kind ("NosYellow", "nosyellow"; obstacles "damage").
std::string_view itemName(ItemKind k);
std::string_view itemTag(ItemKind k);

}  // namespace content::track

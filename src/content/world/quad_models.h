#pragma once
// The quads as the player sees them: low-poly procedural models of the five garage
// quads (from the cheap utility quad to the sleek sport quad) and the four rivals, with
// an optional rider. A model is a small tree of MeshView objects under a quad (or any
// object, such as the garage turntable):
//
//   QuadModel            the root, with QuadWheels
//     QuadBody           frame, bodywork, racks, exhaust and the rider (material "painted")
//     QuadLamps          headlight lenses and the tail light (material "painted_glow")
//     WheelFL, WheelFR,  the wheels, each at its axle; QuadWheels spins, steers and
//     WheelRL, WheelRR   lifts them from the car controller of the quad they sit on
//     QuadBars           the handlebars with the rider's arms; QuadWheels turns them
//                        with the front wheels (one of kBarPoses meshes)
//
// The model's origin is where the quad meets the ground at rest and +z is its front,
// as for the car controller; wheels sit on the controller's wheel mounts for the quad's
// figures. Meshes are built once per model and shared by every scene that shows it.

#include <array>
#include <glm/glm.hpp>
#include <memory>
#include <mutex>

#include "drive/quads.h"
#include "engine/component.h"
#include "engine/mesh.h"

namespace eng {
class GameObject;
class Scene;
}  // namespace eng

namespace drive {
class CarController;
}

namespace content {

// Model numbers: 0..4 are the player's quads in garage order, 5..8 the rivals AI1..AI4.
inline constexpr int kPlayerQuadModels = 5;
inline constexpr int kRivalQuadModels = 4;
inline constexpr int kQuadModels = kPlayerQuadModels + kRivalQuadModels;
constexpr int rivalQuadModel(int rival) {  // rival 0..3 is "AI1".."AI4"
    return kPlayerQuadModels + rival;
}

// The figures a model is built for: the garage quad itself, or the quad a rival races
// on (rival k drives the garage's quad k + 1).
const drive::QuadSpec& quadModelFigures(int model);

// The handlebars come in this many poses, turned evenly from full left lock (0) to
// full right lock; the middle one points straight ahead.
inline constexpr int kBarPoses = 15;

struct QuadMeshes {
    std::shared_ptr<const eng::RenderMesh> body;   // "painted"
    std::shared_ptr<const eng::RenderMesh> lamps;  // "painted_glow"
    // Front left, front right, rear left, rear right; each centred on its axle.
    std::array<std::shared_ptr<const eng::RenderMesh>, 4> wheels;
    // The bars, grips and hand guards in pose `pose` (0..kBarPoses-1, clamped), with
    // the rider's arms and gloves on the grips for a model with its rider ("painted").
    // Each pose is made the first time it is asked for (from any thread; a second
    // caller waits for the first): a model on a stand only ever shows the middle one,
    // and a race few of the others.
    const std::shared_ptr<const eng::RenderMesh>& bars(int pose) const;
    // Every pose made now (a quad that will race steers through them all).
    void makeAllBars() const;

    int model = 0;
    bool withRider = false;

  private:
    mutable std::array<std::once_flag, kBarPoses> barsMade_;
    mutable std::array<std::shared_ptr<const eng::RenderMesh>, kBarPoses> bars_;
};

// The bar pose for a steering angle of the front wheels (radians, positive to the
// right), nearest of the poses between the quad's full locks.
int quadBarPose(const drive::QuadSpec& figures, float steer);

// The rider's arm (side -1 left, +1 right) on model `model` with the bars turned by
// `steer` radians, in the quad's frame: the hand holds the grip, the elbow bends out.
struct QuadRiderArm {
    glm::vec3 shoulder, elbow, hand, grip;
};
QuadRiderArm quadRiderArm(int model, int side, float steer);

// The shared meshes of model 0..8, with or without its rider. Each variant is made on
// its first use (from any thread; a second caller waits for the first), the wheels and
// lamps once for both. A model number out of range gives model 0.
const QuadMeshes& quadMeshes(int model, bool withRider);

// Where wheel 0..3 (front left, front right, rear left, rear right) sits at rest on
// level ground, in the quad's frame.
glm::vec3 quadWheelRestPosition(const drive::QuadSpec& figures, int wheel);
// The middle of the headlight lenses, in the quad's frame: where its headlight shines
// from.
glm::vec3 quadHeadlightPoint(int model);

// Adds model `model` under `parent` and returns its root. Under a quad with a car
// controller the wheels follow the controller; elsewhere they stand at rest.
eng::GameObject& addQuadModel(eng::Scene& scene, eng::GameObject& parent, int model,
                              bool withRider);

// Poses the model's wheels every frame from the car controller on the model's parent:
// spin with the wheel's roll, the front pair steered, each at its suspension's length;
// the bars and the rider's arms turned as far as the front wheels.
class QuadWheels : public eng::Component {
  public:
    drive::QuadSpec figures = drive::kQuadSpecs[0];
    std::array<eng::GameObject*, 4> wheels{};  // the model's own wheel objects
    eng::MeshView* bars = nullptr;             // the model's QuadBars view
    const QuadMeshes* meshes = nullptr;        // where the bars' poses come from

    void LateUpdate() override;

  private:
    const drive::CarController* car_ = nullptr;
    bool looked_ = false;
};

}  // namespace content

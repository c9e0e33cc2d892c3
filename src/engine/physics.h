#pragma once
// Physics on Bullet: rigid bodies, colliders with a trigger flag and a layer, ray
// casts with a length and a layer mask, and contact events. Each scene has its own
// world, made when its first body or collider wakes and stepped at the fixed 0.02 s
// of game time (so the time scale slows it).
//
// Events: after each step the world compares the touching pairs with the previous
// step's. A new pair with a trigger sends OnTriggerEnter once per pair of trigger
// collider and entering body; a new pair of solid bodies sends OnCollisionEnter once.
// Each goes to the components of both objects, each given the object that carries the
// other collider; components on the trigger's object hear of it first.

#include <cstdint>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <memory>
#include <vector>

#include "engine/component.h"

namespace eng {

class GameObject;
class Scene;
class PhysicsWorld;

// Layers the game uses; a mask is a bit set of layers.
namespace layers {
constexpr int Default = 0;
constexpr int Ground = 8;     // drivable ground: what the stabiliser's ray looks for
constexpr int Vehicle = 9;    // quads
constexpr int Trigger = 10;   // checkpoints, finish, pickups
constexpr int Obstacle = 11;  // barrels, rocks, cones
constexpr uint32_t bit(int layer) {
    return 1u << layer;
}
constexpr uint32_t kAll = 0xFFFFFFFFu;
}  // namespace layers

enum class ForceMode { Force, Acceleration, Impulse, VelocityChange };

class RigidBody : public Component {
  public:
    enum Constraint : uint32_t {
        None = 0,
        FreezePositionX = 1u << 0,
        FreezePositionY = 1u << 1,
        FreezePositionZ = 1u << 2,
        FreezeRotationX = 1u << 3,
        FreezeRotationY = 1u << 4,
        FreezeRotationZ = 1u << 5,
        FreezeRotation = FreezeRotationX | FreezeRotationY | FreezeRotationZ,
    };

    RigidBody();
    ~RigidBody() override;

    // Set before the body wakes (scene building); mass 0 makes a static body.
    float mass = 1.0f;
    glm::vec3 centerOfMass{0.0f};  // local offset
    bool useGravity = true;
    bool isKinematic = false;  // moved by its transform, pushes others
    float angularDrag = 0.05f;
    float friction = 0.6f;
    float restitution = 0.0f;

    glm::vec3 velocity() const;
    void setVelocity(const glm::vec3& v);
    glm::vec3 angularVelocity() const;  // radians per second, world axes
    void setAngularVelocity(const glm::vec3& w);
    float drag() const { return drag_; }  // linear drag
    void setDrag(float d);
    uint32_t constraints() const { return constraints_; }
    void setConstraints(uint32_t c);
    // Forces accumulate until the next physics step and are cleared after it.
    void addForce(const glm::vec3& f, ForceMode mode = ForceMode::Force);
    void addTorque(const glm::vec3& t, ForceMode mode = ForceMode::Force);
    // Moves the body (and its object) at once, clearing nothing else.
    void teleport(const glm::vec3& position, const glm::quat& rotation);
    glm::vec3 worldCenterOfMass() const;
    glm::vec3 pointVelocity(const glm::vec3& worldPoint) const;

    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

    // For the physics layer and the vehicle package.
    struct Impl;
    Impl* impl() const { return impl_.get(); }

  private:
    friend class PhysicsWorld;
    std::unique_ptr<Impl> impl_;
    float drag_ = 0.0f;
    uint32_t constraints_ = None;
    glm::vec3 pendingVelocity_{0.0f};
    glm::vec3 pendingAngular_{0.0f};
};

// A collider on a body's object or below it is part of that body (one compound
// shape); one with no body above it is a static object, or a trigger volume. Trigger
// colliders inside a body are not supported (left out, with an error line). Size,
// centre and the object's scale are read when the collider wakes.
class Collider : public Component {
  public:
    Collider();
    ~Collider() override;
    bool isTrigger = false;
    glm::vec3 center{0.0f};  // local offset of the shape

    // The body this collider belongs to (on its object or an ancestor), or null
    // for a static collider.
    RigidBody* attachedBody() const;

    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

    struct Impl;
    Impl* impl() const { return impl_.get(); }

  protected:
    std::unique_ptr<Impl> impl_;
};

class BoxCollider : public Collider {
  public:
    glm::vec3 size{1.0f};
};

class SphereCollider : public Collider {
  public:
    float radius = 0.5f;
};

class CapsuleCollider : public Collider {
  public:
    float radius = 0.5f;
    float height = 2.0f;  // end to end, along local y
};

// Triangles in the object's local frame; for static ground and walls.
struct TriangleMesh {
    std::vector<glm::vec3> vertices;
    std::vector<uint32_t> indices;  // three per triangle
};

class MeshCollider : public Collider {
  public:
    std::shared_ptr<const TriangleMesh> mesh;
};

struct RaycastHit {
    glm::vec3 point{0.0f};
    glm::vec3 normal{0.0f, 1.0f, 0.0f};
    float distance = 0.0f;
    GameObject* object = nullptr;  // the object carrying the collider hit
    Collider* collider = nullptr;
};

// Casts a ray against colliders whose object's layer is in `layerMask`; trigger
// volumes are never hit, nor a collider the ray starts inside. A zero or non-finite
// direction, or a reach that is not positive, hits nothing.
bool raycast(Scene& scene, const glm::vec3& origin, const glm::vec3& direction, float maxDistance,
             uint32_t layerMask, RaycastHit* hit);

// Debug lines (drawn by the renderer in debug builds; kept for one frame).
void drawDebugLine(Scene& scene, const glm::vec3& from, const glm::vec3& to,
                   const glm::vec3& color);

}  // namespace eng

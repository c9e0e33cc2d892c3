#pragma once
// The Bullet side of the physics layer, for the engine and the vehicle package only
// (the game's components see engine/physics.h). Includes Bullet headers.

#include <btBulletDynamicsCommon.h>

#include <cstddef>
#include <cstdint>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "engine/physics.h"

namespace eng {

class Scene;

// Collision groups above Bullet's built-in ones: bit (16 + layer) for each layer.
constexpr int bulletGroupOfLayer(int layer) {
    return 1 << (16 + (layer & 15));
}

// What a Bullet collision object's user pointer holds (its user index says which).
enum class PhysicsOwner : int { None = 0, Body = 1, Collider = 2 };

inline btVector3 toBt(const glm::vec3& v) {
    return btVector3(v.x, v.y, v.z);
}
inline glm::vec3 toGlm(const btVector3& v) {
    return glm::vec3(v.x(), v.y(), v.z());
}
inline btQuaternion toBt(const glm::quat& q) {
    return btQuaternion(q.x, q.y, q.z, q.w);
}
inline glm::quat toGlm(const btQuaternion& q) {
    return glm::quat(q.w(), q.x(), q.y(), q.z());
}

// A body's Bullet side. `body` is made when the component wakes and stays the same
// object until OnDestroy; it is in the world (`inWorld`) while the component is active
// and enabled. Its origin is the centre of mass; gravity and drag are applied by
// PhysicsWorld::step (Bullet's own body gravity and damping stay zero). Dynamic bodies
// may sleep: a vehicle sets DISABLE_DEACTIVATION itself.
struct RigidBody::Impl {
    std::unique_ptr<btRigidBody> body;
    std::unique_ptr<btCompoundShape> shape;  // every collider of the body, as children
    std::unique_ptr<btMotionState> motion;   // unused (null): the body's transform is the truth
    glm::vec3 accumulatedForce{0.0f};        // world, in force units, until the next step
    glm::vec3 accumulatedTorque{0.0f};
    bool inWorld = false;

    glm::vec3 accumulatedAcceleration{0.0f};         // force in Acceleration mode, m/s²
    glm::vec3 accumulatedAngularAcceleration{0.0f};  // torque in Acceleration mode
    PhysicsWorld* world = nullptr;                   // set when the body is built (Awake)
    // Every collider that belongs to the body, switched on or not; and the ones in the
    // compound, where child i is colliders[i].
    std::vector<Collider*> members;
    std::vector<Collider*> colliders;
    // The object's world pose as the physics last wrote or read it: a different pose
    // before a step means the game moved the object, and the body is teleported there.
    glm::vec3 lastPosition{0.0f};
    glm::quat lastRotation{1.0f, 0.0f, 0.0f, 0.0f};
    float builtMass = 0.0f;  // mass and kind the Bullet body was set up with
    bool kinematic = false;
    bool dynamic = false;     // mass > 0 and not kinematic
    bool shapeDirty = false;  // a member collider was switched on or off
    bool moving = false;      // awake in the current step: its pose is written back
    std::size_t slot = 0;     // index in the world's body list while in the world
};

struct Collider::Impl {
    std::unique_ptr<btCollisionShape> shape;
    std::unique_ptr<btTriangleIndexVertexArray> meshData;
    // A collider without a body of its own is a static object (or a trigger volume).
    std::unique_ptr<btCollisionObject> staticObject;
    RigidBody* body = nullptr;  // the body it is part of, if any
    bool inWorld = false;

    PhysicsWorld* world = nullptr;
    std::shared_ptr<const TriangleMesh> meshKeep;  // the triangles Bullet points into
    bool shapeTried = false;                       // made (or refused, with an error) once
    bool warnedTrigger = false;
    std::size_t slot = 0;  // index in the world's static list while in the world
    // The object's world stamp when the collider was placed; a step that finds a
    // different one (the object, its parent or an ancestor moved) moves the
    // collision object.
    uint64_t placedStamp = 0;
};

// Bullet's box overlap test (TestAabbAgainstAabb2) with the three axes compared at
// once: a ray's patch holds a few triangles that pass and more that do not, in no
// order a branch could guess. Apart when, on an axis, one box starts above where the
// other ends; as in Bullet's test, a coordinate that is not a number never parts two
// boxes on its axis.
bool boxesOverlapFlat(const btVector3& lo1, const btVector3& hi1, const btVector3& lo2,
                      const btVector3& hi2);

// The static world around one place, gathered once for many short rays there (a
// quad's four wheel rays, every step): the static colliders whose bounds reach a box
// around the first ray and, of a triangle mesh, its triangles in that box. A ray that
// stays inside the box is answered as btCollisionWorld::rayTest would answer it (the
// same triangles in the same order through Bullet's own triangle test), without
// walking the broadphase and every mesh's tree again. Bodies are tested one by one
// as they are now. The patch is gathered again when a ray leaves it or the static
// world changes.
class StaticPatch {
  public:
    StaticPatch();

    // What world.world().rayTest(from, to, result) would report.
    void rayTest(PhysicsWorld& world, const btVector3& from, const btVector3& to,
                 btCollisionWorld::RayResultCallback& result);

    // The test of one body or non-mesh static collider, for a walk.
    struct Caster {
        virtual void cast(btCollisionObject& object) = 0;

      protected:
        ~Caster() = default;
    };
    // Walks the objects the ray may meet, bodies first, as Bullet's broadphase
    // would: stops once `result` has a hit at the start, skips what it does not need,
    // tests a static mesh's triangles itself and hands everything else to `caster`.
    // False (and nothing done) when the world holds objects the physics layer did not
    // make, which only Bullet's broadphase knows.
    bool walk(PhysicsWorld& world, const btVector3& from, const btVector3& to,
              btCollisionWorld::RayResultCallback& result, Caster& caster);
    // The ray lies inside the patch as it stands.
    bool covers(const PhysicsWorld& world, const btVector3& from, const btVector3& to) const;

    // How far around the ray that gathers a patch it reaches (metres).
    static constexpr float kReach = 3.0f;

  private:
    void gather(PhysicsWorld& world, const btVector3& lo, const btVector3& hi);

    struct Piece {
        btCollisionObject* object;
        int first;  // its triangles in triangles_, for a mesh
        int count;
        bool mesh;
        // World to mesh frame, for a mesh: a static object stays put while the patch
        // stands (moving one changes the world's static version).
        btTransform toLocal;
    };
    struct Triangle {
        btVector3 corner[3];  // in the mesh's own frame, scaled, as Bullet hands them out
        int subMesh;
        int index;
    };
    std::vector<Piece> pieces_;
    std::vector<Triangle> triangles_;
    // The triangles' bounds, a little wider than Bullet's own leaf bounds, one array
    // per side (lowest x, y, z, then highest), so four are tested at once; three
    // floats past the last triangle keep a test of the last four in bounds.
    std::vector<float> bounds_[6];
    btVector3 lo_{0.0f, 0.0f, 0.0f};
    btVector3 hi_{0.0f, 0.0f, 0.0f};
    const PhysicsWorld* world_ = nullptr;
    uint64_t version_ = 0;  // the world's static version it was gathered at; 0: none
};

class MeshTrees;

class PhysicsWorld {
  public:
    explicit PhysicsWorld(Scene& scene);
    ~PhysicsWorld();
    PhysicsWorld(const PhysicsWorld&) = delete;
    PhysicsWorld& operator=(const PhysicsWorld&) = delete;

    // The scene's world, made on first use (and hooked into its fixed step).
    static PhysicsWorld& of(Scene& scene);
    // Null when the scene has no physics yet.
    static PhysicsWorld* find(const Scene& scene);

    // Bullet's world, with every static mesh's tree built.
    btDiscreteDynamicsWorld& world() {
        finishMeshTrees();
        return *world_;
    }
    // A static mesh collider's tree is built on a worker thread while the scene goes
    // on loading; whatever asks the world anything first waits here for the trees
    // still building and builds the ones no thread has taken yet. A tree comes out
    // the same whichever thread builds it.
    void finishMeshTrees() {
        if (treesPending_) waitForMeshTrees();
    }
    Scene& scene() const { return scene_; }

    // One fixed step, run by the scene after every component's FixedUpdate: bodies
    // the game moved are teleported, forces, gravity and drag go into the velocities,
    // Bullet steps once (its actions run inside, after integration), the objects take
    // their bodies' poses, and contact events are dispatched.
    void step(float dt);

    // Things stepped with the world (the vehicle package's raycast vehicles). Adding
    // one twice keeps one.
    void addAction(btActionInterface* action);
    void removeAction(btActionInterface* action);

    // The object a Bullet collision object belongs to: a body's object, or a static
    // collider's object. Null for objects the physics layer did not make.
    static GameObject* objectOf(const btCollisionObject* o);
    // The collider behind a collision object; for a body, its compound child
    // `childIndex` (the first collider when the index is out of range).
    static Collider* colliderOf(const btCollisionObject* o, int childIndex);
    // The component behind a collision object, or null.
    static RigidBody* bodyOf(const btCollisionObject* o);

    // The closest non-trigger hit whose collider's object layer is in `layerMask`,
    // skipping `ignore` (a vehicle's own chassis). `direction` need not be unit length.
    bool raycast(const glm::vec3& origin, const glm::vec3& direction, float maxDistance,
                 uint32_t layerMask, RaycastHit* hit, const btCollisionObject* ignore = nullptr);

    struct DebugLine {
        glm::vec3 from, to, color;
    };
    // This frame's debug lines, for the renderer (older frames' are dropped when the
    // list is next touched, so it never grows in a run without a renderer).
    std::vector<DebugLine>& debugLines();
    void addDebugLine(const glm::vec3& from, const glm::vec3& to, const glm::vec3& color);

    // Contact points this close or closer count as touching (metres).
    static constexpr float kTouchMargin = 0.005f;

    // Used by RigidBody and Collider: making and releasing their Bullet objects, and
    // adding them to the world and taking them out.
    void buildBody(RigidBody& body);
    void releaseBody(RigidBody& body);
    void addBody(RigidBody& body);
    void removeBody(RigidBody& body);
    void buildStatic(Collider& collider);
    void releaseCollider(Collider& collider);
    void addStatic(Collider& collider);
    void removeStatic(Collider& collider);
    void markShapeDirty(RigidBody& body);
    void rebuildShape(RigidBody& body);  // the compound from the members switched on
    static void applyConstraints(RigidBody& body);

    // Changes whenever a static collider comes, goes or moves; never 0, and never the
    // same in two worlds.
    uint64_t staticsVersion() const { return staticsVersion_; }

  private:
    friend class StaticPatch;
    void waitForMeshTrees();
    void staticsChanged();
    // Rays reaching at most this far sideways go through a patch of the static world;
    // others walk the whole of it.
    static constexpr float kPatchedRay = 8.0f;
    static constexpr std::size_t kRayPatches = 12;
    StaticPatch& patchFor(const btVector3& from, const btVector3& to);

    struct Side {
        GameObject* colliderObject;
        GameObject* bodyObject;  // null for a static collider
        bool trigger;
        bool dynamic;
    };
    struct Contact {
        const void* a;
        const void* b;
        int childA;
        int childB;
    };
    struct Event {
        const void* keyA;  // the pair of collision objects
        const void* keyB;
        Side a, b;
    };
    void setUpKind(RigidBody& body);  // static, kinematic or dynamic, from its settings
    void updateMass(RigidBody& body);
    int groupOf(const RigidBody& body) const;
    void placeStatic(Collider& collider);
    static bool staticMoved(const Collider& collider);
    void syncBeforeStep(float dt);
    void syncAfterStep();
    void rebuildDirtyShapes();
    void collectEvents();
    void dispatchEvents();
    void send(GameObject& target, GameObject& other, bool trigger);
    Side sideOf(const btCollisionObject* o, int child) const;
    void forget(const btCollisionObject* o);
    void wakeBodiesNear(const btCollisionObject& o);

    Scene& scene_;
    std::unique_ptr<btOverlapFilterCallback> pairFilter_;  // outlives the broadphase
    std::unique_ptr<btDefaultCollisionConfiguration> config_;
    std::unique_ptr<btCollisionDispatcher> dispatcher_;
    std::unique_ptr<btBroadphaseInterface> broadphase_;
    std::unique_ptr<btSequentialImpulseConstraintSolver> solver_;
    std::unique_ptr<btDiscreteDynamicsWorld> world_;
    // Pairs of collision objects touching after the last step, sorted by address.
    std::vector<std::pair<const void*, const void*>> touching_;
    std::vector<std::pair<const void*, const void*>> touchingNow_;  // scratch
    std::vector<Contact> contacts_;                                 // scratch, manifold order
    std::vector<Event> events_;                                     // scratch
    std::vector<RigidBody*> bodies_;                                // bodies in the world
    std::vector<Collider*> statics_;                                // static colliders in the world
    bool anyShapeDirty_ = false;
    uint64_t staticsVersion_ = 0;
    // Short rays between steps (ground under a wheel, a quad's lean, dust) come from
    // the same few places frame after frame: the patches last gathered for them.
    std::vector<StaticPatch> rayPatches_;
    std::size_t nextRayPatch_ = 0;
    std::vector<DebugLine> debugLines_;
    uint64_t debugFrame_ = 0;
    std::unique_ptr<MeshTrees> meshTrees_;  // while static meshes' trees are building
    bool treesPending_ = false;             // a tree was handed to it since the last wait
};

}  // namespace eng

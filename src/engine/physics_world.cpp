// The scene's Bullet world: building bodies and static colliders, the fixed step
// (transforms in, forces and drag, the step, transforms out), contact events from one
// scan of the manifolds, and ray casts.

#include "engine/physics_world.h"

#include <BulletCollision/CollisionDispatch/btCollisionWorld.h>
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>
#include <LinearMath/btAabbUtil2.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "engine/engine.h"
#include "engine/log.h"
#include "engine/math.h"
#include "engine/object.h"
#include "engine/scene.h"

namespace eng {

// Builds static meshes' trees on one worker thread, in the order they were handed
// over; finish() builds the rest on the calling thread alongside it and returns once
// every tree is built, as does the destructor, which also ends the worker. Nothing
// else may touch a shape's tree until then.
class MeshTrees {
  public:
    MeshTrees() = default;
    // The worker's lambda holds `this`, so the object has to stay at one address while the thread
    // runs. Deleting the copies also leaves the class without moves.
    MeshTrees(const MeshTrees&) = delete;
    MeshTrees& operator=(const MeshTrees&) = delete;
    ~MeshTrees() {
        // The queue is emptied before the stop flag goes up, because run() returns on `stop_`
        // without looking at what is still queued.
        finish();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Set under the mutex, so the worker cannot test its wait condition, miss the change
            // and then sleep through the notify.
            stop_ = true;
        }
        wake_.notify_all();
        if (worker_.joinable()) worker_.join();
    }

    // The queue holds a plain pointer: the shape, and the triangles it reads, must stay alive
    // until finish() has returned.
    void add(btBvhTriangleMeshShape* shape) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            queue_.push_back(shape);
        }
        // The thread starts with the first mesh, so a scene without meshes never has one.
        // `worker_` is read outside the lock, so add() expects one calling thread at a time.
        if (!worker_.joinable()) worker_ = std::thread([this] { run(); });
        wake_.notify_one();
    }

    // The caller takes shapes off the same queue as the worker. With three queued and the worker
    // busy on the first, the caller builds the next itself, and whoever is free first takes the
    // last.
    void finish() {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!queue_.empty()) buildNext(lock);
        // An empty queue is not enough: the worker may have popped a shape and still be building
        // it. `building_` counts those in hand.
        done_.wait(lock, [this] { return building_ == 0; });
    }

  private:
    void run() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            // The condition is tested before sleeping as well as after waking, so a shape queued
            // before the worker got here is not missed.
            wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
            if (stop_) return;
            buildNext(lock);
        }
    }
    // Takes the next shape off the queue and builds its tree outside the lock.
    void buildNext(std::unique_lock<std::mutex>& lock) {
        // Needs the lock held and the queue not empty, and returns with the lock held again.
        // `building_` goes up before the unlock, so finish() cannot see an empty queue and a zero
        // count while this tree is still being built.
        btBvhTriangleMeshShape* shape = queue_.front();
        queue_.pop_front();
        ++building_;
        lock.unlock();
        // The slow part runs unlocked, which lets the other thread take the next shape and add()
        // queue more in the meantime.
        shape->buildOptimizedBvh();
        lock.lock();
        --building_;
        if (building_ == 0) done_.notify_all();
    }

    // Guards `queue_`, `building_` and `stop_`.
    std::mutex mutex_;
    std::condition_variable wake_;  // work for the worker, or stop
    std::condition_variable done_;  // a tree was finished
    std::deque<btBvhTriangleMeshShape*> queue_;
    int building_ = 0;
    bool stop_ = false;
    std::thread worker_;
};

void PhysicsWorld::waitForMeshTrees() {
    treesPending_ = false;
    meshTrees_.reset();  // every tree built, and the worker gone until the next mesh comes
}

namespace {

constexpr float kMaxRayLength = 1.0e5f;  // a "endless" ray still needs an end for Bullet
// 65536 lines a frame; addDebugLine() drops what comes after that.
constexpr std::size_t kMaxDebugLines = 1u << 16;

// Two things that never move never touch: static ground, walls and trigger volumes
// make no pairs with one another, however many of them overlap.
struct PairFilter : btOverlapFilterCallback {
    // updateMass() gives a kinematic body a mass of 0, and Bullet then flags it static as well.
    // The second test keeps such a body out of the fixed ones, so it still makes pairs with static
    // trigger volumes.
    static bool fixed(const btBroadphaseProxy* p) {
        const auto* o = static_cast<const btCollisionObject*>(p->m_clientObject);
        return o && o->isStaticObject() && !o->isKinematicObject();
    }
    // Installing a filter callback replaces Bullet's own group and mask test, so that test is
    // repeated here: each side's group must be in the other side's mask.
    bool needBroadphaseCollision(btBroadphaseProxy* a, btBroadphaseProxy* b) const override {
        if ((a->m_collisionFilterGroup & b->m_collisionFilterMask) == 0 ||
            (b->m_collisionFilterGroup & a->m_collisionFilterMask) == 0)
            return false;
        return !(fixed(a) && fixed(b));
    }
};

// buildBody() and buildStatic() set the user index and the user pointer together. The kind must be
// read first, as it tells which component type the pointer may be cast to.
PhysicsOwner ownerKind(const btCollisionObject* o) {
    return static_cast<PhysicsOwner>(o->getUserIndex());
}

// The length of each basis column is the scale along that axis. Lengths carry no sign, so a
// mirrored object gives the same scale as a plain one: a column of (0, 0, -2) gives 2.
glm::vec3 worldScale(const GameObject& o) {
    const glm::mat4 m = o.localToWorld();
    return {glm::length(glm::vec3(m[0])), glm::length(glm::vec3(m[1])),
            glm::length(glm::vec3(m[2]))};
}

// Bullet's body origin is the centre of mass: the object's pose shifted by it.
btTransform bodyPose(const glm::vec3& position, const glm::quat& rotation,
                     const glm::vec3& centerOfMass) {
    // For an unrotated object at (10, 0, 0) with its centre of mass at (0, -0.5, 0), the body's
    // origin is (10, -0.5, 0). syncAfterStep() takes the same shift off again.
    return btTransform(toBt(rotation), toBt(position + rotation * centerOfMass));
}

bool inMask(uint32_t mask, int layer) {
    // The range is tested before the shift, since shifting a 32-bit value by a negative count or
    // by 32 and more is undefined. With mask 0x300, layer 8 gives 3 & 1 = 1 and layer 10 gives 0.
    return layer >= 0 && layer < 32 && ((mask >> layer) & 1u) != 0;
}

// buildStatic() sets this flag from isTrigger when it makes the object, so it tells what the
// collider was at that time.
bool isTriggerObject(const btCollisionObject* o) {
    return (o->getCollisionFlags() & btCollisionObject::CF_NO_CONTACT_RESPONSE) != 0;
}

// A mesh's bounds as Bullet's triangle mesh shape works them out for itself (the
// corner furthest along each axis, both ways, the first of equals in triangle order),
// in one pass instead of its six through a callback per triangle.
void meshBounds(const TriangleMesh& mesh, btVector3& lo, btVector3& hi) {
    // For axis k, slot 2k holds the largest coordinate and slot 2k+1 the largest negated one,
    // which is the smallest. With x running from -1 to 3, best[0] ends at 3 and best[1] at 1, so
    // hi.x is 3 and lo.x is -1.
    btScalar best[6];
    btVector3 at[6];
    for (btScalar& b : best) b = -btScalar(BT_LARGE_FLOAT);
    for (btVector3& v : at) v.setValue(0.0f, 0.0f, 0.0f);
    // Walking the indices rather than the vertices leaves out points that no triangle uses. The
    // indices are read unchecked here; makeShape() has verified their range by then.
    for (uint32_t i : mesh.indices) {
        const glm::vec3& g = mesh.vertices[i];
        const btVector3 v(g.x, g.y, g.z);
        for (int k = 0; k < 3; ++k) {
            if (v[k] > best[2 * k]) {
                best[2 * k] = v[k];
                at[2 * k] = v;
            }
            if (-v[k] > best[2 * k + 1]) {
                best[2 * k + 1] = -v[k];
                at[2 * k + 1] = v;
            }
        }
    }
    for (int k = 0; k < 3; ++k) {
        hi[k] = at[2 * k][k] + 0.0f;  // Bullet adds the shape's margin, 0 as yet
        lo[k] = at[2 * k + 1][k] - 0.0f;
    }
}

// Makes the collider's Bullet shape from its settings and its object's world scale.
// Leaves the shape empty, with an error line, when it cannot be made. A triangle
// mesh's tree is left to `later` when one is given.
void makeShape(Collider& c, bool forDynamicBody, MeshTrees* later = nullptr) {
    Collider::Impl& im = *c.impl();
    if (im.shape && im.world) im.world->finishMeshTrees();  // its old tree may be building
    // Set before any early return, so a collider whose shape cannot be made logs its error once
    // and is not tried again at each rebuild. Clearing the flag, as setUpKind() does for meshes,
    // asks for a new attempt.
    im.shapeTried = true;
    // The mesh shape points at the vertex array, and that points into the TriangleMesh, so they
    // are let go in this order, user before used.
    im.shape.reset();
    im.meshData.reset();
    im.meshKeep.reset();
    const glm::vec3 s = glm::abs(worldScale(c.gameObject()));
    const float largest = std::max(s.x, std::max(s.y, s.z));
    if (const auto* box = dynamic_cast<const BoxCollider*>(&c)) {
        // Bullet takes half extents, and none goes below 5 mm. A size of (2, 0, 4) at scale 1
        // becomes (1, 0.005, 2), so a flat box still has some thickness.
        const glm::vec3 half = glm::max(glm::abs(box->size) * s * 0.5f, glm::vec3(0.005f));
        // With a smallest half extent of 0.1 the margin below is min(0.04, 0.02) = 0.02; from 0.2
        // upwards it stays at 0.04.
        auto shape = std::make_unique<btBoxShape>(toBt(half));
        // The margin sits inside the box; keep it smaller than a thin box.
        shape->setMargin(std::min(0.04f, 0.2f * std::min(half.x, std::min(half.y, half.z))));
        im.shape = std::move(shape);
    } else if (const auto* sphere = dynamic_cast<const SphereCollider*>(&c)) {
        // A sphere has a single radius, so an uneven scale uses its largest axis: radius 0.5 under
        // a scale of (1, 2, 1) gives 1.
        im.shape =
            std::make_unique<btSphereShape>(std::max(std::abs(sphere->radius) * largest, 0.001f));
    } else if (const auto* capsule = dynamic_cast<const CapsuleCollider*>(&c)) {
        // The radius follows the larger of the two scales across the axis, the height follows the
        // scale along y.
        const float r = std::max(std::abs(capsule->radius) * std::max(s.x, s.z), 0.001f);
        const float h = std::abs(capsule->height) * s.y;
        // Bullet measures a capsule between the centres of its two caps, so both radii come off
        // the end-to-end height: 2 m with a radius of 0.5 passes 1. A height below two radii
        // passes 0, which leaves a ball.
        im.shape = std::make_unique<btCapsuleShape>(r, std::max(h - 2.0f * r, 0.0f));
    } else if (const auto* meshCol = dynamic_cast<const MeshCollider*>(&c)) {
        const std::string where = "MeshCollider on \"" + c.gameObject().path() + "\"";
        // Kinematic bodies and bodies of mass 0 come here with false and do get their meshes.
        if (forDynamicBody) {
            c.log().error(where +
                          " is part of a moving rigid body; meshes are for static ground and "
                          "walls, so it is left out.");
            return;
        }
        const std::shared_ptr<const TriangleMesh> mesh = meshCol->mesh;
        if (!mesh || mesh->vertices.empty() || mesh->indices.size() < 3 ||
            mesh->indices.size() % 3 != 0) {
            c.log().error(where + " has no triangles.");
            return;
        }
        // The whole list is checked before anything uses it: meshBounds() and Bullet both look
        // vertices up by these indices without a test of their own.
        for (uint32_t i : mesh->indices) {
            if (i >= mesh->vertices.size()) {
                c.log().error(where + " has a triangle index out of range.");
                return;
            }
        }
        // Bullet keeps these pointers and copies nothing, so the vectors must neither change nor
        // go away while the shape exists; `meshKeep` holds them for that long. Both strides are 12
        // bytes: three 32-bit indices, three floats.
        btIndexedMesh part;
        part.m_numTriangles = static_cast<int>(mesh->indices.size() / 3);
        part.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(mesh->indices.data());
        part.m_triangleIndexStride = static_cast<int>(3 * sizeof(uint32_t));
        part.m_numVertices = static_cast<int>(mesh->vertices.size());
        part.m_vertexBase = reinterpret_cast<const unsigned char*>(mesh->vertices.data());
        part.m_vertexStride = static_cast<int>(sizeof(glm::vec3));
        part.m_indexType = PHY_INTEGER;
        part.m_vertexType = PHY_FLOAT;
        im.meshData = std::make_unique<btTriangleIndexVertexArray>();
        im.meshData->addIndexedMesh(part, PHY_INTEGER);
        btVector3 lo, hi;
        meshBounds(*mesh, lo, hi);
        // Has to come before the shape is made: its constructor takes premade bounds when there
        // are some and otherwise scans the triangles itself.
        im.meshData->setPremadeAabb(lo, hi);
        // A scaled mesh is built here and now: Bullet rescales it through its tree.
        if (s != glm::vec3(1.0f)) later = nullptr;
        // The last argument tells Bullet whether to build the tree in the constructor; it is false
        // just when a builder will do it.
        auto shape =
            std::make_unique<btBvhTriangleMeshShape>(im.meshData.get(), true, later == nullptr);
        if (s != glm::vec3(1.0f)) shape->setLocalScaling(toBt(s));
        // The worker may start on the shape at once. Moving the unique_ptr afterwards does not
        // move the shape itself, and the local `mesh` keeps the triangles alive until `meshKeep`
        // shares them.
        if (later) later->add(shape.get());
        im.shape = std::move(shape);
        im.meshKeep = mesh;
    } else {
        c.log().error("Collider on \"" + c.gameObject().path() + "\" has no shape Bullet knows.");
    }
}

// Collects an object's own colliders before those of its children. Disabled and trigger colliders
// are listed too; rebuildShape() decides which of them enter the compound.
void gatherMembers(GameObject& o, std::vector<Collider*>& out) {
    for (const auto& comp : o.components())
        if (auto* c = dynamic_cast<Collider*>(comp.get())) out.push_back(c);
    for (GameObject* child : o.children())
        if (!child->get<RigidBody>()) gatherMembers(*child, out);  // a body of its own
}

// Removes in constant time by moving the last entry into the freed slot and correcting the slot
// that entry remembers: taking slot 0 out of [A, B, C] leaves [C, B] with C's slot at 0. The
// list's order is not kept. `slotField` names the member that holds the index, so bodies and
// statics share the code.
template <class T>
void swapRemove(std::vector<T*>& list, std::size_t slot, std::size_t T::Impl::*slotField) {
    T* last = list.back();
    list[slot] = last;
    (last->impl()->*slotField) = slot;
    list.pop_back();
}

// A closest-hit ray that skips trigger volumes, an ignored object, and colliders
// whose object's layer is not in the mask (checked per compound child).
struct LayerRay : btCollisionWorld::ClosestRayResultCallback {
    LayerRay(const btVector3& from, const btVector3& to, uint32_t layerMask,
             const btCollisionObject* ignoreObject)
        : ClosestRayResultCallback(from, to), mask(layerMask), ignore(ignoreObject) {}
    uint32_t mask;
    const btCollisionObject* ignore;
    Collider* hitCollider = nullptr;

    // Decides per object and does not consult Bullet's filter groups, so the layer mask is matched
    // bit for bit. A standalone collider is settled here, while a body must pass because its
    // children may lie on different layers.
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        const auto* o = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        if (!o || o == ignore || isTriggerObject(o)) return false;
        switch (ownerKind(o)) {
            case PhysicsOwner::Collider: {
                const auto* c = static_cast<const Collider*>(o->getUserPointer());
                return inMask(mask, c->gameObject().layer);
            }
            case PhysicsOwner::Body:
                return true;  // checked per child in addSingleResult
            case PhysicsOwner::None:
                break;
        }
        return false;
    }

    btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorld) override {
        const btCollisionObject* o = r.m_collisionObject;
        Collider* c = nullptr;
        if (ownerKind(o) == PhysicsOwner::Body) {
            int child = -1;
            const auto* info = r.m_localShapeInfo;
            // A shape part of -1 marks the index as a compound child. For a hit on a triangle mesh
            // the part is the sub-mesh and the index is a triangle, which must not be used to look
            // up a collider.
            if (info && info->m_shapePart == -1) child = info->m_triangleIndex;
            c = PhysicsWorld::colliderOf(o, child);
            if (info && info->m_shapePart != -1) {
                // A hit on a triangle mesh inside a compound: the mesh child.
                if (RigidBody* rb = PhysicsWorld::bodyOf(o))
                    for (Collider* m : rb->impl()->colliders)
                        if (dynamic_cast<MeshCollider*>(m)) {
                            c = m;
                            break;
                        }
            }
            // Returning the fraction unchanged turns the hit down without shortening the ray, so
            // something behind this child can still be found.
            if (!c || !inMask(mask, c->gameObject().layer)) return m_closestHitFraction;
        } else {
            c = PhysicsWorld::colliderOf(o, -1);
        }
        // The base class stores the point, the normal and the new closest fraction. It expects a
        // hit no further than the closest so far, which callers have to see to.
        const btScalar f = ClosestRayResultCallback::addSingleResult(r, normalInWorld);
        hitCollider = c;
        return f;
    }
};

// Exact ray casts against boxes, spheres and capsules. Bullet casts rays at convex
// shapes iteratively: millimetres to centimetres off, and its GJK cast misses outright
// on big boxes. A ray that starts inside a shape does not hit it. `a` is the start
// in the shape's frame, `u` the unit direction, `length` the reach; on a hit, `t` is
// the distance and `n` the outward normal in the shape's frame.
bool raySphere(const btVector3& a, const btVector3& u, const btVector3& c, float r, float& t) {
    // Solves t² + 2bt + cc = 0, which holds for a unit `u`, and takes the nearer root. From (0, 0,
    // -5) along +z at a unit sphere in the origin: b = -5, cc = 24, disc = 1, so t = 4. The reach
    // is not tested here; callers compare `t` themselves.
    const btVector3 m = a - c;
    const float b = m.dot(u);
    const float cc = m.length2() - r * r;
    if (cc <= 0.0f) return false;  // starts inside
    if (b > 0.0f) return false;    // points away
    const float disc = b * b - cc;
    if (disc < 0.0f) return false;
    t = -b - std::sqrt(disc);
    return t >= 0.0f;
}

// Clips the ray against the three pairs of faces in turn; what is left, from tmin to tmax, lies
// inside them all. With half extents of 1, a start at (-5, 0, 0) and direction +x, the x faces
// give 4 and 6, so t = 4 and the normal is (-1, 0, 0).
bool rayBox(const btVector3& a, const btVector3& u, const btVector3& half, float length, float& t,
            btVector3& n) {
    float tmin = 0.0f;
    float tmax = length;
    int axis = -1;
    for (int k = 0; k < 3; ++k) {
        // A ray parallel to these faces never crosses them, and the division below would blow up.
        // It misses when it runs outside the pair; otherwise this axis sets no limit.
        if (std::abs(u[k]) < 1e-12f) {
            if (a[k] < -half[k] || a[k] > half[k]) return false;
            continue;
        }
        const float inv = 1.0f / u[k];
        float t1 = (-half[k] - a[k]) * inv;
        float t2 = (half[k] - a[k]) * inv;
        if (t1 > t2) std::swap(t1, t2);
        // The axis changes only when a face is entered ahead of the start. If no pair is, `axis`
        // stays at -1 and the start counts as inside.
        if (t1 > tmin) {
            tmin = t1;
            axis = k;
        }
        // tmax begins at the reach, so a box that lies wholly beyond it fails the next test.
        tmax = std::min(tmax, t2);
        if (tmin > tmax) return false;
    }
    if (axis < 0) return false;  // starts inside
    t = tmin;
    n = btVector3(0.0f, 0.0f, 0.0f);
    // The face that was entered looks back against the ray.
    n[axis] = u[axis] > 0.0f ? -1.0f : 1.0f;
    return true;
}

// A capsule along y: a segment from -h to h, radius r.
bool rayCapsule(const btVector3& a, const btVector3& u, float r, float h, float length, float& t,
                btVector3& n) {
    // The nearest point of the segment to the start is found by clamping y; a start within r of it
    // is inside or on the surface.
    const float ay = std::clamp(a.y(), -h, h);
    if ((a - btVector3(0.0f, ay, 0.0f)).length2() <= r * r) return false;  // starts inside
    bool hit = false;
    float best = length;
    // The side is an endless cylinder seen from above: qa·t² + 2·qb·t + qc = 0 in x and z alone. A
    // ray almost along y has qa near 0 and cannot meet the side, so the caps alone decide.
    const float qa = u.x() * u.x() + u.z() * u.z();
    if (qa > 1e-12f) {
        const float qb = a.x() * u.x() + a.z() * u.z();
        const float qc = a.x() * a.x() + a.z() * a.z() - r * r;
        const float disc = qb * qb - qa * qc;
        if (disc >= 0.0f) {
            const float tc = (-qb - std::sqrt(disc)) / qa;
            const float y = a.y() + tc * u.y();
            // The crossing counts only on the straight part. Higher or lower it lies on the
            // endless cylinder but not on the capsule, and the caps get their turn.
            if (tc >= 0.0f && tc <= best && y >= -h && y <= h) {
                best = tc;
                const btVector3 p = a + u * tc;
                // Here p is at distance r from the axis, so dividing by r gives a unit normal.
                n = btVector3(p.x(), 0.0f, p.z()) / r;
                hit = true;
            }
        }
    }
    // Straight down from (0, 3, 0) with r = h = 0.5, the upper cap gives t = 2 with p.y = 1, a
    // hit. The lower one gives 3, which is further than the best, and is skipped.
    for (float end : {h, -h}) {
        float ts = 0.0f;
        const btVector3 c(0.0f, end, 0.0f);
        if (!raySphere(a, u, c, r, ts) || ts > best) continue;
        const btVector3 p = a + u * ts;
        // The half of a cap's sphere that faces the segment is buried in the capsule. With h at 0
        // neither test applies, and both ends are the same full sphere.
        if ((end > 0.0f && p.y() < h) || (end < 0.0f && p.y() > -h)) continue;  // inner half
        best = ts;
        n = (p - c) / r;
        hit = true;
    }
    t = best;
    return hit;
}

// True when the shape is one cast exactly here; then `hit` says whether the ray met it.
bool castPrimitive(const btCollisionShape& shape, const btTransform& at, const btVector3& from,
                   const btVector3& dir, float length, float& fraction, btVector3& normal,
                   bool& hit) {
    const int type = shape.getShapeType();
    if (type != BOX_SHAPE_PROXYTYPE && type != SPHERE_SHAPE_PROXYTYPE &&
        type != CAPSULE_SHAPE_PROXYTYPE)
        return false;
    if (type == CAPSULE_SHAPE_PROXYTYPE &&
        static_cast<const btCapsuleShape&>(shape).getUpAxis() != 1)
        return false;  // ours stand along y; others go to Bullet
    // The pose turns and shifts but does not scale, so `u` stays a unit vector and a distance
    // found in the shape's frame is the same in the world.
    const btTransform inv = at.inverse();
    const btVector3 a = inv(from);
    const btVector3 u = inv.getBasis() * dir;
    float t = 0.0f;
    btVector3 n(0.0f, 1.0f, 0.0f);
    if (type == BOX_SHAPE_PROXYTYPE) {
        const auto& box = static_cast<const btBoxShape&>(shape);
        // The half extents with margin are the box's full outer size; Bullet stores them with the
        // margin taken off.
        hit = rayBox(a, u, box.getHalfExtentsWithMargin(), length, t, n);
    } else if (type == SPHERE_SHAPE_PROXYTYPE) {
        const float r = static_cast<const btSphereShape&>(shape).getRadius();
        hit = raySphere(a, u, btVector3(0.0f, 0.0f, 0.0f), r, t) && t <= length;
        if (hit) n = (a + u * t) / r;
    } else {
        const auto& capsule = static_cast<const btCapsuleShape&>(shape);
        hit = rayCapsule(a, u, capsule.getRadius(), capsule.getHalfHeight(), length, t, n);
    }
    if (hit) {
        // Bullet's results are fractions of the whole ray, not distances: a hit at 5 on a ray of
        // 20 gives 0.25.
        fraction = t / length;
        normal = at.getBasis() * n;
    }
    return true;
}

// Passes a compound child's index on to the ray result, as Bullet does for its own
// compound casts.
struct ChildRay : btCollisionWorld::RayResultCallback {
    ChildRay(btCollisionWorld::RayResultCallback& user, int childIndex)
        : target(user), child(childIndex) {
        // Starting from the closest hit so far lets Bullet drop triangles that lie further away.
        m_closestHitFraction = user.m_closestHitFraction;
        m_flags = user.m_flags;
    }
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        return target.needsCollision(proxy);
    }
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorld) override {
        btCollisionWorld::LocalShapeInfo info{-1, child};
        // A mesh child arrives with its own triangle info, which is kept; LayerRay tells the two
        // apart by the shape part. `info` lives only for this call, so the target must read it
        // before returning.
        if (!r.m_localShapeInfo) r.m_localShapeInfo = &info;
        const btScalar f = target.addSingleResult(r, normalInWorld);
        // Copied back even when the target turned the hit down, in which case it is unchanged and
        // the search goes on to the same reach.
        m_closestHitFraction = target.m_closestHitFraction;
        return f;
    }
    btCollisionWorld::RayResultCallback& target;
    int child;
};

// Walks the broadphase along the ray and casts at each candidate: primitives exactly,
// triangle meshes through Bullet (whose triangle casts are exact).
struct RayWalk : btBroadphaseRayCallback {
    RayWalk(const btVector3& rayFrom, const btVector3& rayTo, LayerRay& result)
        : from(rayFrom), to(rayTo), ray(result) {
        dir = (to - from);
        length = dir.length();
        dir /= length;
        for (int k = 0; k < 3; ++k) {
            // A zero component takes a huge number in place of dividing by zero, the convention
            // Bullet's own ray uses for its box tests.
            m_rayDirectionInverse[k] = dir[k] == 0.0f ? BT_LARGE_FLOAT : 1.0f / dir[k];
            m_signs[k] = m_rayDirectionInverse[k] < 0.0f;
        }
        // `dir` has unit length, so the broadphase measures along the ray in metres and the limit
        // is the full length, not 1.
        m_lambda_max = length;
        fromT.setIdentity();
        fromT.setOrigin(from);
        toT.setIdentity();
        toT.setOrigin(to);
    }

    bool process(const btBroadphaseProxy* proxy) override {
        // A hit at fraction 0 is at the start itself and nothing can come nearer.
        if (ray.m_closestHitFraction == 0.0f) return false;
        auto* o = static_cast<btCollisionObject*>(proxy->m_clientObject);
        if (!o || !ray.needsCollision(o->getBroadphaseHandle())) return true;
        const btCollisionShape* shape = o->getCollisionShape();
        if (shape->isCompound()) {
            const auto* cs = static_cast<const btCompoundShape*>(shape);
            // The child's index goes along with each cast, as it is the link back to the Collider
            // that owns the shape.
            for (int i = 0; i < cs->getNumChildShapes(); ++i)
                cast(*o, *cs->getChildShape(i), o->getWorldTransform() * cs->getChildTransform(i),
                     i);
        } else {
            cast(*o, *shape, o->getWorldTransform(), -1);
        }
        return true;
    }

    void cast(btCollisionObject& o, const btCollisionShape& shape, const btTransform& at,
              int child) {
        float fraction = 1.0f;
        btVector3 normal(0.0f, 1.0f, 0.0f);
        bool hit = false;
        if (castPrimitive(shape, at, from, dir, length, fraction, normal, hit)) {
            // Only a nearer hit is handed on; the closest-hit callback does not compare for
            // itself.
            if (!hit || fraction >= ray.m_closestHitFraction) return;
            btCollisionWorld::LocalShapeInfo info{-1, child};
            btCollisionWorld::LocalRayResult r(&o, child >= 0 ? &info : nullptr, normal, fraction);
            ray.addSingleResult(r, true);
            return;
        }
        // A mesh inside a compound goes through ChildRay. A standalone collider needs no child
        // index, so its hits go straight to the ray.
        if (child >= 0) {
            ChildRay adder(ray, child);
            btCollisionWorld::rayTestSingle(fromT, toT, &o, &shape, at, adder);
        } else {
            btCollisionWorld::rayTestSingle(fromT, toT, &o, &shape, at, ray);
        }
    }

    btVector3 from, to, dir;
    float length = 0.0f;
    btTransform fromT, toT;
    LayerRay& ray;
};

}  // namespace

// ---------------------------------------------------------------------------------
// The world

PhysicsWorld::PhysicsWorld(Scene& scene) : scene_(scene) {
    staticsChanged();
    pairFilter_ = std::make_unique<PairFilter>();
    // Bullet's default pools hold 4,096 contact manifolds and as many collision
    // algorithms, written through once when made (over 4 MB resident); a race has a few
    // dozen touching pairs at most, and past the pool Bullet allocates one by one.
    btDefaultCollisionConstructionInfo pools;
    pools.m_defaultMaxPersistentManifoldPoolSize = 512;
    pools.m_defaultMaxCollisionAlgorithmPoolSize = 512;
    config_ = std::make_unique<btDefaultCollisionConfiguration>(pools);
    dispatcher_ = std::make_unique<btCollisionDispatcher>(config_.get());
    broadphase_ = std::make_unique<btDbvtBroadphase>();
    solver_ = std::make_unique<btSequentialImpulseConstraintSolver>();
    world_ = std::make_unique<btDiscreteDynamicsWorld>(dispatcher_.get(), broadphase_.get(),
                                                       solver_.get(), config_.get());
    world_->setGravity(btVector3(0.0f, -9.81f, 0.0f));
    // Only awake objects need their bounds refreshed each step; whatever is moved by
    // hand is refreshed where it is moved.
    world_->setForceUpdateAllAabbs(false);
    world_->getPairCache()->setOverlapFilterCallback(pairFilter_.get());
    // Room for a race's worth of contacts, so a pile-up mid-race allocates nothing.
    constexpr std::size_t kContacts = 256;
    touching_.reserve(kContacts);
    touchingNow_.reserve(kContacts);
    contacts_.reserve(kContacts);
    events_.reserve(kContacts);
}

PhysicsWorld::~PhysicsWorld() {
    // Comes first, since the worker may still be reading shapes that belong to colliders.
    meshTrees_.reset();  // every tree finished, the worker gone
    treesPending_ = false;
    // Normally everything left in OnDisable; anything still here leaves now, so no
    // component is left pointing into a world that is gone.
    for (RigidBody* rb : bodies_) {
        world_->removeRigidBody(rb->impl()->body.get());
        rb->impl()->inWorld = false;
        rb->impl()->world = nullptr;
    }
    for (Collider* c : statics_) {
        world_->removeCollisionObject(c->impl()->staticObject.get());
        c->impl()->inWorld = false;
        c->impl()->world = nullptr;
    }
    bodies_.clear();
    statics_.clear();
}

// Makes the world on first use and hands it to the scene, which owns it from then on. The step
// callback keeps a plain pointer, so it may run only while the scene still has its world. find()
// looks without making one.
PhysicsWorld& PhysicsWorld::of(Scene& scene) {
    if (PhysicsWorld* w = scene.physicsWorld()) return *w;
    auto* w = new PhysicsWorld(scene);
    scene.setPhysicsWorld(std::unique_ptr<PhysicsWorld, void (*)(PhysicsWorld*)>(
        w, [](PhysicsWorld* p) { delete p; }));
    scene.physicsStep = [w](float dt) { w->step(dt); };
    return *w;
}

PhysicsWorld* PhysicsWorld::find(const Scene& scene) {
    return scene.physicsWorld();
}

void PhysicsWorld::addAction(btActionInterface* action) {
    if (!action) return;
    // Bullet would step an action added twice twice.
    world_->removeAction(action);
    world_->addAction(action);
}

void PhysicsWorld::removeAction(btActionInterface* action) {
    if (action) world_->removeAction(action);
}

// For a body this is the object with the RigidBody, even when the shape that was hit sits on a
// child; colliderOf() leads to the child.
GameObject* PhysicsWorld::objectOf(const btCollisionObject* o) {
    if (!o) return nullptr;
    switch (ownerKind(o)) {
        case PhysicsOwner::Body:
            return &static_cast<RigidBody*>(o->getUserPointer())->gameObject();
        case PhysicsOwner::Collider:
            return &static_cast<Collider*>(o->getUserPointer())->gameObject();
        case PhysicsOwner::None:
            break;
    }
    return nullptr;
}

Collider* PhysicsWorld::colliderOf(const btCollisionObject* o, int childIndex) {
    if (!o) return nullptr;
    switch (ownerKind(o)) {
        case PhysicsOwner::Body: {
            // The list runs parallel to the compound's children, so a child index is an index into
            // it. An index of -1 or one out of range falls back to the first collider, and a body
            // without shapes gives null.
            const auto& list = static_cast<RigidBody*>(o->getUserPointer())->impl()->colliders;
            if (list.empty()) return nullptr;
            if (childIndex >= 0 && static_cast<std::size_t>(childIndex) < list.size())
                return list[static_cast<std::size_t>(childIndex)];
            return list.front();
        }
        case PhysicsOwner::Collider:
            return static_cast<Collider*>(o->getUserPointer());
        case PhysicsOwner::None:
            break;
    }
    return nullptr;
}

RigidBody* PhysicsWorld::bodyOf(const btCollisionObject* o) {
    if (!o || ownerKind(o) != PhysicsOwner::Body) return nullptr;
    return static_cast<RigidBody*>(o->getUserPointer());
}

std::vector<PhysicsWorld::DebugLine>& PhysicsWorld::debugLines() {
    // Lines are cleared on the first access in a new frame, whether that is a reader or
    // addDebugLine(). Lines must therefore be read in the frame that added them.
    const uint64_t frame = scene_.engine().time().frameCount();
    if (frame != debugFrame_) {
        debugLines_.clear();
        debugFrame_ = frame;
    }
    return debugLines_;
}

void PhysicsWorld::addDebugLine(const glm::vec3& from, const glm::vec3& to,
                                const glm::vec3& color) {
    std::vector<DebugLine>& lines = debugLines();
    if (lines.size() < kMaxDebugLines) lines.push_back({from, to, color});
}

// ---------------------------------------------------------------------------------
// Bodies

void PhysicsWorld::buildBody(RigidBody& rb) {
    RigidBody::Impl& im = *rb.impl_;
    if (im.body) return;
    im.world = this;
    im.members.clear();
    gatherMembers(rb.gameObject(), im.members);
    for (Collider* c : im.members) {
        Collider::Impl& ci = *c->impl();
        if (ci.staticObject) {
            // It stood alone until this body appeared; it is part of the body now.
            removeStatic(*c);
            ci.staticObject.reset();
            ci.shape.reset();
            ci.meshData.reset();
            ci.meshKeep.reset();
            ci.shapeTried = false;
        }
        ci.body = &rb;
        ci.world = this;
    }
    im.shape = std::make_unique<btCompoundShape>();
    // The body starts with mass 0 and an empty compound; rebuildShape() and setUpKind() then fill
    // in the shapes, the mass and the inertia. It joins Bullet's world later, in addBody().
    btRigidBody::btRigidBodyConstructionInfo info(0.0f, nullptr, im.shape.get());
    info.m_friction = rb.friction;
    info.m_restitution = rb.restitution;
    im.body = std::make_unique<btRigidBody>(info);
    btRigidBody& b = *im.body;
    b.setUserPointer(&rb);
    b.setUserIndex(static_cast<int>(PhysicsOwner::Body));
    // Gravity and drag are applied by step(), not by Bullet.
    b.setFlags(b.getFlags() | BT_DISABLE_WORLD_GRAVITY);
    b.setGravity(btVector3(0.0f, 0.0f, 0.0f));
    b.setDamping(0.0f, 0.0f);
    // Bullet's default thresholds (0.8 m/s, 1 rad/s) would stop a slowly rolling barrel
    // dead; a body sleeps only once it is all but still.
    b.setSleepingThresholds(0.05f, 0.05f);
    im.dynamic = rb.mass > 0.0f && !rb.isKinematic;  // before the shape: meshes need it
    rebuildShape(rb);
    setUpKind(rb);
    applyConstraints(rb);
    const GameObject& o = rb.gameObject();
    // Recording the pose as already seen keeps syncBeforeStep() from taking the first one for a
    // move made by the game.
    im.lastPosition = o.position();
    im.lastRotation = o.rotation();
    b.setCenterOfMassTransform(bodyPose(im.lastPosition, im.lastRotation, rb.centerOfMass));
}

void PhysicsWorld::releaseBody(RigidBody& rb) {
    RigidBody::Impl& im = *rb.impl_;
    // The body leaves the world while it still exists, then its colliders lose their link to it.
    // OnDestroy and the destructor both come here; the second time the body is gone and the member
    // list empty, so nothing is left to do.
    removeBody(rb);
    for (Collider* c : im.members)
        if (c->impl() && c->impl()->body == &rb) c->impl()->body = nullptr;
    im.members.clear();
    im.colliders.clear();
    // The Bullet body points at its compound shape, so it goes before the shape.
    im.body.reset();
    im.motion.reset();
    im.shape.reset();
}

// Brings the Bullet body in line with the current mass and kinematic flag. Bullet files a body by
// its flags and group when it is added, so one already in the world is taken out, changed and put
// back.
void PhysicsWorld::setUpKind(RigidBody& rb) {
    RigidBody::Impl& im = *rb.impl_;
    btRigidBody& b = *im.body;
    const bool wasIn = im.inWorld;
    if (wasIn) {
        world_->removeRigidBody(&b);
        // Its touching pairs are dropped too, so contacts that go on after the change are reported
        // as new.
        forget(&b);
    }
    const bool wasDynamic = im.dynamic;
    const bool wasKinematic = im.kinematic;
    im.kinematic = rb.isKinematic;
    im.builtMass = rb.mass;
    im.dynamic = rb.mass > 0.0f && !rb.isKinematic;
    // Both flags are cleared first. The kinematic one is put back here, the static one by
    // updateMass() when the mass passed to Bullet is 0.
    int flags = b.getCollisionFlags() &
                ~(btCollisionObject::CF_STATIC_OBJECT | btCollisionObject::CF_KINEMATIC_OBJECT);
    if (im.kinematic) flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
    b.setCollisionFlags(flags);
    if (wasDynamic != im.dynamic && !im.colliders.empty()) {
        // Meshes are allowed on fixed bodies only: remake the shapes for the new kind.
        for (Collider* c : im.members)
            if (dynamic_cast<MeshCollider*>(c)) c->impl()->shapeTried = false;
        rebuildShape(rb);
    }
    updateMass(rb);  // a mass of 0 marks the body static for Bullet
    if (im.kinematic) {
        b.setActivationState(DISABLE_DEACTIVATION);
    } else if (wasKinematic) {
        // Plain setActivationState() is ignored while deactivation is disabled, so leaving the
        // kinematic state has to be forced.
        b.forceActivationState(ACTIVE_TAG);
    }
    if (!im.dynamic) {
        b.setLinearVelocity(btVector3(0.0f, 0.0f, 0.0f));
        b.setAngularVelocity(btVector3(0.0f, 0.0f, 0.0f));
    }
    if (wasIn) {
        // The group is worked out again, as part of it depends on whether the body is dynamic,
        // kinematic or static.
        world_->addRigidBody(&b, groupOf(rb), btBroadphaseProxy::AllFilter);
        if (im.dynamic) b.activate();
    }
}

void PhysicsWorld::updateMass(RigidBody& rb) {
    RigidBody::Impl& im = *rb.impl_;
    btRigidBody& b = *im.body;
    if (!im.dynamic) {
        // Mass 0 gives Bullet an inverse mass of 0, so no force or contact moves the body.
        b.setMassProps(0.0f, btVector3(0.0f, 0.0f, 0.0f));
        b.updateInertiaTensor();
        return;
    }
    const float m = rb.mass;
    btVector3 inertia(0.0f, 0.0f, 0.0f);
    btCompoundShape& cs = *im.shape;
    if (cs.getNumChildShapes() == 1) {
        // One shape: its own inertia, moved to the centre of mass along the axes.
        cs.getChildShape(0)->calculateLocalInertia(m, inertia);
        const btVector3 d = cs.getChildTransform(0).getOrigin();
        // The parallel axis rule: each axis gains m times the squared distance from it. With m =
        // 10 and an offset of (0, 1, 0) this adds (10, 0, 10), nothing about y.
        inertia += m * btVector3(d.y() * d.y() + d.z() * d.z(), d.x() * d.x() + d.z() * d.z(),
                                 d.x() * d.x() + d.y() * d.y());
    } else if (cs.getNumChildShapes() > 1) {
        cs.calculateLocalInertia(m, inertia);  // the box around all of them
    }
    // Written as a negation so that a NaN falls through to the ball as well.
    if (!(inertia.x() > 0.0f && inertia.y() > 0.0f && inertia.z() > 0.0f)) {
        // A solid ball has 2/5·m·r², which for r = 0.5 is 0.1·m: a mass of 200 gives 20 about each
        // axis.
        const float k = 0.1f * m;  // a half-metre ball, for a body without shapes
        inertia = btVector3(k, k, k);
    }
    b.setMassProps(m, inertia);
    // setMassProps() changes only the local inertia. addTorque() and syncBeforeStep() use the
    // world tensor, which is refreshed here.
    b.updateInertiaTensor();
}

// Joins the layers of the body's object and of all colliders in its compound, so a test for any
// one of them finds the body. Bullet takes the group when the body is added.
int PhysicsWorld::groupOf(const RigidBody& rb) const {
    const RigidBody::Impl& im = *rb.impl_;
    int group = bulletGroupOfLayer(rb.gameObject().layer);
    for (const Collider* c : im.colliders) group |= bulletGroupOfLayer(c->gameObject().layer);
    if (im.dynamic)
        group |= btBroadphaseProxy::DefaultFilter;
    else if (im.kinematic)
        group |= btBroadphaseProxy::KinematicFilter;
    else
        group |= btBroadphaseProxy::StaticFilter;
    return group;
}

void PhysicsWorld::applyConstraints(RigidBody& rb) {
    RigidBody::Impl& im = *rb.impl_;
    const uint32_t c = rb.constraints_;
    // A factor of 0 freezes an axis and 1 leaves it free.
    const glm::vec3 lf(c & RigidBody::FreezePositionX ? 0.0f : 1.0f,
                       c & RigidBody::FreezePositionY ? 0.0f : 1.0f,
                       c & RigidBody::FreezePositionZ ? 0.0f : 1.0f);
    const glm::vec3 af(c & RigidBody::FreezeRotationX ? 0.0f : 1.0f,
                       c & RigidBody::FreezeRotationY ? 0.0f : 1.0f,
                       c & RigidBody::FreezeRotationZ ? 0.0f : 1.0f);
    // Velocities waiting for the body to enter the world are trimmed too; otherwise a frozen axis
    // could start out moving.
    rb.pendingVelocity_ *= lf;
    rb.pendingAngular_ *= af;
    // setConstraints() may be called before the body wakes. buildBody() then applies the stored
    // constraints.
    if (!im.body) return;
    btRigidBody& b = *im.body;
    b.setLinearFactor(toBt(lf));
    b.setAngularFactor(toBt(af));
    // Bullet's factors act on forces, not on motion already there, so that is removed here: with y
    // frozen, (3, 2, 0) becomes (3, 0, 0).
    b.setLinearVelocity(b.getLinearVelocity() * toBt(lf));
    b.setAngularVelocity(b.getAngularVelocity() * toBt(af));
}

void PhysicsWorld::addBody(RigidBody& rb) {
    RigidBody::Impl& im = *rb.impl_;
    if (im.inWorld || !im.body) return;
    btRigidBody& b = *im.body;
    const GameObject& o = rb.gameObject();
    // Read again because the object may have moved while the body was out of the world.
    im.lastPosition = o.position();
    im.lastRotation = o.rotation();
    b.setCenterOfMassTransform(bodyPose(im.lastPosition, im.lastRotation, rb.centerOfMass));
    if (im.dynamic) {
        // Velocities set while the body was out are used once, on the way in, and cleared below so
        // that they do not return at the next enable.
        b.setLinearVelocity(toBt(rb.pendingVelocity_) * b.getLinearFactor());
        b.setAngularVelocity(toBt(rb.pendingAngular_) * b.getAngularFactor());
    } else {
        b.setLinearVelocity(btVector3(0.0f, 0.0f, 0.0f));
        b.setAngularVelocity(btVector3(0.0f, 0.0f, 0.0f));
    }
    rb.pendingVelocity_ = glm::vec3(0.0f);
    rb.pendingAngular_ = glm::vec3(0.0f);
    b.clearForces();
    world_->addRigidBody(&b, groupOf(rb), btBroadphaseProxy::AllFilter);
    if (im.dynamic) b.activate();
    im.inWorld = true;
    // Taken before the push, when the size equals the index the body is about to get; swapRemove()
    // relies on it.
    im.slot = bodies_.size();
    bodies_.push_back(&rb);
}

void PhysicsWorld::removeBody(RigidBody& rb) {
    RigidBody::Impl& im = *rb.impl_;
    if (!im.inWorld || !im.body) return;
    btRigidBody& b = *im.body;
    world_->removeRigidBody(&b);
    // Without this, a body that comes back touching the same object would count as never having
    // left, and no event would be sent.
    forget(&b);
    swapRemove(bodies_, im.slot, &RigidBody::Impl::slot);
    im.inWorld = false;
    // Switched back on, the body starts at rest where its object is then.
    rb.pendingVelocity_ = glm::vec3(0.0f);
    rb.pendingAngular_ = glm::vec3(0.0f);
    im.accumulatedForce = im.accumulatedTorque = glm::vec3(0.0f);
    im.accumulatedAcceleration = im.accumulatedAngularAcceleration = glm::vec3(0.0f);
    // Runs after the body has left `bodies_`, so it reaches only others. The Bullet body still
    // exists and has its last pose, which gives the bounds to search.
    wakeBodiesNear(b);
}

void PhysicsWorld::markShapeDirty(RigidBody& rb) {
    // Only notes the change: several colliders switched in one frame cost one rebuild. step() and
    // raycast() do the work when they see the shared flag.
    rb.impl_->shapeDirty = true;
    anyShapeDirty_ = true;
}

void PhysicsWorld::rebuildShape(RigidBody& rb) {
    RigidBody::Impl& im = *rb.impl_;
    im.shapeDirty = false;
    if (!im.shape) return;
    btCompoundShape& cs = *im.shape;
    // From the last to the first, since Bullet fills a removed child's place with the last one.
    for (int i = cs.getNumChildShapes(); i-- > 0;) cs.removeChildShapeByIndex(i);
    im.colliders.clear();
    const GameObject& bo = rb.gameObject();
    const glm::vec3 bp = bo.position();
    const glm::quat bqi = glm::inverse(bo.rotation());
    for (Collider* c : im.members) {
        if (!c->isActiveAndEnabled()) continue;
        Collider::Impl& ci = *c->impl();
        if (c->isTrigger) {
            if (!ci.warnedTrigger) {
                // Remembered per collider, so a body that is rebuilt often logs this once.
                ci.warnedTrigger = true;
                c->log().error("Trigger collider on \"" + c->gameObject().path() +
                               "\" is part of a rigid body; triggers must stand alone, so it "
                               "is left out.");
            }
            continue;
        }
        if (!ci.shapeTried) makeShape(*c, im.dynamic);
        if (!ci.shape) continue;
        const GameObject& co = c->gameObject();
        // The collider's centre goes from the world into the body's unscaled frame, then relative
        // to the centre of mass, where Bullet has its origin. With the body at (5, 0, 0), the
        // centre at (5, 1, 0) and a centre of mass of (0, 0.4, 0) the child sits at (0, 0.6, 0).
        const glm::vec3 p = bqi * (co.transformPoint(c->center) - bp) - rb.centerOfMass;
        const glm::quat q = glm::normalize(bqi * co.rotation());
        // Child and collider are added in the same pass, and skipped members add neither, so child
        // i is always colliders[i]. Ray casts and contact events rely on that.
        cs.addChildShape(btTransform(toBt(q), toBt(p)), ci.shape.get());
        im.colliders.push_back(c);
    }
    if (im.body) {
        // Inertia depends on the children, so it is worked out anew. The bounds are refreshed by
        // hand, as Bullet would leave a sleeping body's as they were.
        updateMass(rb);
        if (im.inWorld) world_->updateSingleAabb(im.body.get());
    }
}

void PhysicsWorld::rebuildDirtyShapes() {
    anyShapeDirty_ = false;
    for (RigidBody* rb : bodies_)
        if (rb->impl_->shapeDirty) rebuildShape(*rb);
}

// ---------------------------------------------------------------------------------
// Static colliders

void PhysicsWorld::buildStatic(Collider& c) {
    Collider::Impl& im = *c.impl();
    im.world = this;
    if (im.staticObject) return;
    if (!im.shapeTried) {
        if (dynamic_cast<const MeshCollider*>(&c)) {
            if (im.shape) finishMeshTrees();  // before the builder is handed on
            if (!meshTrees_) meshTrees_ = std::make_unique<MeshTrees>();
            makeShape(c, false, meshTrees_.get());
            treesPending_ = true;
        } else {
            makeShape(c, false);
        }
    }
    // Without a shape there is no static object, and addStatic() then leaves the collider out of
    // the world.
    if (!im.shape) return;
    btRigidBody::btRigidBodyConstructionInfo info(0.0f, nullptr, im.shape.get());
    // Bullet multiplies the two frictions: against the ground a body slides with the
    // friction it was given.
    info.m_friction = 1.0f;
    auto o = std::make_unique<btRigidBody>(info);  // mass 0: Bullet's static body
    if (c.isTrigger)
        o->setCollisionFlags(o->getCollisionFlags() | btCollisionObject::CF_NO_CONTACT_RESPONSE);
    o->setUserPointer(&c);
    o->setUserIndex(static_cast<int>(PhysicsOwner::Collider));
    im.staticObject = std::move(o);
}

void PhysicsWorld::releaseCollider(Collider& c) {
    finishMeshTrees();  // its tree may be building
    Collider::Impl& im = *c.impl();
    if (RigidBody* rb = im.body) {
        // The link is cut and the collider taken off the member list before the rebuild, so
        // rebuildShape() cannot put it back in.
        im.body = nullptr;
        RigidBody::Impl& bi = *rb->impl();
        bi.members.erase(std::remove(bi.members.begin(), bi.members.end(), &c), bi.members.end());
        // The compound must not keep pointing at a shape that is going away.
        if (std::find(bi.colliders.begin(), bi.colliders.end(), &c) != bi.colliders.end())
            rebuildShape(*rb);
    }
    removeStatic(c);
    // Each of these points into the next, so they are let go from the user down to the triangles.
    im.staticObject.reset();
    im.shape.reset();
    im.meshData.reset();
    im.meshKeep.reset();
}

void PhysicsWorld::staticsChanged() {
    // One counter serves all worlds, so no two of them ever hold the same version. Patches compare
    // it to tell whether what they gathered still stands.
    static std::atomic<uint64_t> last{0};
    staticsVersion_ = ++last;
}

void PhysicsWorld::placeStatic(Collider& c) {
    staticsChanged();
    Collider::Impl& im = *c.impl();
    const GameObject& o = c.gameObject();
    // The shape's own centre offset is part of the pose. Scale is not, as it went into the shape
    // when it was made.
    const btTransform t(toBt(o.rotation()), toBt(o.transformPoint(c.center)));
    im.staticObject->setWorldTransform(t);
    im.staticObject->setInterpolationWorldTransform(t);
    // staticMoved() compares against this stamp, so an unmoved collider costs one comparison a
    // step.
    im.placedStamp = o.worldStamp();
}

bool PhysicsWorld::staticMoved(const Collider& c) {
    return c.gameObject().worldStamp() != c.impl()->placedStamp;
}

void PhysicsWorld::addStatic(Collider& c) {
    Collider::Impl& im = *c.impl();
    if (im.inWorld || !im.staticObject) return;
    placeStatic(c);
    int group = bulletGroupOfLayer(c.gameObject().layer) | btBroadphaseProxy::StaticFilter;
    if (c.isTrigger) group |= btBroadphaseProxy::SensorTrigger;
    world_->addRigidBody(btRigidBody::upcast(im.staticObject.get()), group,
                         btBroadphaseProxy::AllFilter);
    im.inWorld = true;
    im.slot = statics_.size();
    statics_.push_back(&c);
    wakeBodiesNear(*im.staticObject);
}

void PhysicsWorld::removeStatic(Collider& c) {
    Collider::Impl& im = *c.impl();
    if (!im.inWorld || !im.staticObject) return;
    world_->removeRigidBody(btRigidBody::upcast(im.staticObject.get()));
    staticsChanged();
    // An object that goes away must not leave its address among the touching pairs, where a later
    // object at the same address would match it.
    forget(im.staticObject.get());
    swapRemove(statics_, im.slot, &Collider::Impl::slot);
    im.inWorld = false;
    wakeBodiesNear(*im.staticObject);
}

// A sleeping body never notices a collider appear or vanish around it.
void PhysicsWorld::wakeBodiesNear(const btCollisionObject& o) {
    if (!o.getCollisionShape()) return;
    btVector3 lo, hi;
    o.getCollisionShape()->getAabb(o.getWorldTransform(), lo, hi);
    // A body at rest may sit a hair away from what holds it up; 5 cm on each side still counts as
    // near.
    const btVector3 pad(0.05f, 0.05f, 0.05f);
    lo -= pad;
    hi += pad;
    for (RigidBody* rb : bodies_) {
        btRigidBody& b = *rb->impl_->body;
        if (!rb->impl_->dynamic || b.isActive()) continue;
        btVector3 blo, bhi;
        b.getAabb(blo, bhi);
        if (TestAabbAgainstAabb2(lo, hi, blo, bhi)) b.activate();
    }
}

// The address is only compared, never followed. Removing this way keeps the rest in order, which
// the binary search in collectEvents() needs.
void PhysicsWorld::forget(const btCollisionObject* o) {
    const void* p = o;
    touching_.erase(std::remove_if(touching_.begin(), touching_.end(),
                                   [p](const auto& pr) { return pr.first == p || pr.second == p; }),
                    touching_.end());
}

// ---------------------------------------------------------------------------------
// The step

void PhysicsWorld::step(float dt) {
    // Also turns away a NaN.
    if (!(dt > 0.0f)) return;
    // The order matters: trees and shapes must be complete before Bullet uses them, the objects'
    // poses are written back before events go out, and handlers run last, when nothing in the step
    // still depends on what they change.
    finishMeshTrees();
    if (anyShapeDirty_) rebuildDirtyShapes();
    syncBeforeStep(dt);
    // At most one substep, as long as dt itself, so Bullet neither splits the step nor carries
    // time over.
    world_->stepSimulation(dt, 1, dt);
    syncAfterStep();
    collectEvents();
    dispatchEvents();
}

void PhysicsWorld::syncBeforeStep(float dt) {
    for (Collider* c : statics_) {
        if (!staticMoved(*c)) continue;
        placeStatic(*c);
        world_->updateSingleAabb(c->impl()->staticObject.get());
    }
    const btVector3 gravity = world_->getGravity();
    for (std::size_t i = 0; i < bodies_.size(); ++i) {
        RigidBody& rb = *bodies_[i];
        RigidBody::Impl& im = *rb.impl_;
        if (rb.isKinematic != im.kinematic || rb.mass != im.builtMass) setUpKind(rb);
        btRigidBody& b = *im.body;
        // The game moved the object (a spawner placing a quad, a kinematic platform):
        // the body goes there, keeping its velocity.
        const GameObject& o = rb.gameObject();
        const glm::vec3 p = o.position();
        const glm::quat q = o.rotation();
        if (p != im.lastPosition || q != im.lastRotation) {
            const btTransform t = bodyPose(p, q, rb.centerOfMass);
            if (im.kinematic) {
                b.setWorldTransform(t);  // Bullet works out its velocity from the move
            } else {
                b.setCenterOfMassTransform(t);
                world_->updateSingleAabb(&b);
                if (im.dynamic) b.activate();
            }
            im.lastPosition = p;
            im.lastRotation = q;
        }
        im.moving = false;
        if (!im.dynamic) continue;
        const bool pushed = im.accumulatedForce != glm::vec3(0.0f) ||
                            im.accumulatedAcceleration != glm::vec3(0.0f) ||
                            im.accumulatedTorque != glm::vec3(0.0f) ||
                            im.accumulatedAngularAcceleration != glm::vec3(0.0f);
        if (!b.isActive()) {
            if (!pushed) continue;
            b.activate();
        }
        im.moving = true;
        // Velocity first takes this step's forces, then loses drag as v / (1 + dt·drag).
        const btVector3 lf = b.getLinearFactor();
        const btVector3 af = b.getAngularFactor();
        btVector3 acc =
            toBt(im.accumulatedForce) * b.getInvMass() + toBt(im.accumulatedAcceleration);
        if (rb.useGravity) acc += gravity;
        btVector3 v = b.getLinearVelocity() + acc * lf * dt;
        v *= 1.0f / (1.0f + dt * rb.drag_);
        btVector3 w = b.getAngularVelocity();
        if (pushed) {
            w += (b.getInvInertiaTensorWorld() * (toBt(im.accumulatedTorque) * af) +
                  toBt(im.accumulatedAngularAcceleration) * af) *
                 dt;
        }
        const float angularDrag = rb.angularDrag > 0.0f ? rb.angularDrag : 0.0f;
        w *= 1.0f / (1.0f + dt * angularDrag);
        b.setLinearVelocity(v);
        b.setAngularVelocity(w);
        im.accumulatedForce = im.accumulatedTorque = glm::vec3(0.0f);
        im.accumulatedAcceleration = im.accumulatedAngularAcceleration = glm::vec3(0.0f);
    }
}

void PhysicsWorld::syncAfterStep() {
    for (RigidBody* rb : bodies_) {
        RigidBody::Impl& im = *rb->impl_;
        // Also a sleeper another body woke in this step.
        if (!im.moving && !(im.dynamic && im.body->isActive())) continue;
        // A body that fell asleep during this step still has `moving` set, so its final pose is
        // copied too.
        const btTransform& t = im.body->getWorldTransform();
        const glm::quat q = glm::normalize(toGlm(t.getRotation()));
        GameObject& o = rb->gameObject();
        // Undoes bodyPose(): the body's origin is the centre of mass, and the object sits back
        // from it by the turned offset.
        o.setPosition(toGlm(t.getOrigin()) - q * rb->centerOfMass);
        o.setRotation(q);
        // Read back, so the next step compares like with like under any parent.
        im.lastPosition = o.position();
        im.lastRotation = o.rotation();
        world_->updateSingleAabb(im.body.get());  // rays between steps see where it is
    }
}

// ---------------------------------------------------------------------------------
// Contact events

PhysicsWorld::Side PhysicsWorld::sideOf(const btCollisionObject* o, int child) const {
    // For a static collider `bodyObject` stays null, and for an untagged object both stay null,
    // which dispatchEvents() skips.
    Side s{nullptr, nullptr, false, false};
    switch (ownerKind(o)) {
        case PhysicsOwner::Body: {
            auto* rb = static_cast<RigidBody*>(o->getUserPointer());
            Collider* c = colliderOf(o, child);
            s.bodyObject = &rb->gameObject();
            s.colliderObject = c ? &c->gameObject() : s.bodyObject;
            s.dynamic = rb->impl()->dynamic;
            break;
        }
        case PhysicsOwner::Collider: {
            auto* c = static_cast<Collider*>(o->getUserPointer());
            s.colliderObject = &c->gameObject();
            s.trigger = isTriggerObject(o);
            break;
        }
        case PhysicsOwner::None:
            break;
    }
    return s;
}

namespace {

// Bullet's broadphase numbers the objects in the order they come into the world (a
// number its own pair cache keys on); an object taken out and put back gets a new one.
int enteredWorld(const btCollisionObject* o) {
    const btBroadphaseProxy* proxy = o->getBroadphaseHandle();
    return proxy ? proxy->getUid() : -1;
}

}  // namespace

void PhysicsWorld::collectEvents() {
    contacts_.clear();
    touchingNow_.clear();
    events_.clear();
    const int n = dispatcher_->getNumManifolds();
    for (int i = 0; i < n; ++i) {
        const btPersistentManifold* m = dispatcher_->getManifoldByIndexInternal(i);
        const int points = m->getNumContacts();
        int k = 0;
        while (k < points && m->getContactPoint(k).getDistance() > kTouchMargin) ++k;
        if (k == points) continue;
        const btManifoldPoint& pt = m->getContactPoint(k);
        Contact c{m->getBody0(), m->getBody1(), pt.m_index0, pt.m_index1};
        // The object that came into the world first is the pair's first side, whose
        // handlers hear of the contact first: an order of the game's own making, the
        // same in every run, never that of the addresses the heap handed out.
        if (enteredWorld(m->getBody1()) < enteredWorld(m->getBody0())) {
            std::swap(c.a, c.b);
            std::swap(c.childA, c.childB);
        }
        contacts_.push_back(c);
        touchingNow_.emplace_back(c.a, c.b);
    }
    std::sort(touchingNow_.begin(), touchingNow_.end());
    touchingNow_.erase(std::unique(touchingNow_.begin(), touchingNow_.end()), touchingNow_.end());
    // New pairs, in manifold order (a compound meets another object in one manifold
    // per child pair: the pair still counts once).
    for (const Contact& c : contacts_) {
        const std::pair<const void*, const void*> key(c.a, c.b);
        if (std::binary_search(touching_.begin(), touching_.end(), key)) continue;
        if (std::any_of(events_.begin(), events_.end(),
                        [&](const Event& e) { return e.keyA == c.a && e.keyB == c.b; }))
            continue;
        Event e{c.a, c.b, sideOf(static_cast<const btCollisionObject*>(c.a), c.childA),
                sideOf(static_cast<const btCollisionObject*>(c.b), c.childB)};
        events_.push_back(e);
    }
    touching_.swap(touchingNow_);
}

void PhysicsWorld::send(GameObject& target, GameObject& other, bool trigger) {
    const auto& comps = target.components();
    // By index and with the size read each time round, so a handler that adds components does not
    // upset the loop.
    for (std::size_t i = 0; i < comps.size(); ++i) {
        if (!target.activeInHierarchy()) return;  // a handler switched it off
        Component* c = comps[i].get();
        if (!c->isActiveAndEnabled()) continue;
        GameObject* o = &other;
        if (trigger)
            scene_.guard(c, "OnTriggerEnter", [c, o] { c->OnTriggerEnter(*o); });
        else
            scene_.guard(c, "OnCollisionEnter", [c, o] { c->OnCollisionEnter(*o); });
    }
}

void PhysicsWorld::dispatchEvents() {
    // Handlers may switch objects off (taking their bodies out of the world) or on:
    // events were collected first and name objects, never Bullet's pairs.
    for (std::size_t i = 0; i < events_.size(); ++i) {
        const Event e = events_[i];
        if (!e.a.colliderObject || !e.b.colliderObject) continue;
        // Checked for each event as its turn comes, since the handler of an earlier one may have
        // switched either object off.
        if (!e.a.colliderObject->activeInHierarchy() || !e.b.colliderObject->activeInHierarchy())
            continue;
        if (e.a.trigger || e.b.trigger) {
            if (e.a.trigger && e.b.trigger) continue;
            const Side& t = e.a.trigger ? e.a : e.b;
            const Side& x = e.a.trigger ? e.b : e.a;
            send(*t.colliderObject, *x.colliderObject, true);
            send(*x.colliderObject, *t.colliderObject, true);
            // When the collider sits on a child, the body's own object hears of it as well; when
            // both are the same object it is told once.
            if (x.bodyObject && x.bodyObject != x.colliderObject)
                send(*x.bodyObject, *t.colliderObject, true);
        } else {
            if (!e.a.dynamic && !e.b.dynamic) continue;  // a kinematic body on the ground
            for (int side = 0; side < 2; ++side) {
                // Each side hears in turn, and each is given the object that carries the other's
                // collider, not the other's body.
                const Side& me = side == 0 ? e.a : e.b;
                const Side& them = side == 0 ? e.b : e.a;
                send(*me.colliderObject, *them.colliderObject, false);
                if (me.bodyObject && me.bodyObject != me.colliderObject)
                    send(*me.bodyObject, *them.colliderObject, false);
            }
        }
    }
    events_.clear();
}

// ---------------------------------------------------------------------------------
// Ray casts

namespace {

// A triangle mesh's hits as Bullet's own mesh ray reports them: the normal turned into
// the world, the triangle named.
struct MeshHits : btTriangleRaycastCallback {
    MeshHits(const btVector3& from, const btVector3& to, btCollisionWorld::RayResultCallback& r,
             const btCollisionObject& o)
        : btTriangleRaycastCallback(from, to, r.m_flags), result(r), object(o) {}
    // The ray was given in the mesh's frame, but the fraction along it is the same in the world.
    // The value returned becomes the new limit, so further triangles are dropped, while a hit the
    // ray refuses leaves the limit as it was.
    btScalar reportHit(const btVector3& normal, btScalar fraction, int subMesh, int index) override {
        btCollisionWorld::LocalShapeInfo info{subMesh, index};
        btCollisionWorld::LocalRayResult hit(&object, &info,
                                             object.getWorldTransform().getBasis() * normal,
                                             fraction);
        return result.addSingleResult(hit, true);
    }
    btCollisionWorld::RayResultCallback& result;
    const btCollisionObject& object;
};

bool boxesOverlap(const btVector3& lo1, const btVector3& hi1, const btVector3& lo2,
                  const btVector3& hi2) {
    return TestAabbAgainstAabb2(lo1, hi1, lo2, hi2);
}

}  // namespace

bool boxesOverlapFlat(const btVector3& lo1, const btVector3& hi1, const btVector3& lo2,
                      const btVector3& hi2) {
#if defined(__SSE2__)
    const __m128 apart =
        _mm_or_ps(_mm_cmpgt_ps(_mm_loadu_ps(&lo1.x()), _mm_loadu_ps(&hi2.x())),
                  _mm_cmplt_ps(_mm_loadu_ps(&hi1.x()), _mm_loadu_ps(&lo2.x())));
    return (_mm_movemask_ps(apart) & 7) == 0;
#else
    return boxesOverlap(lo1, hi1, lo2, hi2);
#endif
}

namespace {

}  // namespace

StaticPatch::StaticPatch() {
    // A patch holds a few dozen triangles: room for them up front, so racing on new
    // ground allocates nothing.
    pieces_.reserve(16);
    triangles_.reserve(128);
    for (std::vector<float>& side : bounds_) side.reserve(128 + 3);
}

namespace {

// Which of the four triangles from `first` on have bounds that meet the box lo..hi
// (bit k for triangle first + k), decided exactly as boxesOverlapFlat decides it for
// each one.
unsigned overlapFour(const std::vector<float> (&bounds)[6], std::size_t first,
                     const btVector3& lo, const btVector3& hi) {
#if defined(__SSE2__)
    __m128 apart = _mm_setzero_ps();
    for (int k = 0; k < 3; ++k) {
        apart = _mm_or_ps(apart, _mm_cmpgt_ps(_mm_loadu_ps(bounds[k].data() + first),
                                              _mm_set1_ps(hi[k])));
        apart = _mm_or_ps(apart, _mm_cmplt_ps(_mm_loadu_ps(bounds[3 + k].data() + first),
                                              _mm_set1_ps(lo[k])));
    }
    return static_cast<unsigned>(~_mm_movemask_ps(apart)) & 15u;
#else
    unsigned meet = 0;
    for (std::size_t k = 0; k < 4; ++k) {
        const std::size_t i = first + k;
        const btVector3 tlo(bounds[0][i], bounds[1][i], bounds[2][i]);
        const btVector3 thi(bounds[3][i], bounds[4][i], bounds[5][i]);
        if (boxesOverlapFlat(tlo, thi, lo, hi)) meet |= 1u << k;
    }
    return meet;
#endif
}

}  // namespace

void StaticPatch::gather(PhysicsWorld& world, const btVector3& lo, const btVector3& hi) {
    world.finishMeshTrees();
    pieces_.clear();
    triangles_.clear();
    lo_ = lo;
    hi_ = hi;
    world_ = &world;
    version_ = world.staticsVersion();
    struct Collect : btTriangleCallback {
        std::vector<Triangle>& out;
        explicit Collect(std::vector<Triangle>& t) : out(t) {}
        void processTriangle(btVector3* t, int subMesh, int index) override {
            out.push_back({{t[0], t[1], t[2]}, subMesh, index});
        }
    };
    // Within a hair of the box: the mesh frame's box is worked out in floats.
    const btVector3 pad(0.05f, 0.05f, 0.05f);
    for (Collider* c : world.statics_) {
        btCollisionObject* o = c->impl()->staticObject.get();
        const btBroadphaseProxy* proxy = o->getBroadphaseHandle();
        if (!proxy || !boxesOverlap(proxy->m_aabbMin, proxy->m_aabbMax, lo, hi)) continue;
        const btCollisionShape* shape = o->getCollisionShape();
        if (shape->getShapeType() != TRIANGLE_MESH_SHAPE_PROXYTYPE) {
            pieces_.push_back({o, 0, 0, false, btTransform::getIdentity()});
            continue;
        }
        const btTransform toLocal = o->getWorldTransform().inverse();
        btVector3 localLo, localHi;
        btTransformAabb(lo, hi, 0.0f, toLocal, localLo, localHi);
        const int first = static_cast<int>(triangles_.size());
        Collect collect(triangles_);
        static_cast<const btBvhTriangleMeshShape*>(shape)->processAllTriangles(
            &collect, localLo - pad, localHi + pad);
        const int count = static_cast<int>(triangles_.size()) - first;
        if (count > 0) pieces_.push_back({o, first, count, true, toLocal});
    }
    // Each triangle's bounds, side by side for the four-at-a-time test.
    const std::size_t n = triangles_.size();
    for (std::vector<float>& side : bounds_) side.assign(n + 3, 0.0f);
    for (std::size_t i = 0; i < n; ++i) {
        const btVector3* t = triangles_[i].corner;
        // Bullet's tree rounds a leaf's bounds out by far less than this.
        const btVector3 wider(0.05f, 0.05f, 0.05f);
        btVector3 tlo = t[0], thi = t[0];
        tlo.setMin(t[1]);
        tlo.setMin(t[2]);
        thi.setMax(t[1]);
        thi.setMax(t[2]);
        tlo -= wider;
        thi += wider;
        for (int k = 0; k < 3; ++k) {
            bounds_[k][i] = tlo[k];
            bounds_[3 + k][i] = thi[k];
        }
    }
}

namespace {

// Bullet's own test of one object, as its broadphase ray runs it.
struct BulletCaster final : StaticPatch::Caster {
    BulletCaster(const btVector3& from, const btVector3& to,
                 btCollisionWorld::RayResultCallback& r)
        : result(r) {
        fromT.setIdentity();
        fromT.setOrigin(from);
        toT.setIdentity();
        toT.setOrigin(to);
    }
    void cast(btCollisionObject& o) override {
        btCollisionWorld::rayTestSingle(fromT, toT, &o, o.getCollisionShape(),
                                        o.getWorldTransform(), result);
    }
    btTransform fromT, toT;
    btCollisionWorld::RayResultCallback& result;
};

// Bounds of the segment between two points. The box cast further up has the same name; the
// arguments tell them apart.
void rayBox(const btVector3& from, const btVector3& to, btVector3& lo, btVector3& hi) {
    lo = from;
    hi = from;
    lo.setMin(to);
    hi.setMax(to);
}

}  // namespace

void StaticPatch::rayTest(PhysicsWorld& world, const btVector3& from, const btVector3& to,
                          btCollisionWorld::RayResultCallback& result) {
    BulletCaster bullet(from, to, result);
    if (!walk(world, from, to, result, bullet)) world.world().rayTest(from, to, result);
}

bool StaticPatch::covers(const PhysicsWorld& world, const btVector3& from,
                         const btVector3& to) const {
    // Any static added, moved or removed changes the version, so a patch is either current or not
    // used.
    if (world_ != &world || version_ != world.staticsVersion()) return false;
    btVector3 lo, hi;
    rayBox(from, to, lo, hi);
    // The ray's box must fit with 1 cm to spare. A patch that ends at y = -2 does not cover a ray
    // down to -1.995, which needs -2.005.
    const btVector3 slack(0.01f, 0.01f, 0.01f);
    lo -= slack;
    hi += slack;
    return lo.x() >= lo_.x() && lo.y() >= lo_.y() && lo.z() >= lo_.z() && hi.x() <= hi_.x() &&
           hi.y() <= hi_.y() && hi.z() <= hi_.z();
}

bool StaticPatch::walk(PhysicsWorld& world, const btVector3& from, const btVector3& to,
                       btCollisionWorld::RayResultCallback& result, Caster& caster) {
    if (world.world().getNumCollisionObjects() !=
        static_cast<int>(world.statics_.size() + world.bodies_.size()))
        return false;
    btVector3 lo, hi;
    rayBox(from, to, lo, hi);
    if (!covers(world, from, to)) {
        const btVector3 reach(kReach, kReach, kReach);
        gather(world, lo - reach, hi + reach);
    }
    // Each body is tested where its broadphase box says it may be, as Bullet tests it.
    for (RigidBody* rb : world.bodies_) {
        if (result.m_closestHitFraction == 0.0f) return true;
        btRigidBody* o = rb->impl()->body.get();
        auto* proxy = static_cast<btDbvtProxy*>(o->getBroadphaseHandle());
        if (!proxy) continue;
        // Where it may be first: most bodies are far off, and the filter asks only
        // about the object, so the order of the two tests changes nothing.
        const btDbvtVolume v =
            proxy->leaf ? proxy->leaf->volume
                        : btDbvtVolume::FromMM(proxy->m_aabbMin, proxy->m_aabbMax);
        if (!boxesOverlap(v.Mins(), v.Maxs(), lo, hi) || !result.needsCollision(proxy)) continue;
        caster.cast(*o);
    }
    for (const Piece& p : pieces_) {
        if (result.m_closestHitFraction == 0.0f) return true;
        btBroadphaseProxy* proxy = p.object->getBroadphaseHandle();
        if (!boxesOverlap(proxy->m_aabbMin, proxy->m_aabbMax, lo, hi)) continue;
        if (!result.needsCollision(proxy)) continue;
        if (!p.mesh) {
            caster.cast(*p.object);
            continue;
        }
        const btCollisionObject& o = *p.object;
        const btVector3 localFrom = p.toLocal * from;
        const btVector3 localTo = p.toLocal * to;
        btVector3 localLo, localHi;
        rayBox(localFrom, localTo, localLo, localHi);
        MeshHits hits(localFrom, localTo, result, o);
        hits.m_hitFraction = result.m_closestHitFraction;
        // Four bounds at a time; the triangles that meet the ray's box go to Bullet's
        // test one by one, in their order.
        const int end = p.first + p.count;
        for (int i = p.first; i < end; i += 4) {
            unsigned meet = overlapFour(bounds_, static_cast<std::size_t>(i), localLo, localHi);
            if (end - i < 4) meet &= (1u << (end - i)) - 1u;
            while (meet != 0) {
                const int k = __builtin_ctz(meet);
                meet &= meet - 1u;
                Triangle& t = triangles_[static_cast<std::size_t>(i + k)];
                hits.processTriangle(t.corner, t.subMesh, t.index);
            }
        }
    }
    return true;
}

StaticPatch& PhysicsWorld::patchFor(const btVector3& from, const btVector3& to) {
    // Sized once on first use and never resized afterwards, so a reference handed out stays good.
    if (rayPatches_.empty()) rayPatches_.resize(kRayPatches);
    for (StaticPatch& p : rayPatches_)
        if (p.covers(*this, from, to)) return p;
    // No patch fits, so the slots are reused in turn. The one returned still holds its old
    // contents; walk() sees that it does not cover the ray and gathers anew.
    StaticPatch& p = rayPatches_[nextRayPatch_];
    nextRayPatch_ = (nextRayPatch_ + 1) % rayPatches_.size();
    return p;
}

bool PhysicsWorld::raycast(const glm::vec3& origin, const glm::vec3& direction, float maxDistance,
                           uint32_t layerMask, RaycastHit* hit, const btCollisionObject* ignore) {
    finishMeshTrees();
    if (!mathx::isFinite(origin) || !mathx::isFinite(direction) || !(maxDistance > 0.0f))
        return false;
    // Dividing by the largest component first keeps the squares in normalize() within range: for
    // (0, -1e-30, 0) they would vanish to 0, whereas this way it becomes (0, -1, 0).
    const float big =
        std::max(std::abs(direction.x), std::max(std::abs(direction.y), std::abs(direction.z)));
    if (!(big > 0.0f)) return false;
    const glm::vec3 dir = glm::normalize(direction / big);
    const float length = std::min(maxDistance, kMaxRayLength);
    // Colliders switched since the last step are taken in now, so a ray between steps sees the
    // current shapes.
    if (anyShapeDirty_) rebuildDirtyShapes();
    const btVector3 from = toBt(origin);
    const btVector3 to = toBt(origin + dir * length);
    LayerRay ray(from, to, layerMask, ignore);
    RayWalk walk(from, to, ray);
    struct Caster final : StaticPatch::Caster {
        explicit Caster(RayWalk& w) : rays(w) {}
        void cast(btCollisionObject& o) override { rays.process(o.getBroadphaseHandle()); }
        RayWalk& rays;
    } caster(walk);
    // A ray straight down is cheap to patch however long: the patch is a narrow column.
    const btVector3 span = to - from;
    const bool narrow = std::max(std::abs(span.x()), std::abs(span.z())) <= kPatchedRay;
    // Both ways end in the same RayWalk, so hits are judged alike; they differ only in how
    // candidates are found.
    if (!narrow || !patchFor(from, to).walk(*this, from, to, ray, caster))
        broadphase_->rayTest(from, to, walk);
    if (!ray.hasHit() || !ray.hitCollider) return false;
    if (hit) {
        hit->point = toGlm(ray.m_hitPointWorld);
        glm::vec3 n = toGlm(ray.m_hitNormalWorld);
        const float nl = glm::length(n);
        // A normal of length 0 cannot be scaled, so the hit is then said to face the ray.
        hit->normal = nl > 0.0f ? n / nl : -dir;
        // The fraction is of the capped length, not of maxDistance, which may have been larger or
        // infinite.
        hit->distance = ray.m_closestHitFraction * length;
        hit->collider = ray.hitCollider;
        hit->object = &ray.hitCollider->gameObject();
    }
    return true;
}

}  // namespace eng

// The physics world's ray casts: the closest hit on the mask's layers, primitives cast exactly.

#include "engine/physics_world.h"

#include <BulletCollision/CollisionDispatch/btCollisionWorld.h>
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>
#include <LinearMath/btAabbUtil2.h>

#include <algorithm>
#include <cmath>

#include "engine/math.h"
#include "engine/object.h"
#include "engine/physics_internal.h"

namespace eng {

namespace {

constexpr float kMaxRayLength = 1.0e5f;  // a "endless" ray still needs an end for Bullet

bool inMask(uint32_t mask, int layer) {
    return layer >= 0 && layer < 32 && ((mask >> layer) & 1u) != 0;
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
            if (!c || !inMask(mask, c->gameObject().layer)) return m_closestHitFraction;
        } else {
            c = PhysicsWorld::colliderOf(o, -1);
        }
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

bool rayBox(const btVector3& a, const btVector3& u, const btVector3& half, float length, float& t,
            btVector3& n) {
    float tmin = 0.0f;
    float tmax = length;
    int axis = -1;
    for (int k = 0; k < 3; ++k) {
        if (std::abs(u[k]) < 1e-12f) {
            if (a[k] < -half[k] || a[k] > half[k]) return false;
            continue;
        }
        const float inv = 1.0f / u[k];
        float t1 = (-half[k] - a[k]) * inv;
        float t2 = (half[k] - a[k]) * inv;
        if (t1 > t2) std::swap(t1, t2);
        if (t1 > tmin) {
            tmin = t1;
            axis = k;
        }
        tmax = std::min(tmax, t2);
        if (tmin > tmax) return false;
    }
    if (axis < 0) return false;  // starts inside
    t = tmin;
    n = btVector3(0.0f, 0.0f, 0.0f);
    n[axis] = u[axis] > 0.0f ? -1.0f : 1.0f;
    return true;
}

// A capsule along y: a segment from -h to h, radius r.
bool rayCapsule(const btVector3& a, const btVector3& u, float r, float h, float length, float& t,
                btVector3& n) {
    const float ay = std::clamp(a.y(), -h, h);
    if ((a - btVector3(0.0f, ay, 0.0f)).length2() <= r * r) return false;  // starts inside
    bool hit = false;
    float best = length;
    const float qa = u.x() * u.x() + u.z() * u.z();
    if (qa > 1e-12f) {
        const float qb = a.x() * u.x() + a.z() * u.z();
        const float qc = a.x() * a.x() + a.z() * a.z() - r * r;
        const float disc = qb * qb - qa * qc;
        if (disc >= 0.0f) {
            const float tc = (-qb - std::sqrt(disc)) / qa;
            const float y = a.y() + tc * u.y();
            if (tc >= 0.0f && tc <= best && y >= -h && y <= h) {
                best = tc;
                const btVector3 p = a + u * tc;
                n = btVector3(p.x(), 0.0f, p.z()) / r;
                hit = true;
            }
        }
    }
    for (float end : {h, -h}) {
        float ts = 0.0f;
        const btVector3 c(0.0f, end, 0.0f);
        if (!raySphere(a, u, c, r, ts) || ts > best) continue;
        const btVector3 p = a + u * ts;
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
    const btTransform inv = at.inverse();
    const btVector3 a = inv(from);
    const btVector3 u = inv.getBasis() * dir;
    float t = 0.0f;
    btVector3 n(0.0f, 1.0f, 0.0f);
    if (type == BOX_SHAPE_PROXYTYPE) {
        const auto& box = static_cast<const btBoxShape&>(shape);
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
        m_closestHitFraction = user.m_closestHitFraction;
        m_flags = user.m_flags;
    }
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        return target.needsCollision(proxy);
    }
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorld) override {
        btCollisionWorld::LocalShapeInfo info{-1, child};
        if (!r.m_localShapeInfo) r.m_localShapeInfo = &info;
        const btScalar f = target.addSingleResult(r, normalInWorld);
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
            m_rayDirectionInverse[k] = dir[k] == 0.0f ? BT_LARGE_FLOAT : 1.0f / dir[k];
            m_signs[k] = m_rayDirectionInverse[k] < 0.0f;
        }
        m_lambda_max = length;
        fromT.setIdentity();
        fromT.setOrigin(from);
        toT.setIdentity();
        toT.setOrigin(to);
    }

    bool process(const btBroadphaseProxy* proxy) override {
        if (ray.m_closestHitFraction == 0.0f) return false;
        auto* o = static_cast<btCollisionObject*>(proxy->m_clientObject);
        if (!o || !ray.needsCollision(o->getBroadphaseHandle())) return true;
        const btCollisionShape* shape = o->getCollisionShape();
        if (shape->isCompound()) {
            const auto* cs = static_cast<const btCompoundShape*>(shape);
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
            if (!hit || fraction >= ray.m_closestHitFraction) return;
            btCollisionWorld::LocalShapeInfo info{-1, child};
            btCollisionWorld::LocalRayResult r(&o, child >= 0 ? &info : nullptr, normal, fraction);
            ray.addSingleResult(r, true);
            return;
        }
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

bool PhysicsWorld::raycast(const glm::vec3& origin, const glm::vec3& direction, float maxDistance,
                           uint32_t layerMask, RaycastHit* hit, const btCollisionObject* ignore) {
    finishMeshTrees();
    if (!mathx::isFinite(origin) || !mathx::isFinite(direction) || !(maxDistance > 0.0f))
        return false;
    const float big =
        std::max(std::abs(direction.x), std::max(std::abs(direction.y), std::abs(direction.z)));
    if (!(big > 0.0f)) return false;
    const glm::vec3 dir = glm::normalize(direction / big);
    const float length = std::min(maxDistance, kMaxRayLength);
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
    if (!narrow || !patchFor(from, to).walk(*this, from, to, ray, caster))
        broadphase_->rayTest(from, to, walk);
    if (!ray.hasHit() || !ray.hitCollider) return false;
    if (hit) {
        hit->point = toGlm(ray.m_hitPointWorld);
        glm::vec3 n = toGlm(ray.m_hitNormalWorld);
        const float nl = glm::length(n);
        hit->normal = nl > 0.0f ? n / nl : -dir;
        hit->distance = ray.m_closestHitFraction * length;
        hit->collider = ray.hitCollider;
        hit->object = &ray.hitCollider->gameObject();
    }
    return true;
}

}  // namespace eng

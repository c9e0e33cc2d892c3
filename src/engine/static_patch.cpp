// Static mesh patches: the static triangles near a short ray, gathered once, cast many times.

#include "engine/physics_world.h"

#include <BulletCollision/CollisionDispatch/btCollisionWorld.h>
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>
#include <LinearMath/btAabbUtil2.h>

#include <algorithm>
#include <cmath>
#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "engine/math.h"
#include "engine/object.h"
#include "engine/physics_internal.h"

namespace eng {

namespace {

// A triangle mesh's hits as Bullet's own mesh ray reports them: the normal turned into
// the world, the triangle named.
struct MeshHits : btTriangleRaycastCallback {
    MeshHits(const btVector3& from, const btVector3& to, btCollisionWorld::RayResultCallback& r,
             const btCollisionObject& o)
        : btTriangleRaycastCallback(from, to, r.m_flags), result(r), object(o) {}
    btScalar reportHit(const btVector3& normal, btScalar fraction, int subMesh,
                       int index) override {
        btCollisionWorld::LocalShapeInfo info{subMesh, index};
        btCollisionWorld::LocalRayResult hit(
            &object, &info, object.getWorldTransform().getBasis() * normal, fraction);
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
    const __m128 apart = _mm_or_ps(_mm_cmpgt_ps(_mm_loadu_ps(&lo1.x()), _mm_loadu_ps(&hi2.x())),
                                   _mm_cmplt_ps(_mm_loadu_ps(&hi1.x()), _mm_loadu_ps(&lo2.x())));
    return (_mm_movemask_ps(apart) & 7) == 0;
#else
    return boxesOverlap(lo1, hi1, lo2, hi2);
#endif
}

namespace {}  // namespace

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
unsigned overlapFour(const std::vector<float> (&bounds)[6], std::size_t first, const btVector3& lo,
                     const btVector3& hi) {
#if defined(__SSE2__)
    __m128 apart = _mm_setzero_ps();
    for (int k = 0; k < 3; ++k) {
        apart = _mm_or_ps(apart,
                          _mm_cmpgt_ps(_mm_loadu_ps(bounds[k].data() + first), _mm_set1_ps(hi[k])));
        apart = _mm_or_ps(
            apart, _mm_cmplt_ps(_mm_loadu_ps(bounds[3 + k].data() + first), _mm_set1_ps(lo[k])));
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
    BulletCaster(const btVector3& from, const btVector3& to, btCollisionWorld::RayResultCallback& r)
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
    if (world_ != &world || version_ != world.staticsVersion()) return false;
    btVector3 lo, hi;
    rayBox(from, to, lo, hi);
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
        const btDbvtVolume v = proxy->leaf
                                   ? proxy->leaf->volume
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
    if (rayPatches_.empty()) rayPatches_.resize(kRayPatches);
    for (StaticPatch& p : rayPatches_)
        if (p.covers(*this, from, to)) return p;
    StaticPatch& p = rayPatches_[nextRayPatch_];
    nextRayPatch_ = (nextRayPatch_ + 1) % rayPatches_.size();
    return p;
}

}  // namespace eng

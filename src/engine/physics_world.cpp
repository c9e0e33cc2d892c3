// The scene's Bullet world: making and ending it, Bullet's objects' owners, and the fixed step.

#include "engine/physics_world.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/engine.h"
#include "engine/log.h"
#include "engine/math.h"
#include "engine/object.h"
#include "engine/physics_internal.h"
#include "engine/scene.h"

namespace eng {

void PhysicsWorld::waitForMeshTrees() {
    treesPending_ = false;
    meshTrees_.reset();  // every tree built, and the worker gone until the next mesh comes
}

namespace {

constexpr std::size_t kMaxDebugLines = 1u << 16;

// Two things that never move never touch: static ground, walls and trigger volumes
// make no pairs with one another, however many of them overlap.
struct PairFilter : btOverlapFilterCallback {
    static bool fixed(const btBroadphaseProxy* p) {
        const auto* o = static_cast<const btCollisionObject*>(p->m_clientObject);
        return o && o->isStaticObject() && !o->isKinematicObject();
    }
    bool needBroadphaseCollision(btBroadphaseProxy* a, btBroadphaseProxy* b) const override {
        if ((a->m_collisionFilterGroup & b->m_collisionFilterMask) == 0 ||
            (b->m_collisionFilterGroup & a->m_collisionFilterMask) == 0)
            return false;
        return !(fixed(a) && fixed(b));
    }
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
// The step

void PhysicsWorld::step(float dt) {
    if (!(dt > 0.0f)) return;
    finishMeshTrees();
    if (anyShapeDirty_) rebuildDirtyShapes();
    syncBeforeStep(dt);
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
        const btTransform& t = im.body->getWorldTransform();
        const glm::quat q = glm::normalize(toGlm(t.getRotation()));
        GameObject& o = rb->gameObject();
        o.setPosition(toGlm(t.getOrigin()) - q * rb->centerOfMass);
        o.setRotation(q);
        // Read back, so the next step compares like with like under any parent.
        im.lastPosition = o.position();
        im.lastRotation = o.rotation();
        world_->updateSingleAabb(im.body.get());  // rays between steps see where it is
    }
}

}  // namespace eng

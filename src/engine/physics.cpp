// The physics components the game sees: rigid bodies and colliders, and the scene's
// ray casts and debug lines. The Bullet work is in physics_world.cpp.
//
// A body is built when it wakes, from the colliders on its object and below it (down
// to any object with a body of its own), as one compound shape. A collider with no
// body above it stands alone as a static object or trigger volume. Trigger colliders
// inside a body are not supported: they are left out with an error line.
//
// Settings read once, when the component wakes: a body's centre of mass, friction and
// restitution, a collider's size and its object's scale. Mass and the kinematic flag
// are rechecked every step.

#include "engine/physics.h"

#include <algorithm>
#include <cmath>

#include "engine/math.h"
#include "engine/object.h"
#include "engine/physics_world.h"
#include "engine/scene.h"

namespace eng {

// ---------------------------------------------------------------------------------
// RigidBody

RigidBody::RigidBody() : impl_(std::make_unique<Impl>()) {}

RigidBody::~RigidBody() {
    if (impl_->world) impl_->world->releaseBody(*this);
}

void RigidBody::Awake() {
    PhysicsWorld::of(scene()).buildBody(*this);
}

void RigidBody::OnEnable() {
    if (impl_->world) impl_->world->addBody(*this);
}

void RigidBody::OnDisable() {
    if (impl_->world) impl_->world->removeBody(*this);
}

void RigidBody::OnDestroy() {
    if (impl_->world) impl_->world->releaseBody(*this);
}

glm::vec3 RigidBody::velocity() const {
    return impl_->inWorld ? toGlm(impl_->body->getLinearVelocity()) : pendingVelocity_;
}

void RigidBody::setVelocity(const glm::vec3& v) {
    if (!mathx::isFinite(v)) return;
    if (!impl_->inWorld) {
        pendingVelocity_ = v;
        return;
    }
    if (!impl_->dynamic) return;
    btRigidBody& b = *impl_->body;
    b.setLinearVelocity(toBt(v) * b.getLinearFactor());
    b.activate();
}

glm::vec3 RigidBody::angularVelocity() const {
    return impl_->inWorld ? toGlm(impl_->body->getAngularVelocity()) : pendingAngular_;
}

void RigidBody::setAngularVelocity(const glm::vec3& w) {
    if (!mathx::isFinite(w)) return;
    if (!impl_->inWorld) {
        pendingAngular_ = w;
        return;
    }
    if (!impl_->dynamic) return;
    btRigidBody& b = *impl_->body;
    b.setAngularVelocity(toBt(w) * b.getAngularFactor());
    b.activate();
}

void RigidBody::setDrag(float d) {
    drag_ = d > 0.0f && std::isfinite(d) ? d : 0.0f;
}

void RigidBody::setConstraints(uint32_t c) {
    constraints_ = c & (FreezePositionX | FreezePositionY | FreezePositionZ | FreezeRotation);
    PhysicsWorld::applyConstraints(*this);
}

void RigidBody::addForce(const glm::vec3& f, ForceMode mode) {
    if (!mathx::isFinite(f)) return;
    Impl& im = *impl_;
    switch (mode) {
        case ForceMode::Force:
            im.accumulatedForce += f;
            return;
        case ForceMode::Acceleration:
            im.accumulatedAcceleration += f;
            return;
        case ForceMode::Impulse:
        case ForceMode::VelocityChange:
            break;
    }
    glm::vec3 dv = f;
    if (mode == ForceMode::Impulse) {
        if (!(mass > 0.0f)) return;
        dv /= mass;
    }
    if (!im.inWorld) {
        pendingVelocity_ += dv;
        return;
    }
    if (!im.dynamic) return;
    btRigidBody& b = *im.body;
    b.setLinearVelocity(b.getLinearVelocity() + toBt(dv) * b.getLinearFactor());
    b.activate();
}

void RigidBody::addTorque(const glm::vec3& t, ForceMode mode) {
    if (!mathx::isFinite(t)) return;
    Impl& im = *impl_;
    switch (mode) {
        case ForceMode::Force:
            im.accumulatedTorque += t;
            return;
        case ForceMode::Acceleration:
            im.accumulatedAngularAcceleration += t;
            return;
        case ForceMode::Impulse:
        case ForceMode::VelocityChange:
            break;
    }
    if (!im.body || !im.dynamic) return;
    btRigidBody& b = *im.body;
    const btVector3 dw = mode == ForceMode::Impulse
                             ? b.getInvInertiaTensorWorld() * (toBt(t) * b.getAngularFactor())
                             : toBt(t) * b.getAngularFactor();
    if (!im.inWorld) {
        pendingAngular_ += toGlm(dw);
        return;
    }
    b.setAngularVelocity(b.getAngularVelocity() + dw);
    b.activate();
}

void RigidBody::teleport(const glm::vec3& position, const glm::quat& rotation) {
    if (!mathx::isFinite(position) || !mathx::isFinite(rotation)) return;
    GameObject& o = gameObject();
    o.setPosition(position);
    o.setRotation(glm::normalize(rotation));
    Impl& im = *impl_;
    if (!im.body) return;
    im.lastPosition = o.position();
    im.lastRotation = o.rotation();
    btRigidBody& b = *im.body;
    const glm::vec3 origin = im.lastPosition + im.lastRotation * centerOfMass;
    b.setCenterOfMassTransform(btTransform(toBt(im.lastRotation), toBt(origin)));
    if (im.inWorld && im.world) {
        im.world->world().updateSingleAabb(&b);
        if (im.dynamic) b.activate();
    }
}

glm::vec3 RigidBody::worldCenterOfMass() const {
    if (impl_->inWorld) return toGlm(impl_->body->getCenterOfMassPosition());
    const GameObject& o = gameObject();
    return o.position() + o.rotation() * centerOfMass;
}

glm::vec3 RigidBody::pointVelocity(const glm::vec3& worldPoint) const {
    return velocity() + glm::cross(angularVelocity(), worldPoint - worldCenterOfMass());
}

// ---------------------------------------------------------------------------------
// Collider

Collider::Collider() : impl_(std::make_unique<Impl>()) {}

Collider::~Collider() {
    if (impl_->world) impl_->world->releaseCollider(*this);
}

RigidBody* Collider::attachedBody() const {
    for (const GameObject* o = &gameObject(); o; o = o->parent())
        if (RigidBody* rb = o->get<RigidBody>()) return rb;
    return nullptr;
}

void Collider::Awake() {
    PhysicsWorld& w = PhysicsWorld::of(scene());
    impl_->world = &w;
    if (RigidBody* rb = attachedBody()) {
        impl_->body = rb;
        RigidBody::Impl& bi = *rb->impl();
        // A body built already (this collider came later) takes it in; one that has
        // not woken yet gathers it when it does.
        if (bi.body && std::find(bi.members.begin(), bi.members.end(), this) == bi.members.end()) {
            bi.members.push_back(this);
            w.markShapeDirty(*rb);
        }
        return;
    }
    w.buildStatic(*this);
}

void Collider::OnEnable() {
    Impl& im = *impl_;
    if (!im.world) return;
    if (RigidBody* rb = im.body) {
        const RigidBody::Impl& bi = *rb->impl();
        if (bi.body && !isTrigger &&
            std::find(bi.colliders.begin(), bi.colliders.end(), this) == bi.colliders.end())
            im.world->markShapeDirty(*rb);
        return;
    }
    im.world->addStatic(*this);
}

void Collider::OnDisable() {
    Impl& im = *impl_;
    if (!im.world) return;
    if (RigidBody* rb = im.body) {
        const RigidBody::Impl& bi = *rb->impl();
        if (std::find(bi.colliders.begin(), bi.colliders.end(), this) != bi.colliders.end())
            im.world->markShapeDirty(*rb);
        return;
    }
    im.world->removeStatic(*this);
}

void Collider::OnDestroy() {
    if (impl_->world) impl_->world->releaseCollider(*this);
}

// ---------------------------------------------------------------------------------
// Scene queries

bool raycast(Scene& scene, const glm::vec3& origin, const glm::vec3& direction, float maxDistance,
             uint32_t layerMask, RaycastHit* hit) {
    PhysicsWorld* w = PhysicsWorld::find(scene);
    return w && w->raycast(origin, direction, maxDistance, layerMask, hit);
}

void drawDebugLine(Scene& scene, const glm::vec3& from, const glm::vec3& to,
                   const glm::vec3& color) {
    if (PhysicsWorld* w = PhysicsWorld::find(scene)) w->addDebugLine(from, to, color);
}

}  // namespace eng

// The physics world's bodies and static colliders: shapes from colliders, add, change, remove.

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

namespace {

// The length of each basis column of the world matrix is the scale along that local axis, with the
// parents' scales multiplied in. A length has no sign, so an axis mirrored by -2 comes out as 2.
glm::vec3 worldScale(const GameObject& o) {
    const glm::mat4 m = o.localToWorld();
    return {glm::length(glm::vec3(m[0])), glm::length(glm::vec3(m[1])),
            glm::length(glm::vec3(m[2]))};
}

// A mesh's bounds as Bullet's triangle mesh shape works them out for itself (the
// corner furthest along each axis, both ways, the first of equals in triangle order),
// in one pass instead of its six through a callback per triangle.
void meshBounds(const TriangleMesh& mesh, btVector3& lo, btVector3& hi) {
    // Slot 2k holds the greatest coordinate along axis k and slot 2k + 1 the greatest negated one,
    // which is the minimum. For x values 3 and -5, best[0] ends at 3 and best[1] at 5, so hi.x is
    // 3 and lo.x is -5.
    btScalar best[6];
    btVector3 at[6];
    for (btScalar& b : best) b = -btScalar(BT_LARGE_FLOAT);
    for (btVector3& v : at) v.setValue(0.0f, 0.0f, 0.0f);
    // Walking the indices rather than the vertices leaves out points that no triangle uses. The
    // indices are not checked here: makeShape has already refused a mesh with one out of range.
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
    // Set before anything can fail, so a collider whose shape cannot be made is not tried again,
    // and its error not logged again, at every rebuild of its body.
    im.shapeTried = true;
    // The order matters: a mesh shape points at meshData, which points into the arrays that
    // meshKeep holds alive.
    im.shape.reset();
    im.meshData.reset();
    im.meshKeep.reset();
    const glm::vec3 s = glm::abs(worldScale(c.gameObject()));
    const float largest = std::max(s.x, std::max(s.y, s.z));
    if (const auto* box = dynamic_cast<const BoxCollider*>(&c)) {
        // Half extents, as Bullet wants them, with a floor of 5 mm so a flat box keeps some
        // thickness. A size of (2, 1, 0) at scale 1 gives (1, 0.5, 0.005), and the margin below
        // then becomes 0.001.
        const glm::vec3 half = glm::max(glm::abs(box->size) * s * 0.5f, glm::vec3(0.005f));
        auto shape = std::make_unique<btBoxShape>(toBt(half));
        // The margin sits inside the box; keep it smaller than a thin box.
        shape->setMargin(std::min(0.04f, 0.2f * std::min(half.x, std::min(half.y, half.z))));
        im.shape = std::move(shape);
    } else if (const auto* sphere = dynamic_cast<const SphereCollider*>(&c)) {
        // A sphere cannot be stretched, so the largest scale wins: radius 0.5 under a scale of (1,
        // 2, 1) gives a ball of radius 1.
        im.shape =
            std::make_unique<btSphereShape>(std::max(std::abs(sphere->radius) * largest, 0.001f));
    } else if (const auto* capsule = dynamic_cast<const CapsuleCollider*>(&c)) {
        const float r = std::max(std::abs(capsule->radius) * std::max(s.x, s.z), 0.001f);
        const float h = std::abs(capsule->height) * s.y;
        // Bullet's capsule height is the straight part between the two cap centres, while ours
        // runs end to end. Radius 0.5 and height 2 leave 1; a height under twice the radius leaves
        // 0, which is a ball.
        im.shape = std::make_unique<btCapsuleShape>(r, std::max(h - 2.0f * r, 0.0f));
    } else if (const auto* meshCol = dynamic_cast<const MeshCollider*>(&c)) {
        const std::string where = "MeshCollider on \"" + c.gameObject().path() + "\"";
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
        // Bullet reads the vertices through these indices without a bounds check, and so does
        // meshBounds below, so one bad index refuses the whole mesh.
        for (uint32_t i : mesh->indices) {
            if (i >= mesh->vertices.size()) {
                c.log().error(where + " has a triangle index out of range.");
                return;
            }
        }
        // This only describes the arrays and copies nothing, so the mesh must outlive the shape;
        // meshKeep sees to that.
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
        // Must come before the shape is constructed: its constructor takes premade bounds when
        // there are some and otherwise works them out itself.
        im.meshData->setPremadeAabb(lo, hi);
        // A scaled mesh is built here and now: Bullet rescales it through its tree.
        if (s != glm::vec3(1.0f)) later = nullptr;
        // The last argument says whether to build the tree in the constructor, which happens only
        // when no batch was given to take it.
        auto shape =
            std::make_unique<btBvhTriangleMeshShape>(im.meshData.get(), true, later == nullptr);
        if (s != glm::vec3(1.0f)) shape->setLocalScaling(toBt(s));
        // The batch gets a plain pointer, which stays good when the shape moves into im.shape, but
        // the shape must not be destroyed while its tree is still building.
        if (later) later->add(shape.get());
        im.shape = std::move(shape);
        im.meshKeep = mesh;
    } else {
        c.log().error("Collider on \"" + c.gameObject().path() + "\" has no shape Bullet knows.");
    }
}

// Collects colliders whether or not they are enabled; rebuildShape does the choosing. The starting
// object's own body is not looked at, only those of its descendants, where the walk stops.
void gatherMembers(GameObject& o, std::vector<Collider*>& out) {
    for (const auto& comp : o.components())
        if (auto* c = dynamic_cast<Collider*>(comp.get())) out.push_back(c);
    for (GameObject* child : o.children())
        if (!child->get<RigidBody>()) gatherMembers(*child, out);  // a body of its own
}

// Removes in constant time by moving the last entry into the gap, so the list's order is not kept.
// Taking slot 1 out of four moves entry 3 to slot 1 and rewrites its stored slot to match. The
// slot must be current and the list not empty.
template <class T>
void swapRemove(std::vector<T*>& list, std::size_t slot, std::size_t T::Impl::*slotField) {
    T* last = list.back();
    list[slot] = last;
    (last->impl()->*slotField) = slot;
    list.pop_back();
}

}  // namespace

// ---------------------------------------------------------------------------------
// Bodies

void PhysicsWorld::buildBody(RigidBody& rb) {
    // Builds the body but does not put it in the world; addBody does that. A second call returns
    // at once, so the settings copied below are taken once.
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
        // Done for colliders that have not woken yet as well. When one wakes later it finds itself
        // among the members and is not added twice.
        ci.body = &rb;
        ci.world = this;
    }
    // The compound starts empty and the body massless; rebuildShape fills in both the children and
    // the mass.
    im.shape = std::make_unique<btCompoundShape>();
    btRigidBody::btRigidBodyConstructionInfo info(0.0f, nullptr, im.shape.get());
    info.m_friction = rb.friction;
    info.m_restitution = rb.restitution;
    im.body = std::make_unique<btRigidBody>(info);
    btRigidBody& b = *im.body;
    b.setUserPointer(&rb);
    // The index records what type the user pointer has: a RigidBody here, a Collider for the
    // objects buildStatic makes.
    b.setUserIndex(static_cast<int>(PhysicsOwner::Body));
    // Gravity and drag are applied by step(), not by Bullet.
    b.setFlags(b.getFlags() | BT_DISABLE_WORLD_GRAVITY);
    b.setGravity(btVector3(0.0f, 0.0f, 0.0f));
    b.setDamping(0.0f, 0.0f);
    // Bullet's default thresholds (0.8 m/s, 1 rad/s) would stop a slowly rolling barrel
    // dead; a body sleeps only once it is all but still.
    b.setSleepingThresholds(0.05f, 0.05f);
    // With the flag already right, setUpKind below sees no change of kind and does not build the
    // shapes a second time.
    im.dynamic = rb.mass > 0.0f && !rb.isKinematic;  // before the shape: meshes need it
    rebuildShape(rb);
    setUpKind(rb);
    applyConstraints(rb);
    const GameObject& o = rb.gameObject();
    im.lastPosition = o.position();
    im.lastRotation = o.rotation();
    b.setCenterOfMassTransform(bodyPose(im.lastPosition, im.lastRotation, rb.centerOfMass));
}

void PhysicsWorld::releaseBody(RigidBody& rb) {
    // Reached from both OnDestroy and the destructor; the second call finds nothing left to do.
    // The body must leave the world while it still exists, and it goes before the compound shape
    // it points at.
    RigidBody::Impl& im = *rb.impl_;
    removeBody(rb);
    // Colliders can outlive the body, so their pointers to it are cleared, except where a collider
    // has since been given to another body.
    for (Collider* c : im.members)
        if (c->impl() && c->impl()->body == &rb) c->impl()->body = nullptr;
    im.members.clear();
    im.colliders.clear();
    im.body.reset();
    im.motion.reset();
    im.shape.reset();
}

// Makes the body dynamic, kinematic or static from its present mass and flag. Mass 5 is dynamic,
// mass 5 with isKinematic is kinematic, and mass 0 without it is static. The body must have been
// built.
void PhysicsWorld::setUpKind(RigidBody& rb) {
    RigidBody::Impl& im = *rb.impl_;
    btRigidBody& b = *im.body;
    const bool wasIn = im.inWorld;
    // Bullet files a body by its group and flags when it is added, so it comes out for the change
    // and goes back in below. The bodies_ list, the slot and inWorld are left alone, since the
    // body counts as present throughout.
    if (wasIn) {
        world_->removeRigidBody(&b);
        forget(&b);
    }
    const bool wasDynamic = im.dynamic;
    const bool wasKinematic = im.kinematic;
    im.kinematic = rb.isKinematic;
    im.builtMass = rb.mass;
    im.dynamic = rb.mass > 0.0f && !rb.isKinematic;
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
        // A kinematic body is moved by its transform, not by forces, so it must not fall asleep
        // between moves.
        b.setActivationState(DISABLE_DEACTIVATION);
    } else if (wasKinematic) {
        // Plain setActivationState is ignored once deactivation has been disabled; only the forced
        // call gets the body out of that state, so that it can sleep again.
        b.forceActivationState(ACTIVE_TAG);
    }
    // A fixed body that kept its old velocity would still pass it on to whatever touches it.
    if (!im.dynamic) {
        b.setLinearVelocity(btVector3(0.0f, 0.0f, 0.0f));
        b.setAngularVelocity(btVector3(0.0f, 0.0f, 0.0f));
    }
    if (wasIn) {
        world_->addRigidBody(&b, groupOf(rb), btBroadphaseProxy::AllFilter);
        if (im.dynamic) b.activate();
    }
}

// Inertia depends on the shapes as well as the mass, so this runs after a change to either. It
// needs im.dynamic to be up to date, as any other kind gets zero mass.
void PhysicsWorld::updateMass(RigidBody& rb) {
    RigidBody::Impl& im = *rb.impl_;
    btRigidBody& b = *im.body;
    if (!im.dynamic) {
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
        // The parallel axis rule: mass times the squared distance from each axis. A mass of 10
        // with its shape at (0, 1, 0) adds (10, 0, 10).
        inertia += m * btVector3(d.y() * d.y() + d.z() * d.z(), d.x() * d.x() + d.z() * d.z(),
                                 d.x() * d.x() + d.y() * d.y());
    } else if (cs.getNumChildShapes() > 1) {
        cs.calculateLocalInertia(m, inertia);  // the box around all of them
    }
    // Written as a negated test so that NaN falls in here too, along with zero or negative
    // inertia.
    if (!(inertia.x() > 0.0f && inertia.y() > 0.0f && inertia.z() > 0.0f)) {
        // A solid ball has 2/5 of m r squared, which for r = 0.5 is 0.1 m: mass 10 gives 1 about
        // each axis.
        const float k = 0.1f * m;  // a half-metre ball, for a body without shapes
        inertia = btVector3(k, k, k);
    }
    b.setMassProps(m, inertia);
    // setMassProps stores the inertia in the body's own axes; the world-space tensor, which
    // addTorque reads for impulses, has to be refreshed separately.
    b.updateInertiaTensor();
}

// Joins the layers of the body's object and of its built-in colliders, plus Bullet's own group for
// the kind of body. It reads im.dynamic and im.kinematic, so those must be set first.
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
    // Each factor is 0 for a frozen axis and 1 for a free one: freezing X and Z gives (0, 1, 0).
    // Multiplying the velocities by it too stops motion already under way along a frozen axis.
    const glm::vec3 lf(c & RigidBody::FreezePositionX ? 0.0f : 1.0f,
                       c & RigidBody::FreezePositionY ? 0.0f : 1.0f,
                       c & RigidBody::FreezePositionZ ? 0.0f : 1.0f);
    const glm::vec3 af(c & RigidBody::FreezeRotationX ? 0.0f : 1.0f,
                       c & RigidBody::FreezeRotationY ? 0.0f : 1.0f,
                       c & RigidBody::FreezeRotationZ ? 0.0f : 1.0f);
    rb.pendingVelocity_ *= lf;
    rb.pendingAngular_ *= af;
    // Constraints may be set before the body wakes; buildBody then calls this again to hand them
    // to Bullet.
    if (!im.body) return;
    btRigidBody& b = *im.body;
    b.setLinearFactor(toBt(lf));
    b.setAngularFactor(toBt(af));
    b.setLinearVelocity(b.getLinearVelocity() * toBt(lf));
    b.setAngularVelocity(b.getAngularVelocity() * toBt(af));
}

// Puts a built body into the world at its object's present pose, as the object may have moved
// while the body was out.
void PhysicsWorld::addBody(RigidBody& rb) {
    RigidBody::Impl& im = *rb.impl_;
    if (im.inWorld || !im.body) return;
    btRigidBody& b = *im.body;
    const GameObject& o = rb.gameObject();
    im.lastPosition = o.position();
    im.lastRotation = o.rotation();
    b.setCenterOfMassTransform(bodyPose(im.lastPosition, im.lastRotation, rb.centerOfMass));
    if (im.dynamic) {
        // Velocities set while the body was out of the world take effect here. They are masked
        // again because they may have been set after the constraints were applied.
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
    // The slot must equal the body's index in bodies_, as removeBody relies on it to find the
    // entry.
    im.slot = bodies_.size();
    bodies_.push_back(&rb);
}

// Takes the body out of the world but keeps it built, so addBody can put it back. Does nothing
// when it is not in.
void PhysicsWorld::removeBody(RigidBody& rb) {
    RigidBody::Impl& im = *rb.impl_;
    if (!im.inWorld || !im.body) return;
    btRigidBody& b = *im.body;
    world_->removeRigidBody(&b);
    forget(&b);
    swapRemove(bodies_, im.slot, &RigidBody::Impl::slot);
    im.inWorld = false;
    // Switched back on, the body starts at rest where its object is then.
    rb.pendingVelocity_ = glm::vec3(0.0f);
    rb.pendingAngular_ = glm::vec3(0.0f);
    im.accumulatedForce = im.accumulatedTorque = glm::vec3(0.0f);
    im.accumulatedAcceleration = im.accumulatedAngularAcceleration = glm::vec3(0.0f);
    // Last, so the body is no longer in the list being searched, yet its shape and pose still say
    // where it was.
    wakeBodiesNear(b);
}

// Only marks the body, so several colliders switched on or off together cost a single rebuild.
void PhysicsWorld::markShapeDirty(RigidBody& rb) {
    rb.impl_->shapeDirty = true;
    anyShapeDirty_ = true;
}

// Refills the compound from the members that are enabled, not triggers and have a shape. Children
// and im.colliders are filled in step, so child i of the compound belongs to colliders[i].
void PhysicsWorld::rebuildShape(RigidBody& rb) {
    RigidBody::Impl& im = *rb.impl_;
    im.shapeDirty = false;
    if (!im.shape) return;
    btCompoundShape& cs = *im.shape;
    // Bullet fills a removed child's place with the last one, so going from the end leaves nothing
    // to move.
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
                ci.warnedTrigger = true;
                c->log().error("Trigger collider on \"" + c->gameObject().path() +
                               "\" is part of a rigid body; triggers must stand alone, so it "
                               "is left out.");
            }
            continue;
        }
        // Shapes are kept from one rebuild to the next, so switching a collider off and on does
        // not read its size again.
        if (!ci.shapeTried) makeShape(*c, im.dynamic);
        if (!ci.shape) continue;
        const GameObject& co = c->gameObject();
        // Bullet puts a body's origin at its centre of mass, so children are placed relative to
        // that. With an unrotated body at (10, 0, 0), a centre of mass of (0, 0.5, 0) and a
        // collider centred at world (10, 1, 2), the child sits at (0, 0.5, 2). Scale is not
        // undone, since the shape already has it.
        const glm::vec3 p = bqi * (co.transformPoint(c->center) - bp) - rb.centerOfMass;
        const glm::quat q = glm::normalize(bqi * co.rotation());
        cs.addChildShape(btTransform(toBt(q), toBt(p)), ci.shape.get());
        im.colliders.push_back(c);
    }
    if (im.body) {
        // New children mean a new inertia, and the bounds Bullet holds for a body in the world
        // must follow the new shape.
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
    // Makes the fixed object without adding it to the world. If no shape can be made, staticObject
    // stays empty and addStatic does nothing.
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
    if (!im.shape) return;
    btRigidBody::btRigidBodyConstructionInfo info(0.0f, nullptr, im.shape.get());
    // Bullet multiplies the two frictions: against the ground a body slides with the
    // friction it was given.
    info.m_friction = 1.0f;
    auto o = std::make_unique<btRigidBody>(info);  // mass 0: Bullet's static body
    // Contacts with a trigger are still found but push nothing.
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
        // The collider must leave the members before the rebuild, or it would be gathered straight
        // back into the compound.
        im.body = nullptr;
        RigidBody::Impl& bi = *rb->impl();
        bi.members.erase(std::remove(bi.members.begin(), bi.members.end(), &c), bi.members.end());
        // The compound must not keep pointing at a shape that is going away.
        if (std::find(bi.colliders.begin(), bi.colliders.end(), &c) != bi.colliders.end())
            rebuildShape(*rb);
    }
    // Out of the world first, then each thing before what it points at: object, shape, mesh
    // description, mesh.
    removeStatic(c);
    im.staticObject.reset();
    im.shape.reset();
    im.meshData.reset();
    im.meshKeep.reset();
}

void PhysicsWorld::staticsChanged() {
    // One counter serves every world, so no two worlds get the same version and a remembered
    // number cannot match a different world by chance. It is atomic so that holds across threads
    // too.
    static std::atomic<uint64_t> last{0};
    staticsVersion_ = ++last;
}

// Sets the object at the collider's centre in world space and notes the stamp of the pose used,
// which staticMoved compares later. The static object must exist.
void PhysicsWorld::placeStatic(Collider& c) {
    staticsChanged();
    Collider::Impl& im = *c.impl();
    const GameObject& o = c.gameObject();
    const btTransform t(toBt(o.rotation()), toBt(o.transformPoint(c.center)));
    im.staticObject->setWorldTransform(t);
    // Set along with the world transform so that no difference between the two reads as movement.
    im.staticObject->setInterpolationWorldTransform(t);
    im.placedStamp = o.worldStamp();
}

bool PhysicsWorld::staticMoved(const Collider& c) {
    return c.gameObject().worldStamp() != c.impl()->placedStamp;
}

// Places the object afresh each time, as it may have moved while the collider was off. A collider
// without a static object, or already in, is left alone.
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

// Keeps the static object and its shape, so switching the collider back on needs no rebuild.
void PhysicsWorld::removeStatic(Collider& c) {
    Collider::Impl& im = *c.impl();
    if (!im.inWorld || !im.staticObject) return;
    world_->removeRigidBody(btRigidBody::upcast(im.staticObject.get()));
    staticsChanged();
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
    // Resting bodies may sit a hair off the surface. With 5 cm added, a barrel whose box starts 3
    // cm above a vanished floor still counts as near and wakes to fall.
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

// Pairs are held by address. If a destroyed object's pair stayed, a new object at the same address
// could pass for one already touching, and its enter event would not be sent.
void PhysicsWorld::forget(const btCollisionObject* o) {
    const void* p = o;
    touching_.erase(std::remove_if(touching_.begin(), touching_.end(),
                                   [p](const auto& pr) { return pr.first == p || pr.second == p; }),
                    touching_.end());
}

}  // namespace eng

// The physics world's contact events: one scan of the manifolds, then enter, stay and exit.

#include "engine/physics_world.h"

#include <algorithm>
#include <string>

#include "engine/engine.h"
#include "engine/log.h"
#include "engine/object.h"
#include "engine/physics_internal.h"
#include "engine/scene.h"

namespace eng {

// ---------------------------------------------------------------------------------
// Contact events

PhysicsWorld::Side PhysicsWorld::sideOf(const btCollisionObject* o, int child) const {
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
        if (!e.a.colliderObject->activeInHierarchy() || !e.b.colliderObject->activeInHierarchy())
            continue;
        if (e.a.trigger || e.b.trigger) {
            if (e.a.trigger && e.b.trigger) continue;
            const Side& t = e.a.trigger ? e.a : e.b;
            const Side& x = e.a.trigger ? e.b : e.a;
            send(*t.colliderObject, *x.colliderObject, true);
            send(*x.colliderObject, *t.colliderObject, true);
            if (x.bodyObject && x.bodyObject != x.colliderObject)
                send(*x.bodyObject, *t.colliderObject, true);
        } else {
            if (!e.a.dynamic && !e.b.dynamic) continue;  // a kinematic body on the ground
            for (int side = 0; side < 2; ++side) {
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

}  // namespace eng

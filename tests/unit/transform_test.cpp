// Scene objects' world poses: whatever changes along the chain of parents (an
// object's own transform, an ancestor's, a new parent), the world pose read next is
// the one worked out from the current transforms, and the world stamp tells a moved
// object from one that stayed put.

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>
#include <string>

#include "engine/object.h"
#include "engine/scene.h"

#include "support/engine_rig.h"

namespace {

using eng::GameObject;

// Translation * rotation * scale of every object from the root down, from scratch.
glm::mat4 expectedWorld(const GameObject& o) {
    glm::mat4 local = glm::translate(glm::mat4(1.0f), o.localPosition()) *
                      glm::mat4_cast(o.localRotation()) *
                      glm::scale(glm::mat4(1.0f), o.localScale());
    return o.parent() ? expectedWorld(*o.parent()) * local : local;
}

void expectPose(const GameObject& o, const std::string& when) {
    SCOPED_TRACE(when);
    const glm::mat4 want = expectedWorld(o);
    const glm::mat4 got = o.localToWorld();
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) EXPECT_NEAR(got[c][r], want[c][r], 1e-4f) << c << "," << r;
    const glm::vec3 p(want * glm::vec4(1.0f, 2.0f, 3.0f, 1.0f));
    const glm::vec3 back = o.inverseTransformPoint(p);
    EXPECT_NEAR(back.x, 1.0f, 1e-3f);
    EXPECT_NEAR(back.y, 2.0f, 1e-3f);
    EXPECT_NEAR(back.z, 3.0f, 1e-3f);
    const glm::vec3 fwd = o.forward(), wantFwd = glm::normalize(glm::vec3(want[2]));
    EXPECT_NEAR(glm::dot(fwd, wantFwd), 1.0f, 1e-4f);
}

TEST(Transform, WorldPoseFollowsEveryChangeAlongTheChainOfParents) {
    testing_support::EngineRig rig;
    GameObject *root = nullptr, *mid = nullptr, *leaf = nullptr, *other = nullptr;
    rig.load([&](eng::Scene& s) {
        root = &s.create("Root");
        mid = &s.create("Mid", root);
        leaf = &s.create("Leaf", mid);
        other = &s.create("Other");
    });
    root->setLocalPosition({5, 0, 0});
    mid->setLocalRotation(glm::angleAxis(0.5f, glm::vec3(0, 1, 0)));
    mid->setLocalScale(glm::vec3(2.0f));
    leaf->setLocalPosition({0, 1, 2});
    other->setLocalPosition({0, 0, -7});
    other->setLocalRotation(glm::angleAxis(1.0f, glm::vec3(1, 0, 0)));
    expectPose(*leaf, "first read");

    const uint64_t still = leaf->worldStamp();
    EXPECT_EQ(leaf->worldStamp(), still) << "nothing changed";

    // Each change, read through the leaf: its own transform, then each ancestor's,
    // then a new parent and a change of that parent.
    const struct {
        const char* what;
        void (*change)(GameObject& root, GameObject& mid, GameObject& leaf, GameObject& other);
    } cases[] = {
        {"leaf moved",
         [](GameObject&, GameObject&, GameObject& l, GameObject&) {
             l.setLocalPosition(l.localPosition() + glm::vec3(1, 0, 0));
         }},
        {"leaf scaled",
         [](GameObject&, GameObject&, GameObject& l, GameObject&) {
             l.setLocalScale({1, 3, 1});
         }},
        {"middle turned",
         [](GameObject&, GameObject& m, GameObject&, GameObject&) {
             m.setLocalRotation(glm::angleAxis(-0.3f, glm::vec3(0, 0, 1)));
         }},
        {"root moved",
         [](GameObject& r, GameObject&, GameObject&, GameObject&) {
             r.setLocalPosition({r.localPosition().x, 4.0f, r.localPosition().z});
         }},
        {"root scaled", [](GameObject& r, GameObject&, GameObject&,
                           GameObject&) { r.setLocalScale(glm::vec3(0.5f)); }},
        {"new parent",
         [](GameObject&, GameObject&, GameObject& l, GameObject& o) { l.setParent(&o); }},
        {"new parent moved",
         [](GameObject&, GameObject&, GameObject&, GameObject& o) {
             o.setLocalPosition({9.0f, o.localPosition().y, o.localPosition().z});
         }},
        {"made a root",
         [](GameObject&, GameObject&, GameObject& l, GameObject&) { l.setParent(nullptr, true); }},
    };
    for (const auto& c : cases) {
        const uint64_t before = leaf->worldStamp();
        c.change(*root, *mid, *leaf, *other);
        EXPECT_NE(leaf->worldStamp(), before) << c.what;
        expectPose(*leaf, c.what);
    }

    // A child read before its parent's change and a parent read in between.
    GameObject* child = &rig.engine->scene()->create("Child", mid);
    child->setLocalPosition({1, 0, 0});
    expectPose(*child, "child first read");
    mid->setLocalPosition({0, 0, 3});
    expectPose(*mid, "parent read first");
    expectPose(*child, "then the child");
}

// Every way a pose is written reaches the world pose read next, of the object and of
// everything under it, whichever of them was read before; siblings read before a
// shared ancestor moved see it too, and a write of the value already there leaves the
// stamp alone.
TEST(Transform, EveryWritePathReachesTheCachedWorldPoses) {
    testing_support::EngineRig rig;
    GameObject *root = nullptr, *mid = nullptr, *a = nullptr, *b = nullptr, *other = nullptr;
    rig.load([&](eng::Scene& s) {
        root = &s.create("Root");
        mid = &s.create("Mid", root);
        a = &s.create("A", mid);
        b = &s.create("B", mid);
        other = &s.create("Other");
    });
    mid->setLocalPosition({0, 1, 0});
    a->setLocalPosition({1, 0, 0});
    b->setLocalPosition({-1, 0, 2});
    other->setLocalPosition({4, 0, 0});
    const struct {
        const char* what;
        void (*write)(GameObject& root, GameObject& mid, GameObject& a, GameObject& other);
    } writes[] = {
        {"setLocalPosition",
         [](GameObject& r, GameObject&, GameObject&, GameObject&) {
             r.setLocalPosition({2, 0, -3});
         }},
        {"setLocalRotation",
         [](GameObject&, GameObject& m, GameObject&, GameObject&) {
             m.setLocalRotation(glm::angleAxis(0.7f, glm::vec3(0, 1, 0)));
         }},
        {"setLocalScale",
         [](GameObject& r, GameObject&, GameObject&, GameObject&) {
             r.setLocalScale(glm::vec3(1.5f));  // even: forward stays the turned z
         }},
        {"setPosition",
         [](GameObject&, GameObject& m, GameObject&, GameObject&) {
             m.setPosition({5, 5, 5});
         }},
        {"setRotation",
         [](GameObject& r, GameObject&, GameObject&, GameObject&) {
             r.setRotation(glm::angleAxis(-0.4f, glm::vec3(1, 0, 0)));
         }},
        {"setEulerAngles",
         [](GameObject&, GameObject& m, GameObject&, GameObject&) {
             m.setEulerAngles({10, 20, 30});
         }},
        {"lookAt",
         [](GameObject& r, GameObject&, GameObject&, GameObject&) {
             r.lookAt({30, 4, -9});
         }},
        {"setParent keeping the world pose",
         [](GameObject&, GameObject& m, GameObject&, GameObject& o) { m.setParent(&o, true); }},
        {"parent's new parent moved",
         [](GameObject&, GameObject&, GameObject&, GameObject& o) {
             o.setLocalPosition({-6, 2, 1});
         }},
        {"setParent",
         [](GameObject& r, GameObject& m, GameObject&, GameObject&) { m.setParent(&r); }},
    };
    for (const auto& w : writes) {
        SCOPED_TRACE(w.what);
        // Everything read (and so cached) first, then written twice before the next read.
        expectPose(*a, "before");
        expectPose(*b, "before");
        const uint64_t aBefore = a->worldStamp(), bBefore = b->worldStamp();
        w.write(*root, *mid, *a, *other);
        w.write(*root, *mid, *a, *other);
        EXPECT_NE(a->worldStamp(), aBefore);
        expectPose(*a, "after");
        EXPECT_NE(b->worldStamp(), bBefore) << "the sibling read after the other one";
        expectPose(*b, "after");
        expectPose(*mid, "after");
        const uint64_t still = a->worldStamp();
        w.write(*root, *mid, *a, *other);  // the same value again
        EXPECT_EQ(a->worldStamp(), still) << "nothing changed";
    }

    // An object made under a parent already read, and a parent changed while only the
    // parent (not the child) was read since.
    GameObject* late = &rig.engine->scene()->create("Late", a);
    late->setLocalPosition({0, 0, 1});
    expectPose(*late, "made late");
    root->setLocalPosition({7, 7, 7});
    expectPose(*root, "root read alone");
    root->setLocalPosition({8, 7, 7});
    expectPose(*late, "then the grandchild");
}

}  // namespace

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
    glm::mat4 local = glm::translate(glm::mat4(1.0f), o.localPosition) *
                      glm::mat4_cast(o.localRotation) * glm::scale(glm::mat4(1.0f), o.localScale);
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
    root->localPosition = {5, 0, 0};
    mid->localRotation = glm::angleAxis(0.5f, glm::vec3(0, 1, 0));
    mid->localScale = glm::vec3(2.0f);
    leaf->localPosition = {0, 1, 2};
    other->localPosition = {0, 0, -7};
    other->localRotation = glm::angleAxis(1.0f, glm::vec3(1, 0, 0));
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
         [](GameObject&, GameObject&, GameObject& l, GameObject&) { l.localPosition.x += 1.0f; }},
        {"leaf scaled",
         [](GameObject&, GameObject&, GameObject& l, GameObject&) {
             l.localScale = {1, 3, 1};
         }},
        {"middle turned",
         [](GameObject&, GameObject& m, GameObject&, GameObject&) {
             m.localRotation = glm::angleAxis(-0.3f, glm::vec3(0, 0, 1));
         }},
        {"root moved",
         [](GameObject& r, GameObject&, GameObject&, GameObject&) { r.localPosition.y = 4.0f; }},
        {"root scaled", [](GameObject& r, GameObject&, GameObject&,
                           GameObject&) { r.localScale = glm::vec3(0.5f); }},
        {"new parent",
         [](GameObject&, GameObject&, GameObject& l, GameObject& o) { l.setParent(&o); }},
        {"new parent moved",
         [](GameObject&, GameObject&, GameObject&, GameObject& o) { o.localPosition.x = 9.0f; }},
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
    child->localPosition = {1, 0, 0};
    expectPose(*child, "child first read");
    mid->localPosition = {0, 0, 3};
    expectPose(*mid, "parent read first");
    expectPose(*child, "then the child");
}

}  // namespace

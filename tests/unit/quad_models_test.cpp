// The quad models: every mesh is drawable as it stands (indices in range, unit
// normals that agree with the winding, a sane size, inside the quad's footprint and
// above the ground), the nine models tell apart, and the wheels sit where the car
// controller's wheels are: on the ground at rest, turning when the quad rolls, the
// front pair steering.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "content/world/quad_models.h"
#include "drive/car_controller.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/object.h"
#include "engine/physics.h"
#include "engine/scene.h"
#include "engine/store.h"

namespace {

using content::kQuadModels;
using content::quadMeshes;

void expectWellFormed(const eng::RenderMesh& m, const std::string& what) {
    SCOPED_TRACE(what);
    const std::size_t n = m.vertexCount();
    ASSERT_GT(m.triangleCount(), 0u);
    EXPECT_LT(n, 40000u) << "a quad is a few thousand vertices, not a scan";
    ASSERT_EQ(m.normals.size(), n);
    ASSERT_EQ(m.colors.size(), n);
    ASSERT_EQ(m.indices.size() % 3, 0u);
    for (uint32_t i : m.indices) ASSERT_LT(i, n);
    for (std::size_t i = 0; i < n; ++i) {
        ASSERT_NEAR(glm::length(m.normals[i]), 1.0f, 1e-3f) << "vertex " << i;
        ASSERT_TRUE(std::isfinite(m.positions[i].x + m.positions[i].y + m.positions[i].z));
        ASSERT_GE(m.colors[i].a, 1.0f);
    }
    // The renderer culls back faces: each corner's normal must lie on the side the
    // triangle's winding shows.
    for (std::size_t t = 0; t < m.indices.size(); t += 3) {
        const glm::vec3 a = m.positions[m.indices[t]], b = m.positions[m.indices[t + 1]],
                        c = m.positions[m.indices[t + 2]];
        const glm::vec3 face = glm::cross(b - a, c - a);
        ASSERT_GT(glm::length(face), 0.0f) << "triangle " << t / 3 << " has no area";
        for (int k = 0; k < 3; ++k)
            ASSERT_GT(glm::dot(face, m.normals[m.indices[t + k]]), 0.0f) << "triangle " << t / 3;
    }
}

struct Bounds {
    glm::vec3 lo{1e9f}, hi{-1e9f};
};
Bounds boundsOf(const eng::RenderMesh& m) {
    Bounds b;
    for (const glm::vec3& p : m.positions) {
        b.lo = glm::min(b.lo, p);
        b.hi = glm::max(b.hi, p);
    }
    return b;
}

glm::vec3 meanColor(const eng::RenderMesh& m) {
    glm::vec3 sum(0.0f);
    for (const glm::vec4& c : m.colors) sum += glm::vec3(c);
    return sum / static_cast<float>(m.colors.size());
}

TEST(QuadModels, EveryMeshIsWellFormedAndFitsItsQuad) {
    for (int model = 0; model < kQuadModels; ++model)
        for (bool rider : {false, true}) {
            const std::string name =
                "model " + std::to_string(model) + (rider ? " with rider" : " bare");
            const content::QuadMeshes& q = quadMeshes(model, rider);
            const drive::QuadSpec& figures = content::quadModelFigures(model);
            expectWellFormed(*q.body, name + ": body");
            expectWellFormed(*q.lamps, name + ": lamps");
            for (std::size_t w = 0; w < 4; ++w)
                expectWellFormed(*q.wheels[w], name + ": wheel " + std::to_string(w));
            for (int p = 0; p < content::kBarPoses; ++p)
                expectWellFormed(*q.bars(p), name + ": bars " + std::to_string(p));

            SCOPED_TRACE(name);
            const Bounds body = boundsOf(*q.body);
            EXPECT_GT(body.lo.y, 0.05f) << "nothing of the body drags on the ground";
            EXPECT_LT(body.hi.y, rider ? 2.0f : 1.3f);
            EXPECT_LT(std::fabs(body.lo.x + body.hi.x), 0.02f) << "left and right match";
            EXPECT_LT(body.hi.x, 0.5f * figures.track + 0.3f);
            EXPECT_GT(body.hi.z, 0.5f * figures.wheelBase + figures.wheelRadius) << "nose ahead";
            EXPECT_LT(body.hi.z, 0.5f * figures.wheelBase + figures.wheelRadius + 0.5f);
            EXPECT_LT(body.lo.z, -0.5f * figures.wheelBase - figures.wheelRadius * 0.5f);
            EXPECT_GT(body.lo.z, -0.5f * figures.wheelBase - figures.wheelRadius - 0.5f);
            // Headlights at the front, where the headlight shines from.
            const Bounds lamps = boundsOf(*q.lamps);
            EXPECT_GT(lamps.hi.z, 0.5f * figures.wheelBase + 0.3f);
            EXPECT_GT(content::quadHeadlightPoint(model).z, 0.5f * figures.wheelBase + 0.3f);
            // Each wheel is as big as the controller's wheel, round its own axle.
            for (const auto& wheel : q.wheels) {
                float radius = 0.0f;
                for (const glm::vec3& p : wheel->positions)
                    radius = std::max(radius, std::hypot(p.y, p.z));
                EXPECT_NEAR(radius, figures.wheelRadius, 0.004f);
                const Bounds wb = boundsOf(*wheel);
                EXPECT_LT(wb.hi.x - wb.lo.x, 0.4f);
            }
        }
    // Built once: every call hands out the same meshes, and the rider changes only
    // the body.
    EXPECT_EQ(quadMeshes(3, true).body.get(), quadMeshes(3, true).body.get());
    EXPECT_NE(quadMeshes(3, true).body.get(), quadMeshes(3, false).body.get());
    EXPECT_EQ(quadMeshes(3, true).wheels[0].get(), quadMeshes(3, false).wheels[0].get());
    EXPECT_GT(quadMeshes(3, true).body->vertexCount(), quadMeshes(3, false).body->vertexCount());
}

TEST(QuadModels, EachBarPoseIsMadeOnceWhoeverAsksFirst) {
    // Poses are made on first use; threads asking for the same one at once all get
    // the one mesh, and a pose out of range is the nearest lock's.
    const content::QuadMeshes& q = quadMeshes(6, true);
    std::vector<const eng::RenderMesh*> seen(8 * content::kBarPoses);
    std::vector<std::thread> askers;
    for (int t = 0; t < 8; ++t)
        askers.emplace_back([&q, &seen, t] {
            for (int p = 0; p < content::kBarPoses; ++p)
                seen[static_cast<std::size_t>(t * content::kBarPoses + p)] =
                    q.bars((p + t) % content::kBarPoses).get();
        });
    for (std::thread& t : askers) t.join();
    for (int t = 0; t < 8; ++t)
        for (int p = 0; p < content::kBarPoses; ++p) {
            const eng::RenderMesh* m = seen[static_cast<std::size_t>(t * content::kBarPoses + p)];
            ASSERT_NE(m, nullptr);
            EXPECT_EQ(m, q.bars((p + t) % content::kBarPoses).get());
        }
    EXPECT_NE(q.bars(0).get(), q.bars(content::kBarPoses - 1).get());
    EXPECT_EQ(q.bars(-3).get(), q.bars(0).get());
    EXPECT_EQ(q.bars(content::kBarPoses + 4).get(), q.bars(content::kBarPoses - 1).get());
}

TEST(QuadModels, EachModelLooksItsOwn) {
    // Colour schemes: no two of the nine bodies share one.
    for (int a = 0; a < kQuadModels; ++a)
        for (int b = a + 1; b < kQuadModels; ++b)
            EXPECT_GT(glm::distance(meanColor(*quadMeshes(a, false).body),
                                    meanColor(*quadMeshes(b, false).body)),
                      0.03f)
                << "models " << a << " and " << b;
    // Shapes: the five garage quads differ in their parts and their outline.
    std::set<std::size_t> counts;
    for (int a = 0; a < content::kPlayerQuadModels; ++a) {
        counts.insert(quadMeshes(a, false).body->vertexCount());
        for (int b = a + 1; b < content::kPlayerQuadModels; ++b) {
            const Bounds x = boundsOf(*quadMeshes(a, false).body);
            const Bounds y = boundsOf(*quadMeshes(b, false).body);
            const float apart = std::max(glm::length(x.lo - y.lo), glm::length(x.hi - y.hi));
            EXPECT_GT(apart, 0.02f) << "models " << a << " and " << b;
        }
    }
    EXPECT_EQ(counts.size(), 5u);
    // A rival rides the garage quad it races on, in its own colours.
    for (int k = 0; k < content::kRivalQuadModels; ++k) {
        const int rival = content::rivalQuadModel(k);
        EXPECT_EQ(content::quadModelFigures(rival).name, drive::kQuadSpecs[k + 1].name);
        EXPECT_EQ(quadMeshes(rival, false).body->vertexCount(),
                  quadMeshes(k + 1, false).body->vertexCount());
    }
}

// A quad (or a bare stand) on flat ground with a model on it.
struct Rig {
    eng::Log log;
    std::unique_ptr<eng::SavedStore> store = eng::SavedStore::inMemory(log);
    std::unique_ptr<eng::Engine> engine = std::make_unique<eng::Engine>(log, *store);
    drive::CarController* car = nullptr;
    eng::GameObject* quad = nullptr;
    eng::GameObject* model = nullptr;
    eng::GameObject* standModel = nullptr;

    explicit Rig(int look) {
        engine->registerScene("Flat", [this, look](eng::Scene& s) {
            eng::GameObject& ground = s.create("Ground");
            ground.layer = eng::layers::Ground;
            auto mesh = std::make_shared<eng::TriangleMesh>();
            const float e = 500.0f;
            mesh->vertices = {{-e, 0, -e}, {e, 0, -e}, {e, 0, e}, {-e, 0, e}};
            mesh->indices = {0, 2, 1, 0, 3, 2};
            ground.add<eng::MeshCollider>().mesh = mesh;
            quad = &s.create("Quad");
            quad->setEulerAngles({0.0f, 30.0f, 0.0f});
            car = &drive::equipQuad(*quad, content::quadModelFigures(look));
            model = &content::addQuadModel(s, *quad, look, true);
            eng::GameObject& stand = s.create("Turntable");
            stand.setLocalPosition({10.0f, 0.0f, 0.0f});
            standModel = &content::addQuadModel(s, stand, look, false);
        });
        engine->loadSceneNow("Flat");
    }
    void run(double seconds) {
        const double end = engine->time().time() + seconds;
        while (engine->time().time() + 1e-6 < end) engine->frame(1.0f / 60.0f);
    }
    eng::GameObject& wheel(int i) const {
        return *model->children()[static_cast<std::size_t>(i + 2)];
    }
};

TEST(QuadModels, WheelsSitOnTheControllersWheelsAndFollowThem) {
    for (int look : {0, 2, 4, content::rivalQuadModel(0)}) {
        SCOPED_TRACE("model " + std::to_string(look));
        Rig rig(look);
        const drive::QuadSpec& figures = content::quadModelFigures(look);
        rig.run(1.0);
        ASSERT_EQ(rig.car->wheelsOnGround(), 4);
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE("wheel " + std::to_string(i));
            const eng::GameObject& w = rig.wheel(i);
            const glm::vec3 contact = rig.car->wheels()[static_cast<std::size_t>(i)].contactPoint;
            const glm::vec3 under = rig.quad->inverseTransformPoint(contact);
            EXPECT_NEAR(under.x, w.localPosition().x, 0.02f) << "over its own wheel's contact";
            EXPECT_NEAR(under.z, w.localPosition().z, 0.02f);
            EXPECT_NEAR(glm::distance(w.position(), contact), figures.wheelRadius, 0.015f)
                << "the tyre stands on the ground";
        }

        // Rolling forward with the bars to the right: all four spin, the front pair
        // turns right, the rear pair stays straight.
        glm::vec3 upBefore[4];
        for (int i = 0; i < 4; ++i) upBefore[i] = rig.wheel(i).localRotation() * glm::vec3(0, 1, 0);
        rig.car->throttle = 0.5f;
        rig.car->steer = 1.0f;
        rig.run(0.6);
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE("wheel " + std::to_string(i));
            const glm::quat r = rig.wheel(i).localRotation();
            EXPECT_LT(glm::dot(upBefore[i], r * glm::vec3(0, 1, 0)), 0.95f) << "it turned";
            const glm::vec3 axle = r * glm::vec3(1, 0, 0);
            if (i < 2)
                EXPECT_LT(axle.z, -0.1f) << "steered right (its front swings to +x)";
            else
                EXPECT_NEAR(axle.z, 0.0f, 1e-3f);
            EXPECT_GT(rig.wheel(i).position().y, 0.5f * figures.wheelRadius);
        }

        // On a stand with no controller the wheels stay at rest.
        for (int i = 0; i < 4; ++i) {
            const eng::GameObject& w = *rig.standModel->children()[static_cast<std::size_t>(i + 2)];
            EXPECT_EQ(w.localPosition(), content::quadWheelRestPosition(figures, i));
            EXPECT_EQ(w.localRotation(), glm::quat(1, 0, 0, 0));
        }
    }
}

// The mean depth (z) of the mesh's points on one side (x beyond `side` * 0.2 m).
float meanDepthOutside(const eng::RenderMesh& m, float side) {
    float sum = 0.0f;
    int n = 0;
    for (const glm::vec3& p : m.positions)
        if (p.x * side > 0.2f) {
            sum += p.z;
            ++n;
        }
    return n ? sum / static_cast<float>(n) : 0.0f;
}

TEST(QuadModels, BarsAndArmsTurnWithTheFrontWheels) {
    for (int look : {0, 1, 4, content::rivalQuadModel(2)}) {
        SCOPED_TRACE("model " + std::to_string(look));
        Rig rig(look);
        const content::QuadMeshes& meshes = quadMeshes(look, true);
        const eng::MeshView* bars = rig.model->children()[6]->get<eng::MeshView>();
        ASSERT_EQ(rig.model->children()[6]->name(), "QuadBars");
        rig.run(0.5);
        const auto& straight = meshes.bars(content::kBarPoses / 2);
        EXPECT_EQ(bars->mesh, straight);
        // Right, then left: the bars' right end with the rider's right hand swings back
        // towards the seat on a right turn and forward on a left one, as far as the
        // wheels turn.
        for (float steer : {1.0f, -1.0f}) {
            SCOPED_TRACE("steer " + std::to_string(steer));
            rig.car->throttle = 0.3f;
            rig.car->steer = steer;
            rig.run(0.6);
            const float wheels = 0.5f * (rig.car->wheels()[0].steer + rig.car->wheels()[1].steer);
            ASSERT_GT(wheels * steer, 0.1f);
            EXPECT_EQ(bars->mesh, meshes.bars(content::quadBarPose(rig.car->model, wheels)));
            EXPECT_NE(bars->mesh, straight);
            const float back =
                steer * (meanDepthOutside(*straight, 1.0f) - meanDepthOutside(*bars->mesh, 1.0f));
            const float forward =
                steer * (meanDepthOutside(*bars->mesh, -1.0f) - meanDepthOutside(*straight, -1.0f));
            EXPECT_GT(back, 0.02f);
            EXPECT_GT(forward, 0.02f);
        }
        rig.car->steer = 0.0f;
        rig.run(1.0);
        EXPECT_EQ(bars->mesh, straight) << "straight again when the wheels are";
        // A model on a stand keeps its bars straight.
        EXPECT_EQ(rig.standModel->children()[6]->require<eng::MeshView>().mesh,
                  quadMeshes(look, false).bars(content::kBarPoses / 2));
    }
}

TEST(QuadModels, HandsStayOnTheGripsAtEveryLock) {
    for (int model = 0; model < kQuadModels; ++model) {
        const float lock = content::quadModelFigures(model).steerAngle * 3.14159265f / 180.0f;
        for (int side : {-1, 1}) {
            const content::QuadRiderArm rest = content::quadRiderArm(model, side, 0.0f);
            const float upper = glm::distance(rest.shoulder, rest.elbow);
            const float fore = glm::distance(rest.elbow, rest.hand);
            for (float t : {-1.0f, -0.5f, 0.0f, 0.5f, 1.0f}) {
                SCOPED_TRACE("model " + std::to_string(model) + " side " + std::to_string(side) +
                             " turn " + std::to_string(t));
                const content::QuadRiderArm arm = content::quadRiderArm(model, side, t * lock);
                EXPECT_LT(glm::distance(arm.hand, arm.grip), 0.005f) << "the hand holds on";
                EXPECT_NEAR(glm::distance(arm.shoulder, arm.elbow), upper, 0.002f);
                EXPECT_NEAR(glm::distance(arm.elbow, arm.hand), fore, 0.002f);
                EXPECT_LT(glm::distance(arm.shoulder, rest.shoulder), 0.08f)
                    << "the shoulder leans a little, it does not leave the rider";
                // The elbow bends out and down, never into the rider's chest.
                const float sx = static_cast<float>(side);
                EXPECT_GT(sx * arm.elbow.x, std::min(sx * arm.shoulder.x, sx * arm.grip.x));
                EXPECT_LT(arm.elbow.y, arm.shoulder.y);
            }
        }
    }
}

}  // namespace

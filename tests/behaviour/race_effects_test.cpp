// The effects on the racers' quads: rear-wheel dust off the road and none on asphalt
// unless sliding, exhaust thicker with the throttle, the nitro flame shown while the
// boost runs, and in a whole race at the lowest quality a few hundred particles at most.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "content/race_effects.h"
#include "drive/car_controller.h"
#include "engine/mesh.h"
#include "engine/particles.h"
#include "engine/physics.h"
#include "game/race/pause.h"
#include "support/engine_rig.h"
#include "support/game_fixture.h"

namespace {

using content::QuadEffects;

// A flat square grid of (n + 1)^2 vertices `step` metres apart, centred on the
// origin, as a ground collider's triangles; each vertex is handed to `vertex` with
// its row and column as it is added.
template <typename Vertex>
void flatGrid(eng::TriangleMesh& mesh, int n, float step, Vertex vertex) {
    for (int i = 0; i <= n; ++i)
        for (int j = 0; j <= n; ++j) {
            mesh.vertices.push_back(
                {step * static_cast<float>(i - n / 2), 0.0f, step * static_cast<float>(j - n / 2)});
            vertex(i, j);
        }
    const auto side = static_cast<uint32_t>(n);
    for (uint32_t i = 0; i < side; ++i)
        for (uint32_t j = 0; j < side; ++j) {
            const uint32_t a = i * (side + 1) + j, b = a + side + 1;
            for (uint32_t k : {a, a + 1, b, b, a + 1, b + 1}) mesh.indices.push_back(k);
        }
}

// A quad with its effects on flat ground drawn with `material`; when `surface` is
// given the ground's vertices say they are made of it.
struct FlatRig {
    testing_support::EngineRig rig;
    drive::CarController* car = nullptr;
    QuadEffects* fx = nullptr;

    explicit FlatRig(const std::string& material, std::optional<eng::SurfaceId> surface = {}) {
        rig.engine->setQuality(4);
        rig.load([&](eng::Scene& s) {
            eng::GameObject& ground = s.create("Ground");
            ground.layer = eng::layers::Ground;
            auto mesh = std::make_shared<eng::TriangleMesh>();
            auto look = std::make_shared<eng::RenderMesh>();
            flatGrid(*mesh, 60, 4.0f, [](int, int) {});  // 4 m squares, 240 m a side
            ground.add<eng::MeshCollider>().mesh = mesh;
            look->positions = mesh->vertices;
            look->indices = mesh->indices;
            if (surface) look->surfaces.assign(look->positions.size(), *surface);
            auto& view = ground.add<eng::MeshView>();
            view.material = material;
            view.mesh = look;
            eng::GameObject& quad = s.create("Quad");
            car = &drive::equipQuad(quad, drive::kQuadSpecs[0]);
            fx = &content::addQuadEffects(s, quad);
        });
    }
    void run(double seconds) {
        for (double t = 0.0; t + 1e-9 < seconds; t += 1.0 / 60.0) rig.engine->frame(1.0f / 60.0f);
    }
    std::size_t dust() const { return fx->dustLeft->liveCount() + fx->dustRight->liveCount(); }
};

TEST(QuadEffects, RearWheelsThrowUpDustOffTheRoadOrWhenSliding) {
    using S = eng::SurfaceId;
    const struct {
        const char* material;
        std::optional<S> surface;
        bool handbrake;
        bool dust;
    } cases[] = {
        {"track_terrain", {}, false, true},       {"track_road", {}, false, false},
        {"track_road", {}, true, true},        // tyre smoke from the locked rear
        {"track_road", S::Dirt, false, true},  // a dirt stretch of the road
        {"track_terrain", S::Grass, false, true}, {"track_ramp", S::Ramp, false, false},  // planks
        {"track_road", S::Asphalt, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.material << " " << (c.surface ? int(*c.surface) : -1)
                                        << (c.handbrake ? " sliding" : ""));
        FlatRig r(c.material, c.surface);
        r.run(0.5);  // settle: standing still throws up nothing
        EXPECT_EQ(r.dust(), 0u);
        r.car->throttle = 1.0f;
        r.run(2.5);
        r.car->throttle = 0.0f;
        r.car->handbrake = c.handbrake;
        r.run(0.5);
        ASSERT_GT(r.car->speed(), 5.0f);
        if (c.dust)
            EXPECT_GT(r.dust(), 10u);
        else
            EXPECT_EQ(r.dust(), 0u);
        if (c.dust && c.handbrake) {
            const eng::Particle& p = r.fx->dustLeft->particles()[0];
            EXPECT_GT(p.startColor.b, 0.7f);  // pale grey, not brown
        }
    }
}

TEST(GroundSurfaces, EachPointReadsItsNearestVertexAcrossCellBorders) {
    // Vertices 3 m apart on both sides of the origin, each of its own made-up
    // surface, read at points all over: always the nearest vertex's (the first of
    // equals), found by walking them all.
    testing_support::EngineRig rig;
    std::shared_ptr<eng::RenderMesh> look;
    eng::Scene& s = rig.load([&look](eng::Scene& scene) {
        eng::GameObject& ground = scene.create("Ground");
        ground.layer = eng::layers::Ground;
        auto mesh = std::make_shared<eng::TriangleMesh>();
        look = std::make_shared<eng::RenderMesh>();
        const int n = 20;
        flatGrid(*mesh, n, 3.0f, [&](int i, int j) {
            look->surfaces.push_back(static_cast<eng::SurfaceId>((i * 7 + j * 3) % 9));
        });
        ground.add<eng::MeshCollider>().mesh = mesh;
        look->positions = mesh->vertices;
        look->indices = mesh->indices;
        auto& view = ground.add<eng::MeshView>();
        view.material = "track_terrain";
        view.mesh = look;
    });
    rig.engine->frame(1.0f / 60.0f);
    content::GroundSurfaces surfaces;
    surfaces.prepare(s);
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(seed >> 8) / static_cast<float>(1u << 24);
    };
    for (int k = 0; k < 300; ++k) {
        // Some exactly on the index's 4 m cell borders, the rest anywhere inside.
        glm::vec3 p(-29.0f + 58.0f * next(), 0.0f, -29.0f + 58.0f * next());
        if (k % 5 == 0) p.x = 4.0f * std::round(p.x / 4.0f);
        std::size_t nearest = 0;
        for (std::size_t i = 1; i < look->positions.size(); ++i) {
            const glm::vec3 d = look->positions[i] - p, e = look->positions[nearest] - p;
            if (glm::dot(d, d) < glm::dot(e, e)) nearest = i;
        }
        eng::SurfaceId got = eng::SurfaceId::Ground;
        ASSERT_TRUE(surfaces.at(s, p + glm::vec3(0, 0.2f, 0), {0, 1, 0}, 1.0f, &got))
            << p.x << " " << p.z;
        EXPECT_EQ(got, look->surfaces[nearest]) << p.x << " " << p.z;
    }
}

TEST(QuadEffects, ExhaustThickensWithTheThrottle) {
    FlatRig r("track_road");
    r.run(1.5);
    const std::size_t idle = r.fx->exhaust->liveCount();
    r.car->throttle = 1.0f;
    r.run(1.5);
    EXPECT_GT(idle, 0u);
    EXPECT_GT(r.fx->exhaust->liveCount(), 3 * idle);
    EXPECT_LE(r.fx->exhaust->liveCount(), r.fx->exhaust->capacity());
}

TEST(QuadEffects, SplashesOnlyWhenAsked) {
    FlatRig r("track_terrain");
    r.run(0.5);
    EXPECT_EQ(r.fx->splashes->liveCount(), 0u);
    EXPECT_EQ(r.fx->splash(30), 30);
    r.run(0.3);
    EXPECT_EQ(r.fx->splashes->liveCount(), 30u);
    r.run(1.0);  // the drops fall and are gone
    EXPECT_EQ(r.fx->splashes->liveCount(), 0u);
}

class RaceEffectsTest : public testing_support::GameFixture {};

TEST_F(RaceEffectsTest, TheFlameFollowsTheBoostAndTheLowestQualityStaysCheap) {
    store->setInt("LevelNumber", 1);  // five racers
    engine->setQuality(0);
    engine->autopilot = true;
    load("Race");
    auto* pause = engine->scene()->findObjectOfType<game::Pause>();
    eng::GameObject* player = engine->scene()->findWithTag("Player");
    ASSERT_NE(player, nullptr);
    eng::GameObject& flame = object(player->name() + "/NitroEff");

    std::size_t most = 0;
    bool flamed = false;
    for (int frame = 0; frame < 60 * 20; ++frame) {
        // Boost from 8 s to 10 s.
        if (frame == 60 * 8) pause->NitroDown();
        if (frame == 60 * 10) pause->NitroUp();
        engine->frame(1.0f / 60.0f);
        std::size_t live = 0;
        for (const auto* e : engine->scene()->findObjectsOfType<eng::ParticleEmitter>())
            live += e->liveCount();
        most = std::max(most, live);
        if (frame == 60 * 9) {
            EXPECT_TRUE(flame.activeInHierarchy());
            flamed = flame.require<eng::ParticleEmitter>().liveCount() > 0;
        }
    }
    EXPECT_TRUE(flamed);
    EXPECT_FALSE(flame.activeInHierarchy());
    EXPECT_GT(most, 20u);
    EXPECT_LE(most, 300u);
    for (const auto& line : logged->lines())
        EXPECT_EQ(line.text.find("QuadEffects"), std::string::npos) << line.text;
}

}  // namespace

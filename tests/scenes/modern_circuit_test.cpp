// The Modern circuit and its surroundings: both directions build within the race's
// rules, the race scene drives them, no scenery stands on the road (while the rail
// bridge spans it), and the street lamps are lit only under the night sky.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <glm/glm.hpp>
#include <string>
#include <unordered_map>
#include <vector>

#include "content/skies.h"
#include "content/track/modern_circuit.h"
#include "content/track/render_mesh.h"
#include "content/track/track_builder.h"
#include "content/track/track_mesh.h"
#include "content/world/modern_scenery.h"
#include "drive/waypoints.h"
#include "engine/light.h"
#include "engine/physics.h"
#include "engine/scene.h"
#include "support/game_fixture.h"

namespace {

using namespace content::track;
using testing_support::GameFixture;

float horizontal(const glm::vec3& a, const glm::vec3& b) {
    return std::hypot(a.x - b.x, a.z - b.z);
}

TEST(ModernCircuit, BuildsBothDirectionsWithinTheRules) {
    const TrackGeometry& g = modernCircuit();
    EXPECT_GE(g.line.length, 1500.0f);
    EXPECT_LE(g.line.length, 1800.0f);

    bool asphalt = false, concrete = false;
    for (const Sample& f : g.line.samples) {
        asphalt = asphalt || f.surface == Surface::Asphalt;
        concrete = concrete || f.surface == Surface::Concrete;
    }
    EXPECT_TRUE(asphalt);
    EXPECT_TRUE(concrete);

    for (Direction d : {Direction::Forward, Direction::Backward}) {
        const DirectionLayout& lay = g.layout(d);
        SCOPED_TRACE(d == Direction::Forward ? "forward" : "backward");
        EXPECT_GE(lay.checkpoints.size(), 6u);
        EXPECT_GE(lay.ramps.size(), 2u);
        // Waypoints: farther apart than the 40-unit pass radius, round the whole lap.
        ASSERT_GE(lay.waypoints.size(), 20u);
        for (std::size_t i = 0; i < lay.waypoints.size(); ++i) {
            float gap = horizontal(lay.waypoints[i], lay.waypoints[(i + 1) % lay.waypoints.size()]);
            EXPECT_GT(gap, 40.0f) << "waypoint " << i;
            EXPECT_LT(gap, 80.0f) << "waypoint " << i;
        }
        // The grid just past the finish, and a checkpoint shortly after its front row.
        float front = 0.0f;
        for (const Pose& spot : lay.grid) {
            float a = lay.lapDistance(g.line.samples[g.line.nearest(spot.position)].s);
            EXPECT_GT(a, 10.0f);
            EXPECT_LT(a, 60.0f);
            front = std::max(front, a);
        }
        float first = lay.lapDistance(lay.checkpoints.front().s);
        EXPECT_GT(first, front);
        EXPECT_LT(first - front, 40.0f);
        // Layouts from no obstacles at all to plenty, with both kinds of nitro.
        auto count = [&](int layout, auto pred) {
            int n = 0;
            for (const PlacedItem& it : lay.items[static_cast<std::size_t>(layout)])
                n += pred(it.kind);
            return n;
        };
        auto damage = [](ItemKind k) { return !isPickup(k); };
        auto coin = [](ItemKind k) { return k == ItemKind::Coin; };
        EXPECT_EQ(count(0, damage), 0);
        EXPECT_GE(count(0, coin), 20);
        EXPECT_GT(count(1, coin), count(0, coin));
        EXPECT_GE(count(2, damage), 10);
        EXPECT_GE(count(3, damage), 10);
        int nos = 0, gold = 0;
        for (int l = 0; l < kLayoutCount; ++l) {
            nos += count(l, [](ItemKind k) { return k == ItemKind::Nos; });
            gold += count(l, [](ItemKind k) { return k == ItemKind::NosYellow; });
        }
        EXPECT_GT(nos, 0);
        EXPECT_GT(gold, 0);
    }
}

// The scenery of both environments built into a scene of its own, both switched on.
class ModernScenery : public GameFixture {
  protected:
    void SetUp() override {
        GameFixture::SetUp();
        engine->registerScene("Scenery", [](eng::Scene& s) {
            eng::GameObject& day = s.create("ModernEnvDay");
            eng::GameObject& night = s.create("ModernEnvNight");
            content::buildModernScenery(s, day, night, modernCircuit());
        });
        load("Scenery");
    }

    template <class T>
    std::vector<T*> under(const std::string& env) {
        std::vector<T*> out;
        eng::GameObject& root = object(env);
        for (T* c : engine->scene()->findObjectsOfType<T>(true))
            if (&c->gameObject() == &root || c->gameObject().isDescendantOf(root)) out.push_back(c);
        return out;
    }
};

// Samples of the line in 20 m cells, to find the one nearest a point quickly.
class NearestSample {
  public:
    explicit NearestSample(const SampledLine& line) : line_(line) {
        for (std::size_t i = 0; i < line.size(); ++i) cells_[key(line[i].pos)].push_back(i);
    }
    // The nearest sample within 30 m horizontally, or null.
    const Sample* near(const glm::vec3& p) const {
        const Sample* best = nullptr;
        float bestD = 30.0f;
        for (int dz = -1; dz <= 1; ++dz)
            for (int dx = -1; dx <= 1; ++dx) {
                auto it = cells_.find(key(p + glm::vec3(static_cast<float>(dx) * kCell, 0.0f,
                                                        static_cast<float>(dz) * kCell)));
                if (it == cells_.end()) continue;
                for (std::size_t i : it->second) {
                    float d = horizontal(line_[i].pos, p);
                    if (d < bestD) {
                        bestD = d;
                        best = &line_[i];
                    }
                }
            }
        return best;
    }

  private:
    static constexpr float kCell = 20.0f;
    static int64_t key(const glm::vec3& p) {
        auto i = static_cast<int64_t>(std::floor(p.x / kCell));
        auto j = static_cast<int64_t>(std::floor(p.z / kCell));
        return i * 100003 + j;
    }
    const SampledLine& line_;
    std::unordered_map<int64_t, std::vector<std::size_t>> cells_;
};

TEST_F(ModernScenery, NothingStandsOnTheRoadButTheBridgeSpansIt) {
    const SampledLine& line = modernCircuit().line;
    const NearestSample nearest(line);
    // The space a racer drives through: the road and its kerbs, up to 5 m over them
    // (a jump from a ramp's lip stays under that).
    int inside = 0, overhead = 0;
    std::string firstInside;
    auto check = [&](const glm::vec3& p, const std::string& what) {
        const Sample* f = nearest.near(p);
        if (!f) return;
        float lateral = glm::dot(p - f->pos, f->right);
        float along = glm::dot(p - f->pos, f->tangent);
        if (std::abs(lateral) > f->halfWidth + kKerbWidth || std::abs(along) > line.spacing) return;
        float above = p.y - SampledLine::surfaceHeight(*f, lateral);
        if (above < 5.0f) {
            if (inside++ == 0) firstInside = what;
        } else {
            ++overhead;
        }
    };
    auto triangles = [&](const std::vector<glm::vec3>& v, const std::vector<uint32_t>& idx,
                         const std::string& what) {
        for (std::size_t t = 0; t + 2 < idx.size(); t += 3) {
            const glm::vec3 &a = v[idx[t]], &b = v[idx[t + 1]], &c = v[idx[t + 2]];
            for (const glm::vec3& p :
                 {a, b, c, (a + b) * 0.5f, (b + c) * 0.5f, (c + a) * 0.5f, (a + b + c) / 3.0f})
                check(p, what);
        }
    };
    for (const char* env : {"ModernEnvDay", "ModernEnvNight"}) {
        for (content::MeshView* v : under<content::MeshView>(env)) {
            if (v->gameObject().name() == "Ground") continue;  // flat, under the road
            ASSERT_NE(v->mesh, nullptr);
            triangles(v->mesh->positions, v->mesh->indices, v->gameObject().path());
        }
        auto solids = under<eng::MeshCollider>(env);
        ASSERT_EQ(solids.size(), 1u);
        triangles(solids[0]->mesh->vertices, solids[0]->mesh->indices, std::string(env) + "/Solid");
    }
    EXPECT_EQ(inside, 0) << "first in " << firstInside;
    EXPECT_GT(overhead, 0) << "nothing spans the road";
}

TEST_F(ModernScenery, LampsAreLitOnlyUnderTheNightSkyAndTheLayoutIsShared) {
    // The day streets glow only for an evening race: their lamp heads and lit windows
    // are under Dusk, shown while the sky is the night one and hidden by day.
    std::vector<eng::GameObject*> dusk;
    for (content::MeshView* v : under<content::MeshView>("ModernEnvDay")) {
        if (v->material == "painted") continue;
        EXPECT_EQ(v->material, "painted_glow") << v->gameObject().path();
        EXPECT_EQ(v->gameObject().parent()->name(), "Dusk") << v->gameObject().path();
        dusk.push_back(&v->gameObject());
    }
    ASSERT_FALSE(dusk.empty());
    eng::Scene& scene = *engine->scene();
    for (const eng::SkyMaterial* sky :
         {&content::skyboxSunny(), &content::skyboxNight(), &content::skyboxSunny()}) {
        scene.render.skybox = sky;
        frames(1);
        for (eng::GameObject* o : dusk) EXPECT_EQ(o->activeSelf(), sky->night) << sky->name;
    }
    bool glows = false;
    for (content::MeshView* v : under<content::MeshView>("ModernEnvNight"))
        glows = glows || v->material == "painted_glow";
    EXPECT_TRUE(glows);

    const SampledLine& line = modernCircuit().line;
    auto lamps = under<eng::Light>("ModernEnvNight");
    EXPECT_GE(lamps.size(), 30u);
    EXPECT_LE(lamps.size(), 60u);
    // The day copy has the same lamps, dark under the day sky.
    EXPECT_EQ(under<eng::Light>("ModernEnvDay").size(), lamps.size());
    for (eng::Light* l : under<eng::Light>("ModernEnvDay")) EXPECT_TRUE(l->nightOnly);
    for (eng::Light* l : lamps) {
        SCOPED_TRACE(l->gameObject().path());
        EXPECT_TRUE(l->nightOnly);
        EXPECT_EQ(l->type, eng::Light::Type::Point);
        // Beside the road, over the verge: lighting it, not standing on it.
        glm::vec3 p = l->gameObject().position();
        const Sample& f = line[line.nearest(p)];
        float lateral = std::abs(glm::dot(p - f.pos, f.right));
        EXPECT_GT(lateral, f.halfWidth + kKerbWidth);
        EXPECT_LT(lateral, wallOffset(f) + 3.0f);
        EXPECT_GT(p.y - f.pos.y, 5.0f);
        EXPECT_LT(p.y - f.pos.y, l->range);
    }

    // One layout for both: the same collider, a quad stops against it in either.
    auto day = under<eng::MeshCollider>("ModernEnvDay");
    auto night = under<eng::MeshCollider>("ModernEnvNight");
    ASSERT_EQ(day.size(), 1u);
    ASSERT_EQ(night.size(), 1u);
    EXPECT_EQ(day[0]->mesh, night[0]->mesh);
    EXPECT_GT(day[0]->mesh->indices.size(), 1000u);
}

// The race scene builds the Modern directions from the Modern circuit and puts the
// scenery under both Modern environments, switched off until the race picks one.
class ModernRace : public GameFixture {};

TEST_F(ModernRace, TheModernDirectionsRaceTheModernCircuit) {
    store->setInt("LevelNumber", 8);  // Modern backward
    load("Race");
    frames(2);
    const auto* road = modernCircuit().road.render.get();
    for (const char* dir : {"ModernTrackForwardMode", "ModernTrackBackwardMode"})
        EXPECT_EQ(
            object(std::string(dir) + "/Circuit/Road").require<content::MeshView>().mesh.get(),
            road)
            << dir;
    auto& line = component<drive::WaypointContainer>("ModernTrackBackwardMode/Waypoints");
    EXPECT_EQ(line.points, modernCircuit().backward.waypoints);
    EXPECT_NE(object("ModernEnvDay/Block1").get<content::MeshView>(), nullptr);
    EXPECT_NE(object("ModernEnvNight/Lamps/Lamp1").get<eng::Light>(), nullptr);
}

}  // namespace

// The Green circuit and its countryside: the circuit builds within the race's rules in
// both directions, the Green levels race it with the scenery switched on, nothing of
// the scenery stands on the road, and the ford splashes the quads that drive through
// it and nobody else.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "content/race_effects.h"
#include "content/track/green_circuit.h"
#include "content/track/track_builder.h"
#include "content/world/green_scenery.h"
#include "content/world/water_splash.h"
#include "drive/car_controller.h"
#include "drive/quads.h"
#include "drive/waypoints.h"
#include "engine/math.h"
#include "engine/mesh.h"
#include "engine/physics.h"
#include "engine/scene.h"
#include "game/opponents/checkpoint_dravik.h"
#include "support/engine_rig.h"
#include "support/game_fixture.h"

namespace {

using content::track::Direction;
using content::track::DirectionLayout;
using content::track::greenCircuit;
using content::track::SampledLine;

float horizontal(const glm::vec3& a, const glm::vec3& b) {
    return std::hypot(a.x - b.x, a.z - b.z);
}

TEST(GreenCircuit, IsAHillyDirtLoopWithinTheRaceRulesBothWays) {
    const auto& g = greenCircuit();
    EXPECT_GE(g.line.length, 1500.0f);
    EXPECT_LE(g.line.length, 1800.0f);
    float low = 1e9f, high = -1e9f;
    std::set<content::track::Surface> surfaces;
    for (const auto& f : g.line.samples) {
        low = std::min(low, f.pos.y);
        high = std::max(high, f.pos.y);
        surfaces.insert(f.surface);
    }
    EXPECT_GE(high - low, 5.0f);
    EXPECT_LE(high - low, 15.0f);
    EXPECT_EQ(surfaces.count(content::track::Surface::Asphalt), 0u);
    EXPECT_EQ(surfaces.size(), 3u) << "dirt, mud and grass";

    for (Direction d : {Direction::Forward, Direction::Backward}) {
        const DirectionLayout& lay = g.layout(d);
        SCOPED_TRACE(d == Direction::Forward ? "forward" : "backward");
        EXPECT_GE(lay.checkpoints.size(), 6u);
        EXPECT_GE(lay.ramps.size(), 2u);
        EXPECT_LE(lay.ramps.size(), 3u);
        // The first gate a few seconds past the front of the grid, none further apart
        // than about 15 s of driving.
        float front = 0.0f;
        for (const auto& spot : lay.grid)
            front = std::max(front, lay.lapDistance(g.line[g.line.nearest(spot.position)].s));
        EXPECT_LT(lay.lapDistance(lay.checkpoints.front().s) - front, 200.0f);
        float last = lay.lapDistance(lay.checkpoints.front().s);
        for (const auto& c : lay.checkpoints) {
            EXPECT_LT(lay.lapDistance(c.s) - last, 330.0f);
            last = lay.lapDistance(c.s);
        }
        // Waypoints a little more than the pass radius apart, round the whole lap, and
        // the first clear of the grid.
        ASSERT_GE(lay.waypoints.size(), 20u);
        for (std::size_t i = 0; i < lay.waypoints.size(); ++i) {
            float gap = horizontal(lay.waypoints[i], lay.waypoints[(i + 1) % lay.waypoints.size()]);
            EXPECT_GT(gap, 40.0f) << "waypoint " << i;
            EXPECT_LT(gap, 80.0f) << "waypoint " << i;
        }
        for (const auto& spot : lay.grid)
            EXPECT_GT(horizontal(spot.position, lay.waypoints.front()), 40.0f);
        // Layouts go from coins and nitro to obstacles near the line.
        auto count = [&](int layout, bool obstacles) {
            int n = 0;
            for (const auto& it : lay.items[static_cast<std::size_t>(layout)])
                n += content::track::isPickup(it.kind) != obstacles;
            return n;
        };
        EXPECT_GE(count(0, false), 20);
        EXPECT_EQ(count(0, true), 0);
        EXPECT_GT(count(2, true), count(1, true));
        EXPECT_GE(count(3, true), count(2, true));
        EXPECT_LT(count(3, false), count(1, false));
    }
}

class GreenRace : public testing_support::GameFixture {};

TEST_F(GreenRace, GreenLevelsRaceTheCircuitInTheCountryside) {
    for (auto [level, dir] : {std::pair{2, "GreenTrackForwardMode"},       // Classic, forward
                              std::pair{14, "GreenTrackBackwardMode"}}) {  // Elimination, back
        SCOPED_TRACE(dir);
        store->setInt("LevelNumber", level);
        eng::Scene& s = load("Race");
        frames(3);
        EXPECT_TRUE(object("GreenEnvDay").activeInHierarchy());
        EXPECT_TRUE(object(dir).activeInHierarchy());
        auto* line = s.findObjectOfType<drive::WaypointContainer>();
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(&line->gameObject(), &object(std::string(dir) + "/Waypoints"));
        // Every grid spot stands on the road, over the land.
        for (const char* spot : content::track::kGridSpotNames) {
            eng::RaycastHit hit;
            ASSERT_TRUE(eng::raycast(s, object(std::string(dir) + "/" + spot).position(),
                                     {0, -1, 0}, 3.0f, eng::layers::bit(eng::layers::Ground),
                                     &hit));
            EXPECT_EQ(hit.object, &object(std::string(dir) + "/Circuit/Road")) << spot;
        }
        // The ford is scenery: a trigger of its own, counted by no race rule.
        eng::GameObject& ford = object("GreenEnvDay/Brook/Ford");
        EXPECT_TRUE(ford.activeInHierarchy());
        EXPECT_EQ(ford.layer, eng::layers::Trigger);
        EXPECT_EQ(ford.get<game::Checkpoint_Dravik>(), nullptr);
        EXPECT_NE(ford.tag, "Finish");
        EXPECT_FALSE(ford.isDescendantOf(object(dir)));
        for (const auto& l : logged->lines()) EXPECT_NE(l.level, eng::LogLevel::Error) << l.text;
    }
}

// One direction of the circuit with the countryside round it, and a quad or two.
struct GreenWorld {
    testing_support::EngineRig rig;
    eng::GameObject* dir = nullptr;
    eng::GameObject* env = nullptr;

    explicit GreenWorld(Direction d, const std::function<void(eng::Scene&)>& more = {}) {
        rig.load([&](eng::Scene& s) {
            dir = &s.create("Direction");
            content::track::buildTrack(s, *dir, greenCircuit(), d);
            env = &s.create("GreenEnvDay");
            content::buildGreenScenery(s, *env, greenCircuit());
            if (more) more(s);
        });
    }
    void run(double seconds) {
        for (double t = 0.0; t + 1e-9 < seconds; t += 1.0 / 60.0) rig.engine->frame(1.0f / 60.0f);
    }
};

TEST(GreenScenery, NothingStandsOnTheRoadOrItsJumps) {
    const auto& g = greenCircuit();
    const SampledLine& line = g.line;
    const uint32_t solid = eng::layers::kAll & ~eng::layers::bit(eng::layers::Trigger);
    for (Direction d : {Direction::Forward, Direction::Backward}) {
        SCOPED_TRACE(d == Direction::Forward ? "forward" : "backward");
        GreenWorld w(d);
        eng::Scene& s = *w.rig.engine->scene();
        // From above, across the road and its kerbs all round the lap, the first thing
        // hit is the direction's own road, jump or grid barrier.
        int misses = 0;
        for (float at = 0.0f; at < line.length; at += 2.0f) {
            const auto f = line.at(at);
            const float edge = f.halfWidth + content::track::kKerbWidth;
            for (float lat = -edge; lat <= edge + 1e-3f; lat += 1.5f) {
                glm::vec3 top = SampledLine::surfacePoint(f, lat) + glm::vec3(0, 30, 0);
                eng::RaycastHit hit;
                bool ok = eng::raycast(s, top, {0, -1, 0}, 40.0f, solid, &hit) &&
                          hit.object->isDescendantOf(*w.dir);
                if (!ok && ++misses <= 5)
                    ADD_FAILURE() << "at " << at << " m, " << lat << " m across: "
                                  << (hit.object ? hit.object->path() : std::string("nothing"));
            }
        }
        EXPECT_EQ(misses, 0);
    }
    // No prop's vertex within the road's width and kerbs, and no land above the road
    // there; water only at the ford.
    GreenWorld w(Direction::Forward);
    const float ford = content::track::greenFord().s;
    for (eng::GameObject* group : w.env->children()) {
        std::vector<eng::GameObject*> objects = {group};
        for (eng::GameObject* c : group->children()) objects.push_back(c);
        for (eng::GameObject* o : objects) {
            auto* view = o->get<eng::MeshView>();
            if (!view) continue;
            SCOPED_TRACE(o->path());
            const bool land = group->name() == "Land", water = o->name() == "Water";
            int bad = 0;
            // The far version of a patch (its trees drawn simpler) keeps off the road too.
            std::vector<glm::vec3> positions = view->mesh->positions;
            if (view->mesh->far)
                positions.insert(positions.end(), view->mesh->far->positions.begin(),
                                 view->mesh->far->positions.end());
            for (const glm::vec3& p : positions) {
                const auto& f = line[line.nearest(p)];
                glm::vec3 off = p - f.pos;
                float lat = glm::dot(off, f.right);
                float edge = f.halfWidth + content::track::kKerbWidth + 0.3f;
                if (std::abs(lat) > edge || std::abs(glm::dot(off, f.tangent)) > 2.0f) continue;
                bool ok = land    ? p.y < SampledLine::surfaceHeight(f, lat) - 0.1f
                          : water ? std::abs(f.s - ford) < 45.0f
                                  : false;
                if (!ok && ++bad <= 3) ADD_FAILURE() << p.x << " " << p.y << " " << p.z;
            }
            EXPECT_EQ(bad, 0);
        }
    }
}

// The drawn triangles of some meshes, binned by the 2 m squares their footprints
// touch, for vertical rays.
struct DrawnGround {
    static constexpr float kBin = 2.0f;
    std::vector<std::array<glm::vec3, 3>> triangles;
    std::map<std::pair<int, int>, std::vector<std::size_t>> bins;

    void add(const eng::GameObject& o) {
        const auto* view = o.get<eng::MeshView>();
        ASSERT_TRUE(view && view->mesh) << o.path();
        const eng::RenderMesh& m = *view->mesh;
        const glm::mat4 model = o.localToWorld();
        for (std::size_t k = 0; k + 2 < m.indices.size(); k += 3) {
            std::array<glm::vec3, 3> t{};
            for (std::size_t c = 0; c < 3; ++c)
                t[c] = glm::vec3(model * glm::vec4(m.positions[m.indices[k + c]], 1.0f));
            const glm::vec3 lo = glm::min(t[0], glm::min(t[1], t[2]));
            const glm::vec3 hi = glm::max(t[0], glm::max(t[1], t[2]));
            for (int i = bin(lo.x); i <= bin(hi.x); ++i)
                for (int j = bin(lo.z); j <= bin(hi.z); ++j)
                    bins[{i, j}].push_back(triangles.size());
            triangles.push_back(t);
        }
    }
    static int bin(float v) { return static_cast<int>(std::floor(v / kBin)); }
    // Whether a vertical line through (x, z) crosses a drawn triangle, either face.
    bool covers(float x, float z) const {
        auto it = bins.find({bin(x), bin(z)});
        if (it == bins.end()) return false;
        for (std::size_t k : it->second) {
            const auto& t = triangles[k];
            auto cross = [x, z](const glm::vec3& a, const glm::vec3& b) {
                return (b.x - a.x) * (z - a.z) - (b.z - a.z) * (x - a.x);
            };
            const float d0 = cross(t[0], t[1]), d1 = cross(t[1], t[2]), d2 = cross(t[2], t[0]);
            const float eps = 1e-4f;
            if ((d0 >= -eps && d1 >= -eps && d2 >= -eps) || (d0 <= eps && d1 <= eps && d2 <= eps))
                return true;
        }
        return false;
    }
};

// The land the road hides is left out of the drawn land (the solid land keeps all of
// it): across the road, its kerbs and a strip beyond, all round the lap, something is
// drawn at every point; and no drawn land triangle lies wholly inside the kerbs.
TEST(GreenScenery, TheRoadHidesTheLandLeftOutUnderItAndLeavesNoHole) {
    const SampledLine& line = greenCircuit().line;
    GreenWorld w(Direction::Forward);
    eng::Scene& s = *w.rig.engine->scene();
    auto object = [&s](const std::string& path) -> eng::GameObject& {
        eng::GameObject* o = s.find(path);
        EXPECT_NE(o, nullptr) << path;
        return *o;
    };
    DrawnGround ground;
    ground.add(object("Direction/Circuit/Road"));
    ground.add(object("Direction/Circuit/Terrain"));
    std::size_t drawn = 0, solid = 0;
    std::vector<std::array<glm::vec3, 3>> land;
    for (eng::GameObject* o : object("GreenEnvDay/Land").children()) {
        ground.add(*o);
        const auto* view = o->get<eng::MeshView>();
        const auto* collider = o->get<eng::MeshCollider>();
        ASSERT_TRUE(view && view->mesh && collider && collider->mesh) << o->path();
        const eng::RenderMesh& m = *view->mesh;
        drawn += m.indices.size() / 3;
        solid += collider->mesh->indices.size() / 3;
        for (std::size_t k = 0; k + 2 < m.indices.size(); k += 3)
            land.push_back({m.positions[m.indices[k]], m.positions[m.indices[k + 1]],
                            m.positions[m.indices[k + 2]]});
    }
    // Some of the land was left out of the picture, none of it out of the collider.
    EXPECT_LT(drawn, solid);
    EXPECT_GT(drawn * 10, solid * 8) << drawn << " of " << solid;

    int holes = 0;
    for (float at = 0.0f; at < line.length; at += 2.0f) {
        const auto f = line.at(at);
        const float edge = f.halfWidth + content::track::kKerbWidth + 4.0f;
        for (float lat = -edge; lat <= edge + 1e-3f; lat += 0.75f) {
            const glm::vec3 p = f.pos + f.right * lat;
            if (!ground.covers(p.x, p.z) && ++holes <= 5)
                ADD_FAILURE() << "nothing drawn at " << at << " m, " << lat << " m across";
        }
    }
    EXPECT_EQ(holes, 0);

    // A drawn land triangle with all of it well inside the kerbs would be shaded only to
    // be drawn over by the road.
    int hidden = 0;
    for (const auto& t : land) {
        bool inside = true;
        for (float u : {0.0f, 0.5f, 1.0f})
            for (float v : {0.0f, 0.5f, 1.0f}) {
                if (u + v > 1.0f) continue;
                const glm::vec3 p = t[0] + (t[1] - t[0]) * u + (t[2] - t[0]) * v;
                const auto& f = line[line.nearest(p)];
                const float lat = std::abs(glm::dot(p - f.pos, f.right));
                inside = inside && lat < f.halfWidth + content::track::kKerbWidth - 2.0f;
            }
        if (inside && ++hidden <= 3)
            ADD_FAILURE() << "drawn under the road: " << t[0].x << " " << t[0].z;
    }
    EXPECT_EQ(hidden, 0);
}

TEST(GreenScenery, FarPatchesDrawTheSameThingsWithFarFewerTriangles) {
    GreenWorld w(Direction::Forward);
    eng::GameObject* scenery = nullptr;
    for (eng::GameObject* group : w.env->children())
        if (group->name() == "Scenery") scenery = group;
    ASSERT_NE(scenery, nullptr);
    std::size_t near = 0, far = 0;
    for (eng::GameObject* o : scenery->children()) {
        const auto* view = o->get<eng::MeshView>();
        if (!view || !view->mesh) continue;
        SCOPED_TRACE(o->path());
        const eng::RenderMesh& m = *view->mesh;
        ASSERT_NE(m.far, nullptr);
        const eng::RenderMesh& f = *m.far;
        EXPECT_LE(f.triangleCount(), m.triangleCount());
        EXPECT_EQ(f.colors.size(), f.positions.size());
        EXPECT_EQ(f.normals.size(), f.positions.size());
        EXPECT_TRUE(std::all_of(f.indices.begin(), f.indices.end(),
                                [&f](uint32_t i) { return i < f.positions.size(); }));
        // Where the patch has trees the far version stands in the same place: no
        // vertex further than a crown's width outside the near one's bounds.
        glm::vec3 lo = m.positions[0], hi = lo;
        for (const glm::vec3& p : m.positions) lo = glm::min(lo, p), hi = glm::max(hi, p);
        for (const glm::vec3& p : f.positions) {
            ASSERT_TRUE(glm::all(glm::greaterThanEqual(p, lo - glm::vec3(3.0f))) &&
                        glm::all(glm::lessThanEqual(p, hi + glm::vec3(3.0f))))
                << p.x << " " << p.y << " " << p.z;
        }
        near += m.triangleCount();
        far += f.triangleCount();
    }
    // The trees are about two thirds of the scenery's triangles (fences, farms and
    // rocks the rest): far off it costs little more than half.
    EXPECT_GT(near, 0u);
    EXPECT_LT(far * 10, near * 6) << far << " of " << near;
}

TEST(GreenScenery, TheFordSplashesQuadsDrivingThroughAndNobodyElse) {
    const auto& g = greenCircuit();
    const float ford = content::track::greenFord().s;
    struct Racer {
        drive::CarController* car;
        content::QuadEffects* fx;
    };
    std::vector<Racer> racers;
    // One quad 30 m short of the water, one on the start straight.
    GreenWorld w(Direction::Forward, [&](eng::Scene& s) {
        for (float at : {ford - 30.0f, 20.0f}) {
            eng::GameObject& quad = s.create("Quad" + std::to_string(racers.size() + 1));
            const auto f = g.line.at(at);
            glm::vec3 up = SampledLine::surfaceUp(f);
            quad.setPosition(f.pos + up * 0.3f);
            quad.setRotation(eng::mathx::lookRotation(SampledLine::surfaceForward(f), up));
            auto& car = drive::equipQuad(quad, drive::kQuadSpecs[0]);
            racers.push_back({&car, &content::addQuadEffects(s, quad)});
        }
    });
    auto& splash = *w.rig.engine->scene()->find("Ford")->get<content::WaterSplash>();
    w.run(0.5);
    for (Racer& r : racers) r.car->throttle = 1.0f;
    w.run(1.0);  // both on the way, neither in the water yet
    EXPECT_EQ(splash.splashes(), 0);
    for (Racer& r : racers) EXPECT_EQ(r.fx->splashes->liveCount(), 0u);

    std::size_t most[2] = {0, 0};
    for (int frame = 0; frame < 60 * 3; ++frame) {
        w.run(1.0 / 60.0);
        for (std::size_t i = 0; i < 2; ++i)
            most[i] = std::max(most[i], racers[i].fx->splashes->liveCount());
    }
    EXPECT_GT(racers[0].car->speed(), 8.0f);
    EXPECT_GT(most[0], 20u) << "the quad in the ford throws water up";
    EXPECT_GE(splash.splashes(), 3) << "on entering and again while wading";
    EXPECT_EQ(most[1], 0u) << "the quad on the straight stays dry";
    EXPECT_EQ(w.rig.errors(), 0u);
}

}  // namespace

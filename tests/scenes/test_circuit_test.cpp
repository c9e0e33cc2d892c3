// The "Race" scene on the test circuit: the level's direction has its AI line, grid,
// finish and checkpoints; the ground is solid where the grid stands; nobody reverses
// from the grid into the finish; the backward levels drive the loop the other way.

#include <gtest/gtest.h>

#include <cmath>
#include <glm/glm.hpp>
#include <string>
#include <utility>
#include <vector>

#include "content/track/render_mesh.h"
#include "content/track/test_circuit.h"
#include "content/track/track_builder.h"
#include "drive/waypoints.h"
#include "engine/log.h"
#include "engine/physics.h"
#include "engine/scene.h"
#include "support/game_fixture.h"

namespace {

using testing_support::GameFixture;

// Loads the "Race" scene for one level and checks a direction's objects by their path. Lookups go
// through object(), which throws on an absent or ambiguous path, so a renamed or doubled object
// stops the test with that path in the message.
class TestCircuitScene : public GameFixture {
  protected:
    eng::Scene& race(int level) {
        // Stored before the load, so that whatever the scene reads while it is built already sees
        // this level.
        store->setInt("LevelNumber", level);
        return load("Race");
    }

    // Twice the area the waypoints enclose, seen from above; the sign gives the way round.
    static float turning(const std::vector<glm::vec3>& points) {
        // Each edge adds the cross product of its two ends in the XZ plane. The unit square (0,0),
        // (1,0), (1,1), (0,1) gives 0 + 1 + 1 + 0 = 2, and the same points in reverse order give
        // -2. Height plays no part.
        float sum = 0.0f;
        for (std::size_t i = 0; i < points.size(); ++i) {
            const glm::vec3& a = points[i];
            // The modulo joins the last point back to the first. Without that closing edge the sum
            // would depend on where the origin lies. With no points the loop body never runs, so
            // there is no division by zero.
            const glm::vec3& b = points[(i + 1) % points.size()];
            sum += a.x * b.z - b.x * a.z;
        }
        return sum;
    }

    // Call it after a load and a few frames, with `dir` naming the direction's root object. The
    // ASSERT checks return from this helper only, which is why it returns void, and the calling
    // test carries on after a failure.
    void expectDirectionReady(eng::Scene& s, const std::string& dir) {
        SCOPED_TRACE(dir);
        ASSERT_TRUE(object(dir).activeInHierarchy());

        // The AI line: the only container a search finds is this direction's.
        auto* line = s.findObjectOfType<drive::WaypointContainer>();
        ASSERT_NE(line, nullptr);
        // The scene holds a container for the other direction too, so finding one is not enough:
        // its address must match the one under `dir`.
        EXPECT_EQ(&line->gameObject(), &object(dir + "/Waypoints"));
        EXPECT_GE(line->count(), 20);

        for (const char* spot : content::track::kGridSpotNames) {
            eng::GameObject& o = object(dir + "/" + spot);
            EXPECT_TRUE(o.activeInHierarchy()) << spot;
            // Solid ground under every spot: the road, on the ground layer.
            eng::RaycastHit hit;
            // The ray starts 2 above the spot, and the Ground mask makes it pass through objects
            // on other layers. A spot stands kSpawnClearance above the road, so the expected
            // distance is 2 plus that clearance.
            ASSERT_TRUE(eng::raycast(s, o.position() + glm::vec3(0, 2, 0), {0, -1, 0}, 10.0f,
                                     eng::layers::bit(eng::layers::Ground), &hit))
                << spot;
            EXPECT_EQ(hit.object, &object(dir + "/Circuit/Road")) << spot;
            EXPECT_NEAR(hit.distance, 2.0f + content::track::kSpawnClearance, 0.1f) << spot;
            // Reversing from the spot runs into the kicker's lip, not into the finish.
            glm::vec3 back = -o.forward();
            // This ray starts at the spot itself and accepts every layer, so the barrier must be
            // what it meets within 40 units. `hit` is reused, and the ASSERT keeps the next line
            // from reading the result of the ground ray.
            ASSERT_TRUE(eng::raycast(s, o.position(), back, 40.0f, eng::layers::kAll, &hit))
                << spot;
            EXPECT_EQ(hit.object, &object(dir + "/GridBarrier")) << spot;
        }

        eng::GameObject& finish = object(dir + "/FinishLine");
        EXPECT_EQ(s.findWithTag("Finish"), &finish);
        EXPECT_EQ(finish.layer, eng::layers::Trigger);
        auto* box = finish.get<eng::BoxCollider>();
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->isTrigger);
        // These are minimums, not exact sizes: the finish may grow, but not shrink below 20 across
        // or 6 high.
        EXPECT_GE(box->size.x, 20.0f);
        EXPECT_GE(box->size.y, 6.0f);

        eng::GameObject& group = object(dir + "/Checkpoints");
        ASSERT_GE(group.children().size(), 6u);
        for (std::size_t i = 0; i < group.children().size(); ++i) {
            eng::GameObject& c = *group.children()[i];
            // Names count from 1 while children count from 0, so child 0 must be Checkpoint1. The
            // group may hold nothing but gates, in order, or the names stop matching.
            EXPECT_EQ(c.name(), "Checkpoint" + std::to_string(i + 1));
            EXPECT_EQ(c.layer, eng::layers::Trigger);
            auto* gate = c.get<eng::BoxCollider>();
            ASSERT_NE(gate, nullptr) << c.name();
            EXPECT_TRUE(gate->isTrigger) << c.name();
        }

        auto* road = object(dir + "/Circuit/Road").get<eng::MeshCollider>();
        ASSERT_NE(road, nullptr);
        EXPECT_EQ(object(dir + "/Circuit/Road").layer, eng::layers::Ground);
        EXPECT_EQ(object(dir + "/Circuit/Walls").layer, eng::layers::Default);
        ASSERT_NE(object(dir + "/Circuit/Road").get<content::MeshView>(), nullptr);
        // A collider with no indices has no triangles, so nothing could rest on the road.
        EXPECT_FALSE(road->mesh->indices.empty());
    }
};

TEST_F(TestCircuitScene, ForwardLevelRacesTheTestCircuit) {
    eng::Scene& s = race(1);  // Classic, Modern forward, layout 0
    // Scripts start and update during frames, so the checks see the state after the first few
    // updates and not just the freshly built scene.
    frames(3);
    expectDirectionReady(s, "ModernTrackForwardMode");
    for (const char* other :
         {"ModernTrackBackwardMode", "GreenTrackForwardMode", "GreenTrackBackwardMode"})
        EXPECT_FALSE(object(other).activeInHierarchy()) << other;
    // Nothing on the track complains (its objects' paths all run through a direction).
    for (const auto& line : logged->lines()) {
        // Only errors whose text holds "Mode/", a path below a direction's root, fail the test.
        // Errors about other parts of the scene are let through.
        if (line.level == eng::LogLevel::Error) {
            EXPECT_EQ(line.text.find("Mode/"), std::string::npos) << line.text;
        }
    }
}

TEST_F(TestCircuitScene, BackwardLevelDrivesTheLoopTheOtherWay) {
    eng::Scene& s = race(8);  // One vs One, Modern backward, layout 0
    frames(3);
    expectDirectionReady(s, "ModernTrackBackwardMode");

    auto& back = component<drive::WaypointContainer>("ModernTrackBackwardMode/Waypoints");
    // The forward direction is switched off on this level, but a lookup by path still finds
    // inactive objects, so both lines can be compared in one scene.
    auto& ahead = component<drive::WaypointContainer>("ModernTrackForwardMode/Waypoints");
    // The product is negative only when the signs differ. A line that encloses no area gives zero
    // and fails as well.
    EXPECT_LT(turning(back.points) * turning(ahead.points), 0.0f)
        << "the two lines go round opposite ways";
    glm::vec3 backFacing = object("ModernTrackBackwardMode/PlayerStart").forward();
    glm::vec3 aheadFacing = object("ModernTrackForwardMode/PlayerStart").forward();
    // For unit vectors a dot product below -0.99 means the two starts face more than about 171
    // degrees apart.
    EXPECT_LT(glm::dot(backFacing, aheadFacing), -0.99f);

    // Every load shares the one set of meshes built for the circuit.
    const auto* mesh =
        object("ModernTrackBackwardMode/Circuit/Road").require<eng::MeshCollider>().mesh.get();
    EXPECT_EQ(object("ModernTrackForwardMode/Circuit/Road").require<eng::MeshCollider>().mesh.get(),
              mesh);
    // This load replaces the scene, so `s`, `back` and `ahead` must not be used from here on.
    // `mesh` is only compared as an address.
    race(1);
    EXPECT_EQ(object("ModernTrackForwardMode/Circuit/Road").require<eng::MeshCollider>().mesh.get(),
              mesh);
}

// The test circuit's layouts built under groups named as the race scene names them;
// the checks are what each level's layout must hold (level 1 races
// ModernTrackForward/Layout0, level 7 ModernTrackForward/Layout3).
class TestCircuitLayouts : public GameFixture {
  protected:
    // The base SetUp has to come first because it creates the engine that the scene is registered
    // on.
    void SetUp() override {
        GameFixture::SetUp();
        engine->registerScene("Layouts", [](eng::Scene& s) {
            using content::track::Direction;
            for (auto [name, d] : {std::pair{"ModernTrackForward", Direction::Forward},
                                   std::pair{"ModernTrackBackward", Direction::Backward}}) {
                // The track goes under a root with the "Mode" suffix and the layouts under a
                // separate root without it, so grid spots are at ModernTrackForwardMode/... and
                // items at ModernTrackForward/LayoutN/...
                eng::GameObject& dir = s.create(std::string(name) + "Mode");
                content::track::buildTrack(s, dir, content::track::testCircuit(), d);
                eng::GameObject& group = s.create(name);
                std::vector<eng::GameObject*> layouts;
                // The four parents are made empty and in order, because buildLayouts is handed
                // them as a list and the tests then look for each layout's items under its number.
                for (int i = 0; i < 4; ++i)
                    layouts.push_back(&s.create("Layout" + std::to_string(i), &group));
                content::track::buildLayouts(s, layouts, content::track::testCircuit(), d);
            }
        });
        load("Layouts");
    }
    static bool pickup(const eng::GameObject& o) {
        return o.tag == "coin" || o.tag == "nos" || o.tag == "nosyellow";
    }
    // Counts direct children only, each comparison adding 0 or 1. A missing layout throws in
    // object(), so a count of 0 means that the layout exists without such items.
    int tagged(const std::string& layout, const std::string& tag) {
        int n = 0;
        for (eng::GameObject* o : object(layout).children()) n += o->tag == tag;
        return n;
    }
};

TEST_F(TestCircuitLayouts, GoFromCoinsOnlyToObstaclesNearTheLine) {
    for (const char* dir : {"ModernTrackForward", "ModernTrackBackward"}) {
        SCOPED_TRACE(dir);
        const std::string d = dir;
        EXPECT_GE(tagged(d + "/Layout0", "coin"), 20);
        EXPECT_GE(tagged(d + "/Layout0", "nos"), 2);
        EXPECT_EQ(tagged(d + "/Layout0", "damage"), 0);
        // Compared with Layout0 and not with a fixed number, so both may change as long as Layout1
        // keeps more coins.
        EXPECT_GT(tagged(d + "/Layout1", "coin"), tagged(d + "/Layout0", "coin"));
        EXPECT_EQ(tagged(d + "/Layout1", "nosyellow"), 1);
        EXPECT_GE(tagged(d + "/Layout2", "nosyellow"), 2);
        EXPECT_GE(tagged(d + "/Layout2", "damage"), 10);
        EXPECT_GE(tagged(d + "/Layout3", "damage"), 10);
        EXPECT_LE(tagged(d + "/Layout3", "nos") + tagged(d + "/Layout3", "nosyellow"), 2);
        // Scripts reach them by path.
        EXPECT_EQ(object(d + "/Layout0/Coin3").tag, "coin");
        EXPECT_EQ(object(d + "/Layout3/Rock1").tag, "damage");
        // Layout1 has exactly one nosyellow, so this also shows that the numbering in names starts
        // at 1.
        EXPECT_EQ(object(d + "/Layout1/NosYellow1").tag, "nosyellow");
        EXPECT_EQ(object(d + "/Layout2/Barrel1").require<content::MeshView>().material,
                  "obstacle_barrel");
    }
}

TEST_F(TestCircuitLayouts, PickupsAreTriggersOnTheLineAndObstaclesSolidOffTheGrid) {
    const auto& line = content::track::testCircuit().line;
    for (const char* dir : {"ModernTrackForward", "ModernTrackBackward"}) {
        SCOPED_TRACE(dir);
        // The grid spots are gathered once per direction and every item of its four layouts is
        // measured against them below.
        std::vector<glm::vec3> grid;
        for (const char* spot : content::track::kGridSpotNames)
            grid.push_back(object(std::string(dir) + "Mode/" + spot).position());
        for (int l = 0; l < 4; ++l) {
            for (eng::GameObject* o :
                 object(dir + std::string("/Layout") + std::to_string(l)).children()) {
                SCOPED_TRACE(o->path());
                auto* view = o->get<content::MeshView>();
                ASSERT_NE(view, nullptr);
                ASSERT_NE(view->mesh, nullptr);
                EXPECT_GT(view->mesh->triangleCount(), 0u);
                // On the Ground layer an item would be taken for road by any ray masked to Ground.
                EXPECT_NE(o->layer, eng::layers::Ground);
                if (pickup(*o)) {
                    EXPECT_EQ(o->get<eng::RigidBody>(), nullptr);
                    EXPECT_EQ(o->layer, eng::layers::Trigger);
                    auto* sphere = o->get<eng::SphereCollider>();
                    ASSERT_NE(sphere, nullptr);
                    EXPECT_TRUE(sphere->isTrigger);
                    EXPECT_NEAR(2.0f * sphere->radius, 1.2f, 0.01f);
                    // The material follows from the tag: a coin must show "pickup_coin".
                    EXPECT_EQ(view->material, "pickup_" + o->tag);
                    // On the racing line, where the opponents drive through them too.
                    const auto& near = line[line.nearest(o->position())];
                    // Projecting the offset on the line's sideways vector leaves the distance to
                    // the side. An item 2 to the right and 1 above the line counts as 2. Both
                    // directions are measured against the same line.
                    glm::vec3 off = o->position() - near.pos;
                    EXPECT_LT(std::abs(glm::dot(off, near.right)), 3.0f);
                } else {
                    EXPECT_EQ(o->tag, "damage");
                    EXPECT_EQ(o->layer, eng::layers::Obstacle);
                    // Barrels and cones are loose bodies standing on a box; rocks are
                    // fixed balls sunk into the road.
                    const bool rock = o->name().rfind("Rock", 0) == 0;
                    // Height of the solid's highest point above the object's origin. Each branch
                    // sets it from its own collider, and the ray check below relies on it.
                    float top = 0.0f;
                    auto* body = o->get<eng::RigidBody>();
                    if (rock) {
                        EXPECT_EQ(body, nullptr);
                        auto* ball = o->get<eng::SphereCollider>();
                        ASSERT_NE(ball, nullptr);
                        EXPECT_FALSE(ball->isTrigger);
                        // The ball's centre may lie below the origin: a centre at -0.2 with radius
                        // 0.5 leaves a top at 0.3.
                        top = ball->center.y + ball->radius;
                    } else {
                        ASSERT_NE(body, nullptr);
                        EXPECT_GT(body->mass, 0.0f);
                        EXPECT_NE(o->get<content::track::LooseObstacle>(), nullptr);
                        auto* box = o->get<eng::BoxCollider>();
                        ASSERT_NE(box, nullptr);
                        EXPECT_FALSE(box->isTrigger);
                        // The box's underside is its centre less half its height. With that at 0,
                        // its top is simply its full height: a box 1 high has its centre at 0.5
                        // and its top at 1.
                        EXPECT_NEAR(box->center.y - 0.5f * box->size.y, 0.0f, 1e-4f)
                            << "it stands on the road";
                        top = box->size.y;
                    }
                    // It blocks where it stands (every layout of both directions is switched
                    // on here, so the ray may find its twin of the other direction).
                    eng::RaycastHit hit;
                    // The ray drops from 3 above the origin, so a top at 1 is met after 2. No
                    // frame has run since the load, so loose bodies are still where they were
                    // placed.
                    ASSERT_TRUE(eng::raycast(*engine->scene(), o->position() + glm::vec3(0, 3, 0),
                                             {0, -1, 0}, 6.0f,
                                             eng::layers::bit(eng::layers::Obstacle), &hit));
                    EXPECT_LT(glm::length(hit.object->position() - o->position()), 0.01f);
                    EXPECT_NEAR(hit.distance, 3.0f - top, 0.05f);
                }
                for (const glm::vec3& spot : grid) {
                    // Only the distance on the ground counts. Offsets of 48 and 36 make exactly
                    // 60, which is not enough, since the comparison is strict.
                    glm::vec3 d = o->position() - spot;
                    EXPECT_GT(std::hypot(d.x, d.z), 60.0f);
                }
            }
        }
    }
}

}  // namespace

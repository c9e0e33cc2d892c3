// The "Race" scene on the test circuit: the level's direction has its AI line, grid,
// finish and checkpoints; the ground is solid where the grid stands; nobody reverses
// from the grid into the finish; the backward levels drive the loop the other way.

#include <gtest/gtest.h>

#include <glm/glm.hpp>
#include <string>
#include <vector>

#include "content/track/render_mesh.h"
#include "content/track/track_builder.h"
#include "drive/waypoints.h"
#include "engine/log.h"
#include "engine/physics.h"
#include "engine/scene.h"
#include "support/game_fixture.h"

namespace {

using testing_support::GameFixture;

class TestCircuitScene : public GameFixture {
  protected:
    eng::Scene& race(int level) {
        store->setInt("LevelNumber", level);
        return load("Race");
    }

    // Twice the area the waypoints enclose, seen from above; the sign gives the way round.
    static float turning(const std::vector<glm::vec3>& points) {
        float sum = 0.0f;
        for (std::size_t i = 0; i < points.size(); ++i) {
            const glm::vec3& a = points[i];
            const glm::vec3& b = points[(i + 1) % points.size()];
            sum += a.x * b.z - b.x * a.z;
        }
        return sum;
    }

    void expectDirectionReady(eng::Scene& s, const std::string& dir) {
        SCOPED_TRACE(dir);
        ASSERT_TRUE(object(dir).activeInHierarchy());

        // The AI line: the only container a search finds is this direction's.
        auto* line = s.findObjectOfType<drive::WaypointContainer>();
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(&line->gameObject(), &object(dir + "/Waypoints"));
        EXPECT_GE(line->count(), 20);

        for (const char* spot : content::track::kGridSpotNames) {
            eng::GameObject& o = object(dir + "/" + spot);
            EXPECT_TRUE(o.activeInHierarchy()) << spot;
            // Solid ground under every spot: the road, on the ground layer.
            eng::RaycastHit hit;
            ASSERT_TRUE(eng::raycast(s, o.position() + glm::vec3(0, 2, 0), {0, -1, 0}, 10.0f,
                                     eng::layers::bit(eng::layers::Ground), &hit))
                << spot;
            EXPECT_EQ(hit.object, &object(dir + "/Circuit/Road")) << spot;
            EXPECT_NEAR(hit.distance, 2.0f + content::track::kSpawnClearance, 0.1f) << spot;
            // Reversing from the spot runs into the kicker's lip, not into the finish.
            glm::vec3 back = -o.forward();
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
        EXPECT_GE(box->size.x, 20.0f);
        EXPECT_GE(box->size.y, 6.0f);

        eng::GameObject& group = object(dir + "/Checkpoints");
        ASSERT_GE(group.children().size(), 6u);
        for (std::size_t i = 0; i < group.children().size(); ++i) {
            eng::GameObject& c = *group.children()[i];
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
        EXPECT_FALSE(road->mesh->indices.empty());
    }
};

TEST_F(TestCircuitScene, ForwardLevelRacesTheTestCircuit) {
    eng::Scene& s = race(1);  // Classic, Modern forward, layout 0
    frames(3);
    expectDirectionReady(s, "ModernTrackForwardMode");
    for (const char* other :
         {"ModernTrackBackwardMode", "GreenTrackForwardMode", "GreenTrackBackwardMode"})
        EXPECT_FALSE(object(other).activeInHierarchy()) << other;
    // Nothing on the track complains (its objects' paths all run through a direction).
    for (const auto& line : logged->lines()) {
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
    auto& ahead = component<drive::WaypointContainer>("ModernTrackForwardMode/Waypoints");
    EXPECT_LT(turning(back.points) * turning(ahead.points), 0.0f)
        << "the two lines go round opposite ways";
    glm::vec3 backFacing = object("ModernTrackBackwardMode/PlayerStart").forward();
    glm::vec3 aheadFacing = object("ModernTrackForwardMode/PlayerStart").forward();
    EXPECT_LT(glm::dot(backFacing, aheadFacing), -0.99f);

    // Every load shares the one set of meshes built for the circuit.
    const auto* mesh =
        object("ModernTrackBackwardMode/Circuit/Road").get<eng::MeshCollider>()->mesh.get();
    EXPECT_EQ(object("GreenTrackForwardMode/Circuit/Road").get<eng::MeshCollider>()->mesh.get(),
              mesh);
    race(1);
    EXPECT_EQ(object("ModernTrackForwardMode/Circuit/Road").get<eng::MeshCollider>()->mesh.get(),
              mesh);
}

}  // namespace

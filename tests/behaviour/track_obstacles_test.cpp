// A layout's obstacles with real physics on a small built circuit: a quad driving into
// a barrel knocks it aside and drives on, losing 5 health for each collision start; a
// loose obstacle that falls out of the world or strays far is switched off, one that
// only rolls a little stays.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "content/track/track_builder.h"
#include "drive/car_controller.h"
#include "drive/quads.h"
#include "engine/component.h"
#include "engine/math.h"
#include "engine/object.h"
#include "engine/physics.h"
#include "engine/scene.h"
#include "engine/time.h"
#include "engine/ui.h"
#include "game/vehicle/player.h"
#include "support/case_name.h"
#include "support/engine_rig.h"

namespace {

using namespace content::track;

// A long rectangle with one loose obstacle of `kind` on the first side, in layout 0.
std::shared_ptr<const TrackGeometry> circuitWith(const std::string& kind) {
    GeometryResult r = loadTrack(
        "track loop\n"
        "point -80 -150 0.5 8 0 asphalt\n"
        "point -80 150 0.5 8 0 asphalt\n"
        "point 80 150 0.5 8 0 asphalt\n"
        "point 80 -150 0.5 8 0 asphalt\n"
        "finish 100\n"
        "grid 116\n"
        "checkpoint 300\n" +
        kind + " 250 0 1 5 0 forward\n");
    if (!r.ok()) throw std::runtime_error(r.error);
    return r.geometry;
}

// Counts the collision starts its object hears of with `with`.
class Contacts : public eng::Component {
  public:
    const eng::GameObject* with = nullptr;
    int starts = 0;
    void OnCollisionEnter(eng::GameObject& other) override { starts += &other == with; }
};

struct ObstacleRig {
    testing_support::EngineRig rig;
    std::shared_ptr<const TrackGeometry> geo;
    eng::GameObject* obstacle = nullptr;
    eng::GameObject* quad = nullptr;

    // The circuit's road and layout 0; with `withQuad`, a quad with the player's contact
    // handler 25 m before the obstacle, facing it.
    ObstacleRig(const std::string& kind, bool withQuad) : geo(circuitWith(kind)) {
        rig.load([&](eng::Scene& s) {
            eng::GameObject& dir = s.create("Mode");
            buildTrack(s, dir, *geo, Direction::Forward);
            std::vector<eng::GameObject*> layouts{&s.create("Layout0")};
            buildLayouts(s, layouts, *geo, Direction::Forward);
            obstacle = layouts[0]->children().front();
            if (!withQuad) return;
            quad = &s.create("Quad");
            quad->tag = "Player";
            const Sample f = geo->line.at(250.0f - 25.0f);
            quad->setLocalPosition(SampledLine::surfacePoint(f, 0.0f) +
                                   glm::vec3(0.0f, 0.3f, 0.0f));
            quad->setLocalRotation(
                eng::mathx::lookRotation(f.tangent, glm::vec3(0.0f, 1.0f, 0.0f)));
            drive::equipQuad(*quad, drive::kQuadSpecs[0]).canControl = true;
            auto& player = quad->add<game::Player>();
            eng::GameObject& label = s.create("Healthtxt");
            label.add<eng::Text>();
            label.add<eng::Animator>();
            player.Healthtxt = label.require<eng::Text>();
            obstacle->add<Contacts>().with = quad;
        });
    }
    void run(double seconds, float throttle) {
        auto* car = quad ? quad->get<drive::CarController>() : nullptr;
        const double end = rig.engine->time().time() + seconds;
        while (rig.engine->time().time() + 1e-6 < end) {
            if (car) car->throttle = throttle;
            rig.engine->frame(1.0f / 60.0f);
        }
    }
};

TEST(TrackObstacles, AQuadKnocksABarrelAsideDrivesOnAndLosesHealthPerCollisionStart) {
    ObstacleRig t("barrel", true);
    ASSERT_EQ(t.obstacle->name(), "Barrel1");
    const glm::vec3 stood = t.obstacle->position();
    t.run(1.0, 0.0f);  // settles where it stands
    EXPECT_LT(glm::distance(t.obstacle->position(), stood), 0.05f);

    t.run(6.0, 1.0f);
    const glm::vec3 forward = t.geo->line.at(250.0f).tangent;
    EXPECT_GT(glm::dot(t.quad->position() - stood, forward), 10.0f) << "the quad got through";
    EXPECT_GT(glm::distance(t.obstacle->position(), stood), 1.0f) << "the barrel was knocked";
    EXPECT_TRUE(t.obstacle->activeInHierarchy());
    EXPECT_EQ(t.obstacle->tag, "damage");
    EXPECT_EQ(t.obstacle->layer, eng::layers::Obstacle);
    const int starts = t.obstacle->require<Contacts>().starts;
    EXPECT_GE(starts, 1);
    EXPECT_EQ(t.quad->require<game::Player>().health, 100.0f - 5.0f * static_cast<float>(starts));
    EXPECT_EQ(t.rig.errors(), 0u);
}

struct Lost {
    const char* name;
    glm::vec3 move;  // from where it stood
    bool stays;
};

class LooseObstacles : public ::testing::TestWithParam<Lost> {};

TEST_P(LooseObstacles, AreSwitchedOffOnceOutOfTheWorldOrFarFromHome) {
    ObstacleRig t("cone", false);
    ASSERT_NE(t.obstacle->get<LooseObstacle>(), nullptr);
    t.run(0.5, 0.0f);
    auto* body = t.obstacle->get<eng::RigidBody>();
    ASSERT_NE(body, nullptr);
    EXPECT_NEAR(body->mass, 3.0f, 0.5f);
    body->teleport(t.obstacle->position() + GetParam().move, t.obstacle->rotation());
    t.run(0.2, 0.0f);
    EXPECT_EQ(t.obstacle->activeSelf(), GetParam().stays);
}

INSTANTIATE_TEST_SUITE_P(TrackObstacles, LooseObstacles,
                         ::testing::Values(Lost{"RolledALittle", {1.5f, 0.0f, 0.0f}, true},
                                           Lost{"BelowTheWorld", {0.0f, -12.0f, 0.0f}, false},
                                           Lost{"FarOffTheRoad", {45.0f, 0.0f, 0.0f}, false}),
                         testing_support::CaseName());

}  // namespace

// The nitro boost: while the followed nitro flag is up, each physics step pulls the
// quad's velocity 3 x 0.02 = 0.06 of the way towards top speed along its heading (left
// alone at or above top speed), with the exhaust effect and, for the player, the nitro
// sound on; the first step with the flag down stops it once.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "drive/ai_car_controller.h"
#include "drive/car_controller.h"
#include "drive/chase_camera.h"
#include "engine/audio.h"
#include "engine/camera.h"
#include "engine/math.h"
#include "engine/physics.h"
#include "game/race/pause.h"
#include "game/vehicle/ai_manager.h"
#include "game/vehicle/angle_adjuster.h"
#include "game/vehicle/vehicle_manager.h"
#include "support/case_name.h"
#include "support/game_fixture.h"

namespace {

using testing_support::CaseName;

using testing_support::GameFixture;

void expectNear(const glm::vec3& a, const glm::vec3& b, float tol = 1e-3f) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

// A floating quad body (no gravity, no drag) heading along +x.
eng::RigidBody& floatingBody(eng::GameObject& quad) {
    quad.layer = eng::layers::Vehicle;
    quad.setEulerAngles({0.0f, 90.0f, 0.0f});
    auto& body = quad.add<eng::RigidBody>();
    body.useGravity = false;
    quad.add<eng::SphereCollider>();
    return body;
}

// The player's quad with the race controller, its nitro sound and a chase camera.
class BoostTest : public GameFixture {
  protected:
    void build(bool withCarController = false) {
        engine->registerScene("Fixture", [=, this](eng::Scene& s) {
            eng::GameObject& controller = s.create("GameController");
            pause = &controller.add<game::Pause>();
            sfx = &s.create("nosSFX", &controller).add<eng::AudioSource>();
            sfx->clip = "nitro";
            sfx->clipLength = 0.1f;
            pause->nosSFX = sfx;

            eng::GameObject& chaseObject = s.create("ChaseCamera");
            chase = &chaseObject.add<drive::ChaseCamera>();
            camera = &s.create("Camera", &chaseObject).add<eng::Camera>();

            quad = &s.create("Quad1");
            quad->tag = "Player";
            body = &floatingBody(*quad);
            if (withCarController) {
                car = &quad->add<drive::CarController>();
                car->canControl = false;
                adjuster = &quad->add<game::AngleAdjuster>();
                adjuster->setEnabled(false);
            }
            boost = &quad->add<game::VehicleManager>();
            effect = &s.create("NitroEffect", quad);
            boost->nitroEffect = effect;
        });
        load("Fixture");
        // The flag is driven by the test, and the camera keeps what the boost gives it.
        pause->setEnabled(false);
        chase->setEnabled(false);
    }
    void step(int n = 1) { frames(n, eng::GameTime::kFixedStep); }  // one physics step a frame

    game::Pause* pause = nullptr;
    eng::AudioSource* sfx = nullptr;
    drive::ChaseCamera* chase = nullptr;
    eng::Camera* camera = nullptr;
    eng::GameObject* quad = nullptr;
    eng::RigidBody* body = nullptr;
    drive::CarController* car = nullptr;
    game::AngleAdjuster* adjuster = nullptr;
    game::VehicleManager* boost = nullptr;
    eng::GameObject* effect = nullptr;
};

TEST_F(BoostTest, FindsItsPiecesAndStartsIdle) {
    build();
    EXPECT_EQ(boost->gameController.get(), pause);
    EXPECT_EQ(boost->rigid.get(), body);
    EXPECT_EQ(boost->cC_Camera.get(), camera);
    EXPECT_FALSE(effect->activeSelf());
    step(3);
    EXPECT_FALSE(boost->canNitro);
    EXPECT_FALSE(sfx->isPlaying());
}

struct PullCase {
    const char* name;
    glm::vec3 before;  // the quad heads along +x; top speed 50
    glm::vec3 after;   // one physics step later
};
void PrintTo(const PullCase& c, std::ostream* os) {
    *os << c.name;
}

class BoostPull : public BoostTest, public ::testing::WithParamInterface<PullCase> {};

TEST_P(BoostPull, OneStepClosesSixHundredthsOfTheGapBelowTopSpeed) {
    const PullCase& c = GetParam();
    build();
    body->setVelocity(c.before);
    pause->isNitro = true;
    step();
    expectNear(body->velocity(), c.after);
    EXPECT_TRUE(boost->canNitro);
    EXPECT_TRUE(effect->activeInHierarchy());
    EXPECT_TRUE(sfx->isPlaying());
}

INSTANTIATE_TEST_SUITE_P(
    Speed, BoostPull,
    ::testing::Values(PullCase{"FromStandstill", {0.0f, 0.0f, 0.0f}, {3.0f, 0.0f, 0.0f}},
                      // Sideways and vertical motion are damped along with the pull.
                      PullCase{"SlidingAndFalling", {10.0f, -5.0f, 20.0f}, {12.4f, -4.7f, 18.8f}},
                      PullCase{"JustBelowTopSpeed", {0.0f, 0.0f, 49.9f}, {3.0f, 0.0f, 46.906f}},
                      PullCase{"AtTopSpeed", {0.0f, 0.0f, 50.0f}, {0.0f, 0.0f, 50.0f}},
                      PullCase{"AboveTopSpeed", {0.0f, 36.0f, 48.0f}, {0.0f, 36.0f, 48.0f}}),
    CaseName());

TEST_F(BoostTest, FirstStepWithTheFlagDownStopsOnce) {
    build();
    pause->isNitro = true;
    step(3);
    ASSERT_TRUE(effect->activeSelf());
    ASSERT_TRUE(sfx->isPlaying());

    pause->isNitro = false;
    body->setVelocity({0.0f, 0.0f, 10.0f});
    step();
    EXPECT_FALSE(boost->canNitro);
    EXPECT_FALSE(effect->activeSelf());
    EXPECT_FALSE(sfx->isPlaying());
    expectNear(body->velocity(), {0.0f, 0.0f, 10.0f});  // no pull

    // Later steps with the flag down leave the effect and the sound to others.
    effect->setActive(true);
    sfx->play();
    step(3);
    EXPECT_TRUE(effect->activeSelf());
    EXPECT_TRUE(sfx->isPlaying());
}

TEST_F(BoostTest, NitroSoundThatEndsWhileBoostingStartsAgainNextStep) {
    build();
    pause->isNitro = true;
    std::vector<bool> playing;  // at the end of each frame
    for (int i = 0; i < 20; ++i) {
        step();
        playing.push_back(sfx->isPlaying());
    }
    int ended = 0;
    for (std::size_t i = 0; i + 1 < playing.size(); ++i) {
        if (playing[i]) continue;
        ++ended;
        EXPECT_TRUE(playing[i + 1]) << "frame " << i + 1;
    }
    EXPECT_GE(ended, 2);  // a 0.1 s clip ends several times in 0.4 s
}

TEST_F(BoostTest, CameraWidensTowards100OnlyWhileTheFlagIsUp) {
    build();
    camera->fieldOfView = 60.0f;
    pause->isNitro = true;
    step();
    EXPECT_NEAR(camera->fieldOfView, 68.0f, 1e-4f);  // 60 + (100 - 60) * 0.02 * 10
    frames(1, 0.25f);                                // a factor above 1 is clamped
    EXPECT_FLOAT_EQ(camera->fieldOfView, 100.0f);

    camera->fieldOfView = 70.0f;
    pause->isNitro = false;
    step(3);
    EXPECT_FLOAT_EQ(camera->fieldOfView, 70.0f);  // the chase camera eases it back, not this
}

TEST_F(BoostTest, ResetAfterCustomControlsRestoresTheHandling) {
    build(/*withCarController=*/true);
    boost->SetControlsToCustom();
    EXPECT_FLOAT_EQ(car->linearSteerHelper, 0.1f);
    EXPECT_FLOAT_EQ(car->angularSteerHelper, 0.1f);

    body->setVelocity({5.0f, 1.0f, -3.0f});
    body->setAngularVelocity({0.5f, 2.0f, 0.0f});
    boost->ResetVehicle();
    EXPECT_FLOAT_EQ(car->linearSteerHelper, 1.0f);
    EXPECT_FLOAT_EQ(car->angularSteerHelper, 1.0f);
    EXPECT_EQ(body->velocity(), glm::vec3(0.0f));
    EXPECT_EQ(body->angularVelocity(), glm::vec3(0.0f));
    EXPECT_TRUE(adjuster->enabled());
}

TEST_F(BoostTest, WithoutARaceControllerEveryStepReportsIt) {
    engine->registerScene("Fixture", [this](eng::Scene& s) {
        quad = &s.create("Quad1");
        body = &floatingBody(*quad);
        boost = &quad->add<game::VehicleManager>();
    });
    load("Fixture");
    step(4);
    EXPECT_EQ(logged->count("VehicleManager.gameController is not set (VehicleManager.FixedUpdate"),
              4u);
    EXPECT_FALSE(boost->canNitro);
}

// ---- opponents ----

class AIBoostTest : public GameFixture {
  protected:
    void build(int opponents, bool withDrivers = true) {
        engine->registerScene("Fixture", [=, this](eng::Scene& s) {
            for (int i = 0; i < opponents; ++i) {
                eng::GameObject& q = s.create("OppQuad" + std::to_string(i + 1));
                q.tag = "AI" + std::to_string(i + 1);
                bodies.push_back(&floatingBody(q));
                if (withDrivers) drivers.push_back(&q.add<drive::AICarController>());
                boosts.push_back(&q.add<game::AI_Manager>());
                effects.push_back(&s.create("NitroEffect", &q));
                boosts.back()->nitroEffect = effects.back();
            }
        });
        load("Fixture");
    }
    void step(int n = 1) { frames(n, eng::GameTime::kFixedStep); }

    std::vector<eng::RigidBody*> bodies;
    std::vector<drive::AICarController*> drivers;
    std::vector<game::AI_Manager*> boosts;
    std::vector<eng::GameObject*> effects;
};

TEST_F(AIBoostTest, EveryOpponentFollowsTheFirstDriverFound) {
    build(2);
    ASSERT_EQ(boosts[1]->gameController.get(), drivers[0]);

    drivers[1]->nitro = true;  // its own quad's flag, but not the one followed
    step();
    for (int i = 0; i < 2; ++i) {
        EXPECT_FALSE(boosts[i]->canNitro);
        EXPECT_FALSE(effects[i]->activeSelf());
        expectNear(bodies[i]->velocity(), glm::vec3(0.0f));
    }

    drivers[1]->nitro = false;
    drivers[0]->nitro = true;
    step();
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(boosts[i]->canNitro);
        EXPECT_TRUE(effects[i]->activeSelf());
        expectNear(bodies[i]->velocity(), {3.0f, 0.0f, 0.0f});
    }

    drivers[0]->nitro = false;
    step();
    for (int i = 0; i < 2; ++i) {
        EXPECT_FALSE(boosts[i]->canNitro);
        EXPECT_FALSE(effects[i]->activeSelf());
    }
}

TEST_F(AIBoostTest, WithoutAnyDriverDoesNothing) {
    build(1, /*withDrivers=*/false);
    logged->clear();
    step(5);
    EXPECT_FALSE(boosts[0]->canNitro);
    EXPECT_FALSE(effects[0]->activeSelf());
    EXPECT_FALSE(logged->contains("AI_Manager"));
}

}  // namespace

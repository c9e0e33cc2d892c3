// The ground-alignment stabiliser: a quad at least safeDistance above the ground for
// initialDelay seconds is turned towards its heading over the ground's slope, 5 degrees
// nose-down and without roll, rotation-locked and pushed down; near the ground, or with
// no ground within the ray, it is left free and the delay restarts.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <ostream>
#include <string>

#include "engine/math.h"
#include "engine/physics.h"
#include "game/vehicle/angle_adjuster.h"
#include "support/case_name.h"
#include "support/game_fixture.h"

namespace {

using testing_support::CaseName;

using game::UpdateMode;
using testing_support::GameFixture;

// Each test puts one quad over a large ground mesh, lets game time pass in frames, and reads back
// what the quad's AngleAdjuster did to its delay counter, its rotation and, when there is one, its
// rigid body. A Flight describes that start and is handed to build(), which has to run first
// because it fills the pointers and the reference rotation the checks rely on. The parameterised
// suites add their own case tables to the same fixture: when the quad counts as airborne, what
// attitude it settles to, and which clock the delay follows.
struct Flight {
    float height = 10.0f;                   // above the ground under the quad
    glm::vec3 euler{-20.0f, 30.0f, 10.0f};  // nose up 20, heading 30, rolled 10
    UpdateMode mode = UpdateMode::update;
    bool body = false;
    float rayLength = 100.0f;
    uint32_t mask = eng::layers::bit(eng::layers::Ground);
    glm::vec3 groundEuler{0.0f};
};

// Compares unit quaternions. q and -q are the same rotation, hence the absolute value. The dot
// product is the cosine of half the angle between them, so the default tolerance of 1e-5 accepts
// about 0.5 degrees and the 1e-7 used by turned() about 0.05.
bool sameRotation(const glm::quat& a, const glm::quat& b, float tol = 1e-5f) {
    return std::fabs(glm::dot(a, b)) > 1.0f - tol;
}

class StabiliserTest : public GameFixture {
  protected:
    // The scene callback captures the setup by copy, and load() must come before the pointers are
    // used. The body pointer stays null unless the setup asks for a body.
    void build(const Flight& setup) {
        engine->registerScene("Fixture", [=, this](eng::Scene& s) {
            eng::GameObject& ground = s.create("Ground");
            ground.layer = eng::layers::Ground;
            ground.setEulerAngles(setup.groundEuler);
            auto mesh = std::make_shared<eng::TriangleMesh>();
            mesh->vertices = {{-500.0f, 0.0f, -500.0f},
                              {500.0f, 0.0f, -500.0f},
                              {500.0f, 0.0f, 500.0f},
                              {-500.0f, 0.0f, 500.0f}};
            // Both triangles are wound so that their edge cross product points to +y, the side the
            // quad is on.
            mesh->indices = {0, 2, 1, 0, 3, 2};
            ground.add<eng::MeshCollider>().mesh = mesh;

            quad = &s.create("Quad1");
            quad->layer = eng::layers::Vehicle;
            // The ground is rotated about the origin, which lies straight below the quad, so this
            // height also holds over a slope.
            quad->setPosition({0.0f, setup.height, 0.0f});
            quad->setEulerAngles(setup.euler);
            if (setup.body) {
                body = &quad->add<eng::RigidBody>();
                // Without gravity, vertical speed can come only from the adjuster's push, so the
                // tests can compare it with 0 or with an exact push.
                body->useGravity = false;
                quad->add<eng::SphereCollider>();
            }
            adjuster = &quad->add<game::AngleAdjuster>();
            adjuster->updateMode = setup.mode;
            adjuster->maxRayLength = setup.rayLength;
            adjuster->detectionLayer = setup.mask;
        });
        load("Fixture");
        // Read back after loading instead of computed from the Euler angles, so a quad that was
        // left alone can be compared for exact equality.
        start = quad->rotation();
    }
    bool turned() const { return !sameRotation(quad->rotation(), start, 1e-7f); }
    void setHeight(float h) { quad->setPosition({0.0f, h, 0.0f}); }

    eng::GameObject* quad = nullptr;
    eng::RigidBody* body = nullptr;
    game::AngleAdjuster* adjuster = nullptr;
    glm::quat start{1.0f, 0.0f, 0.0f, 0.0f};
};

TEST_F(StabiliserTest, MakesItsDirectionObjectUnderTheQuad) {
    build({});
    ASSERT_TRUE(adjuster->carDirection);
    EXPECT_EQ(adjuster->carDirection->name(), "CarDirection");
    EXPECT_EQ(adjuster->carDirection->parent(), quad);
    EXPECT_EQ(adjuster->carDirection->localPosition(), glm::vec3(0.0f));
}

struct GroundCase {
    const char* name;
    Flight setup;
    bool airborne;
};
// GoogleTest finds this overload by argument type and prints the case name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const GroundCase& c, std::ostream* os) {
    *os << c.name;
}

class StabiliserGround : public StabiliserTest, public ::testing::WithParamInterface<GroundCase> {};

TEST_P(StabiliserGround, AlignsOnlyWhenAirborne) {
    const GroundCase& c = GetParam();
    build(c.setup);
    frames(90);  // 1.5 s
    if (c.airborne) {
        // The counter keeps running once alignment has begun; it does not stop at the 1 s delay.
        EXPECT_NEAR(adjuster->delayBefore, 1.5f, 1e-3f);
        EXPECT_TRUE(turned());
    } else {
        EXPECT_EQ(adjuster->delayBefore, 0.0f);
        EXPECT_EQ(quad->rotation(), start);
    }
}

// At exactly 1.5 the quad already counts as airborne, so the limit is inclusive. At 100.5 the
// default ray of 100 ends half a unit short, and a miss has to behave like standing on the ground,
// not like flying very high.
INSTANTIATE_TEST_SUITE_P(
    Height, StabiliserGround,
    ::testing::Values(GroundCase{"OnTheGround", Flight{.height = 1.0f}, false},
                      GroundCase{"ExactlySafeDistance", Flight{.height = 1.5f, .rayLength = 3.0f},
                                 true},
                      GroundCase{"HighAbove", Flight{.height = 10.0f}, true},
                      GroundCase{"GroundBeyondTheRay", Flight{.height = 100.5f}, false},
                      GroundCase{"NoGroundLayers", Flight{.mask = 0}, false}),
    CaseName());

TEST_F(StabiliserTest, FirstAlignmentComesWhenTheDelayHasAlreadyPassed) {
    build({});
    const float frame = 1.0f / 64.0f;  // exact in binary: 64 frames make 1 s
    frames(64, frame);
    EXPECT_EQ(adjuster->delayBefore, 1.0f);
    // The counter reads 1 s here, yet nothing has turned: the 64th frame began with only 63/64 s
    // counted. The next frame is the first to begin with the full delay behind it.
    EXPECT_FALSE(turned());
    frames(1, frame);
    EXPECT_TRUE(turned());
    EXPECT_NEAR(adjuster->forwardAngle, -25.0f, 1e-3f);  // nose up 20: 70 degrees off the normal
}

// Two hops of 0.9 s add up to 1.8 s, more than the delay, so the second one would be aligned if
// landing did not set the counter back to zero.
TEST_F(StabiliserTest, ShortJumpsAreNeverAlignedOrPushed) {
    build({.height = 1.0f, .body = true});
    for (int jump = 0; jump < 2; ++jump) {
        setHeight(10.0f);
        body->setVelocity(glm::vec3(0.0f));
        frames(54);  // 0.9 s
        EXPECT_NEAR(adjuster->delayBefore, 0.9f, 1e-3f);
        setHeight(1.0f);
        // The adjuster notices the new height only when it runs, so one frame has to pass before
        // the counter is checked.
        frames(1);
        EXPECT_EQ(adjuster->delayBefore, 0.0f);
    }
    EXPECT_FALSE(turned());
    EXPECT_EQ(body->constraints(), eng::RigidBody::None);
    EXPECT_NEAR(body->velocity().y, 0.0f, 1e-6f);
}

struct AttitudeCase {
    const char* name;
    UpdateMode mode;
    glm::vec3 groundEuler;
    glm::vec3 start;         // the quad's attitude when it takes off
    glm::vec3 attitude;      // what it settles to
    float headingTolerance;  // degrees
};
void PrintTo(const AttitudeCase& c, std::ostream* os) {
    *os << c.name;
}

// Difference of two angles the short way round, degrees.
float angleGap(float a, float b) {
    // Adding 540 and later taking off 180 centres the result on zero. For 359 and 1: 358 + 540 =
    // 898, which leaves 178, minus 180 is -2, so the gap is 2. A pitch of -5 therefore matches one
    // reported as 355.
    return std::fabs(std::fmod(a - b + 540.0f, 360.0f) - 180.0f);
}

class StabiliserAttitude : public StabiliserTest,
                           public ::testing::WithParamInterface<AttitudeCase> {};

// No rigid body: the quad is still turned, just neither locked nor pushed.
TEST_P(StabiliserAttitude, KeepsHeadingFollowsTheSlopeNoseDownWithoutRoll) {
    const AttitudeCase& c = GetParam();
    build({.euler = c.start, .mode = c.mode, .groundEuler = c.groundEuler});
    // One second goes on the delay, which leaves about five for the turn to settle. The last check
    // confirms that by comparing the quad with its target.
    run(6.0);
    const glm::vec3 e = quad->eulerAngles();
    EXPECT_LT(angleGap(e.x, c.attitude.x), 1e-2f) << "pitch " << e.x;
    EXPECT_LT(angleGap(e.y, c.attitude.y), c.headingTolerance) << "heading " << e.y;
    EXPECT_LT(angleGap(e.z, c.attitude.z), 1e-2f) << "roll " << e.z;
    EXPECT_TRUE(sameRotation(adjuster->targetRotation, quad->rotation()));
}

// The three Level cases differ only in update mode and must end in the same attitude. Uphill
// starts level and has to raise its nose: -10 for the slope plus 5 nose-down gives -5.
INSTANTIATE_TEST_SUITE_P(
    Ground, StabiliserAttitude,
    ::testing::Values(
        AttitudeCase{"LevelEveryFrame",
                     UpdateMode::update,
                     {},
                     {-20.0f, 30.0f, 0.0f},
                     {5.0f, 30.0f, 0.0f},
                     1e-2f},
        AttitudeCase{"LevelEveryStep",
                     UpdateMode::fixedUpdate,
                     {},
                     {-20.0f, 30.0f, 0.0f},
                     {5.0f, 30.0f, 0.0f},
                     1e-2f},
        AttitudeCase{"LevelAfterFrame",
                     UpdateMode::lateUpdate,
                     {},
                     {-20.0f, 30.0f, 0.0f},
                     {5.0f, 30.0f, 0.0f},
                     1e-2f},
        // The ground rises 10 degrees along the heading: 5 degrees nose-up.
        AttitudeCase{"Uphill",
                     UpdateMode::update,
                     {-10.0f, 30.0f, 0.0f},
                     {0.0f, 30.0f, 0.0f},
                     {-5.0f, 30.0f, 0.0f},
                     1e-2f},
        // Unrolling swings the nose a little while it turns: each step keeps
        // the heading the nose has at that moment.
        AttitudeCase{
            "Rolled", UpdateMode::update, {}, {-20.0f, 30.0f, 10.0f}, {5.0f, 30.0f, 0.0f}, 2.0f}),
    CaseName());

struct ScheduleCase {
    const char* name;
    UpdateMode mode;
    float delayAfterOneFrame;  // a frame of 0.05 s holds two 0.02 s physics steps
};
void PrintTo(const ScheduleCase& c, std::ostream* os) {
    *os << c.name;
}

class StabiliserSchedule : public StabiliserTest,
                           public ::testing::WithParamInterface<ScheduleCase> {};

// One long frame tells the clocks apart: the frame modes count all 0.05 s, while the fixed mode
// counts 2 x 0.02 = 0.04 s and leaves out the remaining 0.01 s.
TEST_P(StabiliserSchedule, DelayCountsTheTimeOfTheScheduleItRunsIn) {
    const ScheduleCase& c = GetParam();
    build({.mode = c.mode});
    frames(1, 0.05f);
    EXPECT_NEAR(adjuster->delayBefore, c.delayAfterOneFrame, 1e-6f);
}

INSTANTIATE_TEST_SUITE_P(
    Mode, StabiliserSchedule,
    ::testing::Values(ScheduleCase{"Update", UpdateMode::update, 0.05f},
                      ScheduleCase{"FixedUpdate", UpdateMode::fixedUpdate, 0.04f},
                      ScheduleCase{"LateUpdate", UpdateMode::lateUpdate, 0.05f}),
    CaseName());

TEST_F(StabiliserTest, LocksAndPushesWhileAlignedAndFreesOnLanding) {
    build({.height = 30.0f, .mode = UpdateMode::fixedUpdate, .body = true});
    int steps = 0;
    // Each frame lasts exactly one physics step, so the loop stops right after the first aligning
    // step, before a second push can add to the speed. The cap of 60 ends the loop if the lock
    // never comes.
    while (body->constraints() == eng::RigidBody::None && steps < 60) {
        frames(1, eng::GameTime::kFixedStep);
        ++steps;
        if (body->constraints() == eng::RigidBody::None) {
            EXPECT_NEAR(body->velocity().y, 0.0f, 1e-6f);
        }
    }
    // The first aligning step is the one that starts with 1 s already counted.
    EXPECT_GE(steps, 51);
    // 50 steps of 0.02 s make 1 s, so step 51 is the first that can align. Summing 0.02 in
    // floating point may fall just short of 1, which allows one step more.
    EXPECT_LE(steps, 52);
    EXPECT_EQ(body->constraints(), eng::RigidBody::FreezeRotation);
    EXPECT_NEAR(body->velocity().y, -0.2f, 1e-4f);  // 500 x 0.02 down, for one 0.02 s step
    frames(1, eng::GameTime::kFixedStep);
    // The push is repeated on every aligned step, so the speed grows by another 0.2.
    EXPECT_NEAR(body->velocity().y, -0.4f, 1e-4f);

    setHeight(1.0f);
    body->setVelocity(glm::vec3(0.0f));
    // A single step near the ground must both release the rotation lock and clear the counter.
    frames(1, eng::GameTime::kFixedStep);
    EXPECT_EQ(body->constraints(), eng::RigidBody::None);
    EXPECT_EQ(adjuster->delayBefore, 0.0f);
}

TEST_F(StabiliserTest, QuadFallingNoseFirstGetsAFiniteRotation) {
    // With forward parallel to world up their cross product is zero, and normalising it would give
    // NaN that spreads into the rotations. The finite checks below guard against that.
    build({.euler = {90.0f, 0.0f, 0.0f}});  // forward (0, -1, 0): parallel to world up
    ASSERT_NEAR(quad->forward().y, -1.0f, 1e-6f);
    run(1.5);
    EXPECT_TRUE(eng::mathx::isFinite(quad->rotation()));
    EXPECT_TRUE(eng::mathx::isFinite(adjuster->carDirection->rotation()));
    EXPECT_TRUE(eng::mathx::isFinite(adjuster->targetRotation));
    EXPECT_GT(quad->forward().y, -0.99f);  // the nose has come up
    run(6.0);
    // Five degrees nose-down gives a forward y of -sin 5, about -0.087. Heading is not checked,
    // since a nose pointing straight down has none to keep.
    EXPECT_NEAR(quad->forward().y, -std::sin(glm::radians(5.0f)), 1e-4f);
}

}  // namespace

// A quad on flat ground with real physics: throttle drives it along its heading,
// positive steer turns it right, the brake stops it, it holds still while it may not
// drive, stays upright at top speed, rights itself through resetTo, lays skid marks
// only when it slides, and loses its wheels while the controller is switched off.
// Figures are ranges: tuning moves them.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "drive/car_controller.h"
#include "drive/skid_marks.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/math.h"
#include "engine/physics.h"
#include "engine/store.h"

namespace {

using drive::CarController;

// Tests fill this with designated initialisers, so the fields they name must follow the order
// declared here. Whatever is left out gives a first-model quad at the origin facing +z, without
// skid marks.
struct Setup {  // where the quad starts, and what else the scene has
    float heading = 0.0f;
    glm::vec3 position{0.0f};
    // All zeros counts as not set, so an explicit zero rotation falls back to `heading`.
    glm::vec3 euler{0.0f};  // overrides the heading when set
    std::size_t model = 0;
    bool skidMarks = false;
};

// The engine holds references to the log and the store, so both are declared before it and outlive
// it on destruction. The raw pointers refer to objects of the "Flat" scene, and its builder
// captures `this`, so a Rig must stay where it was constructed.
struct Rig {
    eng::Log log;
    std::shared_ptr<eng::MemoryLogSink> sink = std::make_shared<eng::MemoryLogSink>();
    std::unique_ptr<eng::SavedStore> store;
    std::unique_ptr<eng::Engine> engine;
    CarController* car = nullptr;
    eng::GameObject* quad = nullptr;
    drive::SkidMarks* skid = nullptr;

    explicit Rig(Setup setup = {}) {
        // The sink goes in before the store and engine are built, so anything they log on the way
        // up is captured too.
        log.addSink(sink);
        store = eng::SavedStore::inMemory(log);
        engine = std::make_unique<eng::Engine>(log, *store);
        engine->registerScene("Flat", [this, setup](eng::Scene& s) {
            // A big flat mesh: long enough to reach top speed on.
            eng::GameObject& ground = s.create("Ground");
            ground.layer = eng::layers::Ground;
            auto mesh = std::make_shared<eng::TriangleMesh>();
            const float e = 1500.0f;
            mesh->vertices = {{-e, 0, -e}, {e, 0, -e}, {e, 0, e}, {-e, 0, e}};
            // Both triangles are wound so that their normals point to +y: for the first, (v2 - v0)
            // x (v1 - v0) has a positive y. Reordering the indices could turn the ground face
            // down.
            mesh->indices = {0, 2, 1, 0, 3, 2};
            ground.add<eng::MeshCollider>().mesh = mesh;
            // `skid` stays null unless the setup asks for marks, so only such a test may use it.
            if (setup.skidMarks) skid = &s.create("SkidMarks").add<drive::SkidMarks>();
            quad = &s.create("Quad");
            quad->setLocalPosition(setup.position);
            quad->setEulerAngles(setup.euler != glm::vec3(0.0f) ? setup.euler
                                                                : glm::vec3(0, setup.heading, 0));
            car = &drive::equipQuad(*quad, drive::kQuadSpecs[setup.model]);
        });
        engine->loadSceneNow("Flat");
    }
    // Steps whole frames until the engine's clock has advanced by `seconds`. The small slack
    // absorbs rounding in the summed frame times, so run(0.1) takes six frames and not a seventh.
    void run(double seconds) {
        const double end = engine->time().time() + seconds;
        while (engine->time().time() + 1e-6 < end) engine->frame(1.0f / 60.0f);
    }
    // Degrees from +z towards +x: 0 faces +z, 90 faces +x. The result lies between -180 and 180,
    // so an expected heading has to be given in that range (-135, not 225).
    float heading() const { return std::atan2(quad->forward().x, quad->forward().z) * 57.29578f; }
    std::size_t errors(const std::string& text) const {
        std::size_t n = 0;
        for (const auto& l : sink->lines())
            if (l.level == eng::LogLevel::Error && l.text.find(text) != std::string::npos) ++n;
        return n;
    }
};

TEST(Quad, SettlesOnItsWheelsWhereItIsPlaced) {
    Rig rig;
    rig.run(1.0);
    EXPECT_TRUE(rig.car->hasWheels());
    EXPECT_EQ(rig.car->wheelsOnGround(), 4);
    EXPECT_NEAR(rig.quad->position().y, 0.0f, 0.05f) << "the origin is where it meets the ground";
    EXPECT_LT(rig.car->speed(), 0.05f);
    EXPECT_FALSE(rig.car->upsideDown());
    for (const auto& w : rig.car->wheels()) {
        EXPECT_NEAR(w.contactPoint.y, 0.0f, 0.01f);
        EXPECT_GT(w.suspension, 0.05f);
        EXPECT_EQ(w.slip, 0.0f);
    }
}

TEST(Quad, ThrottleDrivesAlongTheHeading) {
    for (float heading : {0.0f, 90.0f, -135.0f}) {
        SCOPED_TRACE(heading);
        Rig rig({.heading = heading});
        // Half a second to settle on the suspension first, so the drop onto the wheels does not
        // mix with the drive.
        rig.run(0.5);
        rig.car->throttle = 1.0f;
        rig.run(3.0);
        const float rad = heading / 57.29578f;
        // The unit vector of the heading: 90 gives (1, 0, 0), and -135 gives about (-0.71, 0,
        // -0.71), which covers both negative axes.
        const glm::vec3 ahead(std::sin(rad), 0.0f, std::cos(rad));
        const glm::vec3 moved = rig.quad->position();
        EXPECT_GT(glm::dot(moved, ahead), 15.0f);
        // Taking away the part of the move that lies along the heading leaves the drift off the
        // line.
        EXPECT_LT(glm::length(moved - ahead * glm::dot(moved, ahead)), 0.5f) << "straight on";
        EXPECT_GT(rig.car->forwardSpeed(), 12.0f);
        EXPECT_NEAR(rig.heading(), heading, 1.0f);
        EXPECT_GT(rig.quad->up().y, 0.98f);
    }
}

TEST(Quad, PositiveSteerTurnsRight) {
    for (float steer : {1.0f, -1.0f}) {
        SCOPED_TRACE(steer);
        Rig rig;
        rig.run(0.5);
        rig.car->throttle = 0.6f;
        rig.car->steer = steer;
        rig.run(2.0);
        // Multiplying by the steer lets one check serve both sides: -30 degrees with steer -1
        // gives 30. The turn has to stay under half a circle, where heading() changes sign.
        EXPECT_GT(rig.heading() * steer, 20.0f);
        EXPECT_GT(rig.quad->position().x * steer, 2.0f) << "+x is right of a quad facing +z";
        EXPECT_GT(rig.quad->up().y, 0.95f);
    }
}

TEST(Quad, BrakeStopsItAndItStaysStopped) {
    Rig rig;
    rig.run(0.5);
    rig.car->throttle = 1.0f;
    rig.run(2.5);
    // Without real speed here, the stop below would prove nothing.
    ASSERT_GT(rig.car->forwardSpeed(), 12.0f);
    rig.car->throttle = 0.0f;
    rig.car->brake = 1.0f;
    rig.run(2.5);
    EXPECT_LT(rig.car->speed(), 0.2f);
    const glm::vec3 stopped = rig.quad->position();
    // The brake is still fully on for these two seconds, so any creep backwards would show as
    // distance.
    rig.run(2.0);
    EXPECT_LT(glm::distance(rig.quad->position(), stopped), 0.1f) << "the brake never reverses";
    EXPECT_GT(rig.quad->up().y, 0.98f);
}

TEST(Quad, PullingBackBrakesThenReverses) {
    Rig rig;
    rig.run(0.5);
    rig.car->throttle = 1.0f;
    rig.run(2.0);
    const float fast = rig.car->forwardSpeed();
    // `brake` stays at zero: the negative throttle alone has to slow the quad and then back it up.
    rig.car->throttle = -1.0f;
    rig.run(0.5);
    EXPECT_LT(rig.car->forwardSpeed(), fast - 3.0f);
    EXPECT_GT(rig.car->forwardSpeed(), 0.0f) << "still rolling forward, braking";
    rig.run(4.0);
    EXPECT_LT(rig.car->forwardSpeed(), -2.0f) << "and then backing up";
    // With a top speed of 40, for example, reverse must stay slower than 14.
    EXPECT_GT(rig.car->forwardSpeed(), -0.35f * rig.car->model.topSpeed) << "reverse is slow";
}

TEST(Quad, HoldsStillUntilItMayDrive) {
    Rig rig;
    // Set before the first frame, so the quad also settles on its wheels while it is held.
    rig.car->canControl = false;
    rig.car->throttle = 1.0f;
    rig.car->steer = 1.0f;
    rig.run(3.0);
    EXPECT_LT(glm::length(rig.quad->position()), 0.1f);
    EXPECT_LT(rig.car->speed(), 0.05f);
    EXPECT_NEAR(rig.car->wheels()[0].steer, 0.0f, 1e-4f) << "no steering either";
    // Throttle and steer are still set from before, so releasing the hold is enough to make it
    // pull away.
    rig.car->canControl = true;
    rig.run(1.0);
    EXPECT_GT(rig.car->speed(), 3.0f);
}

TEST(Quad, EveryQuadStaysUprightFlatOutAndThroughASlalom) {
    for (std::size_t q = 0; q < drive::kQuadSpecs.size(); ++q) {
        SCOPED_TRACE(drive::kQuadSpecs[q].name);
        Rig rig({.model = q});
        rig.run(0.5);
        rig.car->throttle = 1.0f;
        float lowestUp = 1.0f;
        float fastest = 0.0f;
        // Twelve seconds in tenths, sampled at each step so that a brief lean or a speed peak
        // between start and end is not missed.
        for (int i = 0; i < 12 * 10; ++i) {
            rig.run(0.1);
            lowestUp = std::min(lowestUp, rig.quad->up().y);
            fastest = std::max(fastest, rig.car->forwardSpeed());
        }
        const float top = rig.car->model.topSpeed;
        // For a top speed of 30 the fastest sample must fall between 27.9 and 30.5.
        EXPECT_GT(fastest, 0.93f * top);
        EXPECT_LT(fastest, top + 0.5f) << "the engine stops pulling at top speed";
        EXPECT_GT(lowestUp, 0.97f);
        EXPECT_EQ(rig.car->wheelsOnGround(), 4);
        // Full lock one way then the other, flat out.
        for (int turn = 0; turn < 6; ++turn) {
            // Even turns steer right and odd ones left, one second each, with the throttle still
            // at full.
            rig.car->steer = turn % 2 ? -1.0f : 1.0f;
            for (int i = 0; i < 10; ++i) {
                rig.run(0.1);
                lowestUp = std::min(lowestUp, rig.quad->up().y);
            }
        }
        // up().y is the cosine of the tilt: 0.8 allows about 37 degrees in the slalom, where the
        // straight run's 0.97 allowed about 14.
        EXPECT_GT(lowestUp, 0.8f) << "leans, never rolls";
        EXPECT_FALSE(rig.car->upsideDown());
    }
}

TEST(Quad, ResetToPutsAFlippedQuadBackOnItsWheels) {
    // Rolled by 180 degrees and started above the ground, so it drops onto its back; the two
    // seconds let it come to rest.
    Rig rig({.position = {0.0f, 1.5f, 0.0f}, .euler = {0.0f, 30.0f, 180.0f}});
    rig.run(2.0);
    ASSERT_TRUE(rig.car->upsideDown());
    EXPECT_EQ(rig.car->wheelsOnGround(), 0);
    rig.car->resetTo({10.0f, 0.0f, 5.0f}, 90.0f);
    // Checked before another frame runs: resetTo has to change the pose and clear the velocity at
    // once.
    EXPECT_FALSE(rig.car->upsideDown());
    EXPECT_LT(rig.car->speed(), 1e-3f);
    rig.run(1.5);
    EXPECT_GT(rig.quad->up().y, 0.99f);
    EXPECT_NEAR(rig.heading(), 90.0f, 1.0f);
    EXPECT_LT(glm::distance(rig.quad->position(), glm::vec3(10.0f, 0.0f, 5.0f)), 0.15f);
    EXPECT_EQ(rig.car->wheelsOnGround(), 4);
    EXPECT_LT(rig.car->speed(), 0.05f);
}

TEST(Quad, SkidMarksOnlyWhenItSlides) {
    Rig rig({.skidMarks = true});
    rig.run(0.5);
    rig.car->throttle = 1.0f;
    rig.run(3.0);
    rig.car->throttle = 0.0f;
    rig.car->brake = 1.0f;
    rig.run(2.0);
    EXPECT_EQ(rig.skid->count(), 0) << "straight driving and braking leave no marks";
    EXPECT_EQ(rig.skid->markCount(), 0u);
    rig.car->brake = 0.0f;
    rig.car->throttle = 1.0f;
    // The braking run left it slow, so it needs speed again before the handbrake can make it
    // slide.
    rig.run(2.0);
    rig.car->steer = 1.0f;
    rig.car->handbrake = true;  // a handbrake turn
    float rearSlip = 0.0f;
    for (int i = 0; i < 15; ++i) {
        rig.run(0.1);
        // Wheels 2 and 3 are the rear pair. The highest slip over the turn is kept, because a
        // slide may be over by the last sample.
        for (std::size_t w = 2; w < 4; ++w)
            rearSlip = std::max(rearSlip, rig.car->wheels()[w].slip);
    }
    EXPECT_GT(rearSlip, CarController::kSlideThreshold);
    EXPECT_GE(rig.skid->count(), 2) << "the rear wheels each lay a streak";
    // The store's "skid" entry has to match the component's own count.
    EXPECT_EQ(rig.store->getInt("skid"), rig.skid->count());
}

TEST(Quad, SwitchedOffControllerTakesTheWheelsAway) {
    Rig rig;
    rig.run(1.0);
    rig.car->setEnabled(false);
    rig.run(1.0);
    // The origin sits at ground level when the wheels carry the quad, so a negative height means
    // the body has sunk.
    EXPECT_LT(rig.quad->position().y, -0.2f) << "down on its chassis";
    rig.car->setEnabled(true);
    rig.run(1.5);
    EXPECT_NEAR(rig.quad->position().y, 0.0f, 0.05f) << "back up on its wheels";
    EXPECT_EQ(rig.car->wheelsOnGround(), 4);
}

TEST(Quad, WithoutABodyItSaysSoAndDoesNothing) {
    Rig rig;
    rig.engine->registerScene("Bare", [](eng::Scene& s) { s.create("Quad").add<CarController>(); });
    eng::Scene* s = rig.engine->loadSceneNow("Bare");
    ASSERT_NE(s, nullptr);
    // The car comes from the new scene; rig.car and rig.quad were set by the "Flat" builder and do
    // not refer to it.
    auto* car = s->find("Quad")->get<CarController>();
    car->throttle = 1.0f;
    rig.run(0.5);
    // Exactly one error after half a second of frames: the missing body is reported once, not on
    // each frame.
    EXPECT_EQ(rig.errors("CarController on \"Quad\" has no rigid body"), 1u);
    EXPECT_FALSE(car->hasWheels());
    EXPECT_EQ(car->wheelsOnGround(), 0);
    car->resetTo({1.0f, 0.0f, 2.0f}, 180.0f);  // still places the object
    EXPECT_NEAR(s->find("Quad")->position().z, 2.0f, 1e-4f);
}

}  // namespace

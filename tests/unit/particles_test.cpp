// Particle emitters on the real engine loop: births follow the rate and the quality's
// density, particles die at their lifetime, the pool bound holds, the game clock's
// scale freezes them, bursts spawn at once, and the same seed replays the same
// particles. Then the skid marks as ground decals: bounded, fading with age.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "drive/skid_marks.h"
#include "engine/object.h"
#include "engine/particles.h"
#include "engine/quality.h"
#include "engine/scene.h"
#include "support/engine_rig.h"

namespace {

using eng::ParticleEmitter;

// One step of the loop; the tests turn seconds into frames with it, 60 to the second.
constexpr float kFrame = 1.0f / 60.0f;

// The scene inside the rig owns the emitter, so the pointer is good only while the rig lives and
// its scene stays loaded.
struct EmitterRig {
    testing_support::EngineRig rig;
    ParticleEmitter* emitter = nullptr;

    // One emitter at the origin; `setup` adjusts it before the scene wakes.
    explicit EmitterRig(int quality, const std::function<void(ParticleEmitter&)>& setup = {}) {
        // Set before the scene loads, so the emitter wakes under this quality.
        rig.engine->setQuality(quality);
        rig.load([&](eng::Scene& s) {
            emitter = &s.create("Emitter").add<ParticleEmitter>();
            // Quiet defaults: no births by rate, a lifetime longer than any test runs and room for
            // 1000. A test sees births, deaths or a full pool only if its setup, which runs last,
            // asks for them.
            emitter->settings.rate = 0.0f;
            emitter->settings.lifetime = {100.0f, 100.0f};
            emitter->maxParticles = 1000;
            if (setup) setup(*emitter);
        });
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) rig.engine->frame(kFrame);
    }
};

TEST(ParticleEmitter, BirthsFollowTheRateScaledByTheQualitysDensity) {
    for (int quality = 0; quality <= 4; ++quality) {
        SCOPED_TRACE(quality);
        EmitterRig r(quality, [](ParticleEmitter& e) { e.settings.rate = 40.0f; });
        r.frames(120);  // two seconds
        // At a density of 1, 40 a second for two seconds is 80. Nothing dies within the 100 second
        // lifetime, so the live count is the number born; the tolerance of one covers a birth
        // still due as a fraction.
        const float expected = 80.0f * eng::qualityProfile(quality).particleDensity;
        EXPECT_NEAR(static_cast<float>(r.emitter->liveCount()), expected, 1.0f);
    }
}

TEST(ParticleEmitter, NothingIsBornWhileNotEmittingAndNothingIsOwedAfterwards) {
    EmitterRig r(4, [](ParticleEmitter& e) {
        e.settings.rate = 30.0f;
        e.emitting = false;
    });
    r.frames(60);
    EXPECT_EQ(r.emitter->liveCount(), 0u);
    r.emitter->emitting = true;
    r.frames(30);
    // Half a second at 30 a second gives 15. Had the silent second been saved up, its 30 births
    // would come on top and make 45.
    EXPECT_NEAR(static_cast<float>(r.emitter->liveCount()), 15.0f, 1.0f);
}

TEST(ParticleEmitter, ParticlesDieAtTheirLifetime) {
    EmitterRig r(4, [](ParticleEmitter& e) {
        e.settings.lifetime = {0.5f, 1.0f};
        e.emitting = false;
    });
    // A burst gives all 50 the same birth moment, so their ages stay equal and only their
    // lifetimes differ.
    ASSERT_EQ(r.emitter->burst(50), 50);
    r.frames(27);  // 0.45 s: younger than the shortest lifetime
    EXPECT_EQ(r.emitter->liveCount(), 50u);
    float oldest = 0.0f;
    for (const eng::Particle& p : r.emitter->particles()) {
        EXPECT_GE(p.lifetime, 0.5f);
        EXPECT_LE(p.lifetime, 1.0f);
        oldest = std::max(oldest, p.age);
    }
    EXPECT_NEAR(oldest, 0.45f, 1e-3f);
    // 63 frames in all, past the longest lifetime of one second, so every particle must be gone
    // whatever lifetime it drew.
    r.frames(36);  // 1.05 s
    EXPECT_EQ(r.emitter->liveCount(), 0u);
}

TEST(ParticleEmitter, ThePoolBoundHoldsAtEveryQuality) {
    for (int quality : {0, 2, 4}) {
        SCOPED_TRACE(quality);
        EmitterRig r(quality, [](ParticleEmitter& e) {
            e.maxParticles = 16;
            // About 83 births a frame at full density against a pool of 16, so the bound is
            // pressed all the time, while the short lifetimes keep freeing places.
            e.settings.rate = 5000.0f;
            e.settings.lifetime = {0.2f, 0.4f};
        });
        const auto bound = static_cast<std::size_t>(
            std::ceil(16.0f * eng::qualityProfile(quality).particleDensity));
        EXPECT_EQ(r.emitter->capacity(), bound);
        std::size_t most = 0;
        for (int i = 0; i < 90; ++i) {
            r.frames(1);
            // Bursts come on top of the rate, since they must respect the same bound.
            if (i % 7 == 0) r.emitter->burst(100);
            most = std::max(most, r.emitter->liveCount());
            ASSERT_LE(r.emitter->liveCount(), bound);
        }
        EXPECT_EQ(most, bound);  // the pool is used up to its bound, not past it
    }
}

TEST(ParticleEmitter, BurstsScaleWithDensityAndIgnoreTheEmittingFlag) {
    const struct {
        int quality;
        int asked;
        int born;
    } cases[] = {
        {4, 12, 12}, {3, 12, 12}, {2, 12, 9}, {0, 12, 3}, {0, 1, 1}, {4, 0, 0}, {4, -3, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "quality " << c.quality << ", burst " << c.asked);
        EmitterRig r(c.quality, [](ParticleEmitter& e) { e.emitting = false; });
        EXPECT_EQ(r.emitter->burst(c.asked), c.born);
        EXPECT_EQ(r.emitter->liveCount(), static_cast<std::size_t>(c.born));
    }
}

TEST(ParticleEmitter, AStoppedClockFreezesParticlesAndBirths) {
    EmitterRig r(4, [](ParticleEmitter& e) {
        e.settings.rate = 20.0f;
        e.settings.lifetime = {1.0f, 1.0f};
        e.settings.velocity = {0.0f, 2.0f, 0.0f};
        e.settings.gravity = {0.0f, -9.81f, 0.0f};
    });
    r.frames(30);
    // A copy, because the emitter goes on changing its own particles.
    const std::vector<eng::Particle> before(r.emitter->particles().begin(),
                                            r.emitter->particles().end());
    ASSERT_FALSE(before.empty());
    r.rig.engine->time().setTimeScale(0.0f);
    r.frames(600);  // ten seconds of real time, none of game time
    ASSERT_EQ(r.emitter->liveCount(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
        // Compared exactly: with no game time passing, not even a rounding error may creep in.
        EXPECT_EQ(r.emitter->particles()[i].age, before[i].age);
        EXPECT_EQ(r.emitter->particles()[i].position, before[i].position);
    }
    r.rig.engine->time().setTimeScale(1.0f);
    r.frames(1);  // and they go on from where they stopped
    // The oldest particle is about half a second old with a lifetime of one, so none has died and
    // index 0 is still the same particle.
    EXPECT_NEAR(r.emitter->particles()[0].age, before[0].age + kFrame, 1e-6f);
}

TEST(ParticleEmitter, GravityAndDragMoveAParticleAsIntegrated) {
    EmitterRig r(4, [](ParticleEmitter& e) {
        e.emitting = false;
        // Without spread the particle starts with exactly the velocity set, so the formulas below
        // apply to it.
        e.settings.spread = 0.0f;
        e.settings.velocity = {4.0f, 0.0f, 0.0f};
        e.settings.gravity = {0.0f, -10.0f, 0.0f};
        e.settings.drag = 1.0f;
    });
    r.emitter->burst(1);
    r.frames(60);
    const eng::Particle& p = r.emitter->particles()[0];
    // Drag alone takes e^-1 of the sideways speed in a second; gravity pulls the
    // fall towards its terminal speed of 10 m/s (6.3 after one second).
    EXPECT_NEAR(p.velocity.x, 4.0f * std::exp(-1.0f), 0.02f);
    // Gravity over drag gives the terminal speed of 10, and 10 * (1 - e^-1) is 6.32. The
    // tolerances leave room for stepping in frames instead of solving exactly.
    EXPECT_NEAR(p.velocity.y, -6.3f, 0.15f);
    EXPECT_NEAR(p.position.x, 4.0f * (1.0f - std::exp(-1.0f)), 0.05f);
    // The exact fall is 10 * e^-1, about 3.7 m, so 3 is a loose lower bound.
    EXPECT_LT(p.position.y, -3.0f);
}

TEST(ParticleEmitter, WorldSpaceParticlesStayBehindLocalOnesRideAlong) {
    for (bool world : {true, false}) {
        SCOPED_TRACE(world ? "world space" : "local space");
        EmitterRig r(4, [world](ParticleEmitter& e) {
            e.worldSpace = world;
            e.emitting = false;
            e.settings.spread = 0.0f;
            e.settings.velocity = glm::vec3(0.0f);
        });
        r.emitter->burst(1);
        r.emitter->gameObject().setLocalPosition({10.0f, 0.0f, 0.0f});
        r.frames(1);
        // Stored positions are in the emitter's simulation space, so they must go through this
        // matrix before they can be compared in the world. The particle itself has no sideways
        // speed: any change in x comes from the emitter's move.
        const glm::vec3 seen = glm::vec3(r.emitter->simulationToWorld() *
                                         glm::vec4(r.emitter->particles()[0].position, 1.0f));
        EXPECT_NEAR(seen.x, world ? 0.0f : 10.0f, 1e-4f);
    }
}

TEST(ParticleEmitter, AMovingEmitterLaysItsBirthsAlongItsPath) {
    EmitterRig r(4, [](ParticleEmitter& e) {
        e.settings.rate = 600.0f;  // ten a frame
        e.settings.spread = 0.0f;
        e.settings.velocity = glm::vec3(0.0f);
    });
    r.frames(1);
    // New particles are added behind the living ones and none dies here, so everything from this
    // index on was born in the second frame.
    const std::size_t first = r.emitter->liveCount();
    r.emitter->gameObject().setLocalPosition({1.0f, 0.0f, 0.0f});
    r.frames(1);
    std::vector<float> xs;
    for (std::size_t i = first; i < r.emitter->liveCount(); ++i)
        xs.push_back(r.emitter->particles()[i].position.x);
    // Ten are due; nine allows for one lost to rounding in the rate.
    ASSERT_GE(xs.size(), 9u);
    std::sort(xs.begin(), xs.end());
    EXPECT_LT(xs.front(), 0.15f);  // evenly from just past the old spot to the new one
    EXPECT_NEAR(xs.back(), 1.0f, 1e-4f);
    // Ten births over 1 m lie 0.1 m apart, the first of them 0.1 m from the old spot. The gap from
    // the old spot therefore equals the gaps between births, and the trail joins the earlier one
    // evenly.
    for (std::size_t i = 1; i < xs.size(); ++i) EXPECT_NEAR(xs[i] - xs[i - 1], xs.front(), 1e-3f);
    // A jump (a quad put back on the track) leaves no trail across the gap.
    r.emitter->gameObject().setLocalPosition({500.0f, 0.0f, 0.0f});
    r.frames(1);
    int atNewSpot = 0;
    for (const eng::Particle& p : r.emitter->particles()) {
        // Each particle is either on the old path or at the new spot; one anywhere between would
        // be a trail across the jump.
        EXPECT_TRUE(p.position.x <= 1.0f + 1e-4f || p.position.x > 499.99f) << p.position.x;
        atNewSpot += p.position.x > 499.99f ? 1 : 0;
    }
    EXPECT_GE(atNewSpot, 9);
}

TEST(ParticleEmitter, TheSameSeedReplaysTheSameParticles) {
    // Each run builds a whole new engine, so nothing but the seed can make two runs differ.
    // Comparing the vectors also compares how many particles are alive.
    auto run = [](uint32_t seed) {
        EmitterRig r(4, [seed](ParticleEmitter& e) {
            e.seed = seed;
            e.settings.rate = 50.0f;
            e.settings.spread = 2.0f;
            e.settings.lifetime = {0.5f, 2.0f};
        });
        r.frames(45);
        std::vector<float> out;
        for (const eng::Particle& p : r.emitter->particles()) {
            out.push_back(p.position.x);
            out.push_back(p.lifetime);
        }
        return out;
    };
    EXPECT_EQ(run(7), run(7));
    EXPECT_NE(run(7), run(8));
}

TEST(ParticleEmitter, SwitchedOffItsParticlesVanish) {
    EmitterRig r(4, [](ParticleEmitter& e) { e.settings.rate = 60.0f; });
    r.frames(30);
    ASSERT_GT(r.emitter->liveCount(), 0u);
    r.emitter->gameObject().setActive(false);
    // Checked without running a frame: switching off clears the particles at once.
    EXPECT_EQ(r.emitter->liveCount(), 0u);
    r.emitter->gameObject().setActive(true);
    r.frames(1);
    // One frame at 60 a second is one birth at most, so neither the old particles nor births for
    // the time switched off come back.
    EXPECT_LE(r.emitter->liveCount(), 1u);
}

TEST(ParticleEmitter, ColourAndSizeRunFromStartToEnd) {
    eng::Particle p{};
    p.lifetime = 2.0f;
    p.startSize = 1.0f;
    p.endSize = 3.0f;
    p.startColor = {1, 0, 0, 1};
    p.endColor = {0, 0, 1, 0};
    // A quarter of the lifetime: size 1 + 0.25 * 2 = 1.5, and each colour channel, alpha too, a
    // quarter of the way to its end value.
    p.age = 0.5f;
    EXPECT_FLOAT_EQ(p.size(), 1.5f);
    EXPECT_EQ(p.color(), glm::vec4(0.75f, 0.0f, 0.25f, 0.75f));
    p.age = 5.0f;  // past the end holds the end
    EXPECT_FLOAT_EQ(p.size(), 3.0f);
}

// Skid marks as the effects renderer sees them.
struct SkidRig {
    testing_support::EngineRig rig;
    drive::SkidMarks* skid = nullptr;
    // Carried from one lay() to the next, so later marks continue further along x.
    float x = 0.0f;
    SkidRig() {
        rig.load([this](eng::Scene& s) { skid = &s.create("SkidMarks").add<drive::SkidMarks>(); });
    }
    // One wheel sliding along +x, laying `n` marks of the given intensity.
    void lay(int n, float intensity = 1.0f) {
        // One report more than marks: the first only sets where the strip begins, and each later
        // one ends a mark. The extra centimetre keeps rounding from leaving a step short of the
        // spacing.
        for (int i = 0; i <= n; ++i) {
            skid->reportWheel(1, true, {x, 0, 0}, {0, 1, 0}, intensity);
            x += drive::SkidMarks::kMarkSpacing + 0.01f;
        }
        // Takes back the last step, so the wheel stops sliding where its last mark ended. The next
        // lay() begins at that same place and no extra mark joins the two.
        x -= drive::SkidMarks::kMarkSpacing + 0.01f;
        skid->reportWheel(1, false, {x, 0, 0}, {0, 1, 0}, 0.0f);
    }
    std::vector<eng::GroundDecal> decals() const {
        std::vector<eng::GroundDecal> out;
        skid->appendDecals(out);
        return out;
    }
};

TEST(SkidDecals, OneDecalPerMarkDarkerTheHarderTheSlide) {
    SkidRig r;
    EXPECT_TRUE(r.decals().empty());
    const uint64_t before = r.skid->decalRevision();
    r.lay(3, 0.5f);
    r.lay(3, 1.0f);
    const auto d = r.decals();
    // Two calls of three marks each, with nothing added at the seam.
    ASSERT_EQ(d.size(), 6u);
    EXPECT_GT(r.skid->decalRevision(), before);
    // The front decal comes from the half intensity slide, the back one from the full.
    EXPECT_LT(d.front().alpha, d.back().alpha);
    for (const eng::GroundDecal& g : d) {
        EXPECT_GT(g.alpha, 0.0f);
        EXPECT_LE(g.alpha, 1.0f);
        EXPECT_EQ(g.width, drive::SkidMarks::kMarkWidth);
        EXPECT_EQ(g.normal, glm::vec3(0, 1, 0));
    }
    EXPECT_LT(d[0].from.x, d[1].from.x);  // oldest first
}

TEST(SkidDecals, BoundedByTheRingAndTheOldestFadeOut) {
    SkidRig r;
    // 500 more than the ring holds, so the first 500 marks are overwritten.
    r.lay(static_cast<int>(drive::SkidMarks::kMaxMarks) + 500);
    const auto d = r.decals();
    ASSERT_EQ(d.size(), drive::SkidMarks::kMaxMarks);
    // Oldest first, fading in towards the newer ones; the newest kMaxMarks - kFadeMarks
    // are at full strength.
    EXPECT_LT(d.front().alpha, 0.01f);
    for (std::size_t i = 1; i < d.size(); ++i) ASSERT_GE(d[i].alpha, d[i - 1].alpha);
    const std::size_t firstFull = drive::SkidMarks::kFadeMarks;
    // The fade covers the kFadeMarks oldest, so this index is the first at full strength. Halfway
    // through the fade the alpha should be about half, hence the limit of 0.6 below.
    EXPECT_EQ(d[firstFull].alpha, d.back().alpha);
    EXPECT_LT(d[firstFull / 2].alpha, d.back().alpha * 0.6f);
    // The oldest mark left starts about 500 spacings along; 400 leaves a margin and still proves
    // that the early ones were dropped.
    EXPECT_GT(d.front().from.x, 400.0f * drive::SkidMarks::kMarkSpacing);  // the first are gone
}

}  // namespace

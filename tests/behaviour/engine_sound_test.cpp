// The engine note: how speed, throttle, wheelspin and nitro map to revs, load and
// volume for each quad, how distance and the nearest-few rule set what the listener
// hears, and a real quad revving up as it drives away on flat ground.

#include "drive/engine_sound.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "drive/car_controller.h"
#include "drive/quads.h"
#include "engine/audio.h"
#include "engine/physics.h"
#include "engine/scene.h"
#include "support/engine_rig.h"

namespace {

using drive::EngineInput;
using drive::engineTone;
using drive::kEngineRevs;
using drive::kQuadSpecs;

EngineInput at(float speed, float throttle = 0.0f, int gear = 0) {
    EngineInput in;
    in.speed = speed;
    in.throttle = throttle;
    in.gear = gear;
    return in;
}

TEST(EngineTone, IdlesAtRestAndClimbsThroughTheGears) {
    for (std::size_t m = 0; m < kQuadSpecs.size(); ++m) {
        SCOPED_TRACE(std::string(kQuadSpecs[m].name));
        const drive::EngineTone idle = engineTone(m, at(0.0f));
        EXPECT_FLOAT_EQ(idle.rpm, kEngineRevs[m].idleRpm);
        EXPECT_EQ(idle.gear, 1);
        EXPECT_GT(idle.volume, 0.0f);  // a burble, not silence

        // Accelerating from rest to top speed, the gear carried from step to step.
        int gear = 0;
        float last = 0.0f, lastTopOfGear = 0.0f;
        int changes = 0;
        for (float v = 0.0f; v <= kQuadSpecs[m].topSpeed; v += 0.05f) {
            const drive::EngineTone t = engineTone(m, at(v, 1.0f, gear));
            if (gear != 0 && t.gear != gear) {
                ASSERT_EQ(t.gear, gear + 1);     // one gear at a time, never down
                EXPECT_LT(t.rpm, last);          // the revs drop at the change...
                EXPECT_GT(last, lastTopOfGear);  // ...and every gear runs out higher
                lastTopOfGear = last;
                ++changes;
            } else {
                EXPECT_GE(t.rpm, last);  // within a gear, faster is higher
            }
            EXPECT_LE(t.rpm, kEngineRevs[m].redlineRpm);
            gear = t.gear;
            last = t.rpm;
        }
        EXPECT_EQ(changes, 4);
        EXPECT_GT(last, 0.85f * kEngineRevs[m].redlineRpm);
    }
}

TEST(EngineTone, GearsHoldAroundAChangePoint) {
    const float change = kEngineRevs[0].shiftAt[1] * kQuadSpecs[0].topSpeed;  // 2nd to 3rd
    EXPECT_EQ(engineTone(0, at(change + 0.1f, 1.0f, 2)).gear, 3);
    // Just below the change it stays in third; well below it goes back to second.
    EXPECT_EQ(engineTone(0, at(change - 0.1f, 1.0f, 3)).gear, 3);
    EXPECT_EQ(engineTone(0, at(change - 2.0f, 1.0f, 3)).gear, 2);
    // Reverse revs like forward.
    EXPECT_FLOAT_EQ(engineTone(0, at(-5.0f, -1.0f)).rpm, engineTone(0, at(5.0f, 1.0f)).rpm);
}

TEST(EngineTone, ThrottleSpinAirAndNitroAddLoadAndRevs) {
    for (std::size_t m = 0; m < kQuadSpecs.size(); ++m) {
        SCOPED_TRACE(std::string(kQuadSpecs[m].name));
        const float cruise = 0.45f * kQuadSpecs[m].topSpeed;
        float lastVolume = -1.0f, lastLoad = -1.0f;
        for (float throttle = 0.0f; throttle <= 1.0f; throttle += 0.1f) {
            const drive::EngineTone t = engineTone(m, at(cruise, throttle));
            EXPECT_GT(t.volume, lastVolume);
            EXPECT_GT(t.load, lastLoad);
            lastVolume = t.volume;
            lastLoad = t.load;
        }
        const drive::EngineTone road = engineTone(m, at(cruise, 1.0f));
        EngineInput spin = at(cruise, 1.0f);
        spin.wheelspin = 1.0f;
        EngineInput air = at(cruise, 1.0f);
        air.airborne = true;
        EngineInput nitro = at(cruise, 0.0f);
        nitro.nitro = true;
        EXPECT_GT(engineTone(m, spin).rpm, road.rpm);
        EXPECT_GT(engineTone(m, air).rpm, road.rpm);
        EXPECT_FLOAT_EQ(engineTone(m, nitro).load, 1.0f);
        EXPECT_GT(engineTone(m, nitro).rpm, engineTone(m, at(cruise, 0.0f)).rpm);
        // Pulling away from rest slips the clutch: the revs rise before the speed does.
        EXPECT_GT(engineTone(m, at(0.0f, 1.0f)).rpm, engineTone(m, at(0.0f, 0.0f)).rpm);
    }
}

TEST(EngineTone, EachQuadRevsItsOwnWay) {
    // The same share of top speed in the same gear: no two quads sound alike, and the
    // big V-twin turns slower than the high-revving single.
    std::vector<float> rpm;
    for (std::size_t m = 0; m < kQuadSpecs.size(); ++m)
        rpm.push_back(engineTone(m, at(0.4f * kQuadSpecs[m].topSpeed, 1.0f)).rpm);
    for (std::size_t a = 0; a < rpm.size(); ++a)
        for (std::size_t b = a + 1; b < rpm.size(); ++b) EXPECT_NE(rpm[a], rpm[b]);
    EXPECT_LT(rpm[4], rpm[1]);
    // A model past the garage's last is the last.
    EXPECT_FLOAT_EQ(engineTone(99, at(10.0f, 1.0f)).rpm, engineTone(4, at(10.0f, 1.0f)).rpm);
}

TEST(EngineTone, NonsenseInputsStayInRange) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float speed, throttle, spin;
        int gear;
    };
    for (const Case c : {Case{nan, nan, nan, 3}, Case{inf, 5.0f, 9.0f, 40},
                         Case{-inf, -7.0f, -1.0f, -3}, Case{1e6f, 1.0f, 0.0f, 0}}) {
        EngineInput in = at(c.speed, c.throttle, c.gear);
        in.wheelspin = c.spin;
        for (std::size_t m = 0; m < kQuadSpecs.size(); ++m) {
            const drive::EngineTone t = engineTone(m, in);
            EXPECT_GE(t.rpm, kEngineRevs[m].idleRpm);
            EXPECT_LE(t.rpm, kEngineRevs[m].redlineRpm);
            EXPECT_GE(t.load, 0.0f);
            EXPECT_LE(t.load, 1.0f);
            EXPECT_GE(t.volume, 0.0f);
            EXPECT_LE(t.volume, 1.0f);
            EXPECT_GE(t.gear, 1);
            EXPECT_LE(t.gear, 5);
        }
    }
}

TEST(EngineTone, DistanceGainFallsToSilence) {
    EXPECT_FLOAT_EQ(drive::distanceGain(0.0f, 8.0f, 150.0f), 1.0f);
    EXPECT_FLOAT_EQ(drive::distanceGain(8.0f, 8.0f, 150.0f), 1.0f);
    EXPECT_FLOAT_EQ(drive::distanceGain(150.0f, 8.0f, 150.0f), 0.0f);
    EXPECT_FLOAT_EQ(drive::distanceGain(std::numeric_limits<float>::quiet_NaN(), 8.0f, 150.0f),
                    0.0f);
    float last = 1.0f;
    for (float d = 9.0f; d < 150.0f; d += 1.0f) {
        const float g = drive::distanceGain(d, 8.0f, 150.0f);
        EXPECT_LT(g, last) << d;
        last = g;
    }
}

// Engines on a line away from a listener, with no physics: each idles.
struct Line {
    testing_support::EngineRig rig;
    eng::GameObject* ear = nullptr;
    std::vector<eng::GameObject*> quads;
    std::vector<drive::EngineSound*> engines;

    explicit Line(int count) {
        rig.load([this, count](eng::Scene& s) {
            ear = &s.create("Camera");
            ear->add<eng::AudioListener>();
            for (int i = 0; i < count; ++i) {
                eng::GameObject& q = s.create("Quad" + std::to_string(i));
                q.setLocalPosition({0.0f, 0.0f, -10.0f * static_cast<float>(i + 1)});
                auto& engine = q.add<drive::EngineSound>();
                engine.source = q.add<eng::AudioSource>();
                engine.model = static_cast<std::size_t>(i) % kQuadSpecs.size();
                quads.push_back(&q);
                engines.push_back(&engine);
            }
        });
    }
    void run(float seconds) {
        for (float t = 0.0f; t < seconds; t += 1.0f / 60.0f) rig.engine->frame(1.0f / 60.0f);
    }
    eng::AudioSource& source(int i) const {
        return quads[static_cast<std::size_t>(i)]->require<eng::AudioSource>();
    }
};

TEST(EngineSound, OnlyTheNearestFewAreHeardAndQuieterFarAway) {
    Line line(6);
    line.run(1.0f);
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const eng::AudioSource& s = line.source(i);
        EXPECT_EQ(s.clip, eng::kEngineClip);
        EXPECT_TRUE(s.loop);
        EXPECT_EQ(s.tone.character, i % 5);
        EXPECT_EQ(s.isPlaying(), i < drive::EngineSound::kAudible);
        if (i > 0 && i < drive::EngineSound::kAudible) {
            // The share of its own loudness that distance leaves falls with each step away.
            const float near = line.source(i - 1).volume / line.engines[i - 1]->tone().volume;
            const float far = s.volume / line.engines[static_cast<std::size_t>(i)]->tone().volume;
            EXPECT_LT(far, near);
        }
    }
    EXPECT_FLOAT_EQ(line.source(0).tone.rpm, kEngineRevs[0].idleRpm);

    // The listener moves to the far end: the far engines fade in, the near ones out.
    line.ear->setLocalPosition({0.0f, 0.0f, -70.0f});
    line.run(0.1f);
    EXPECT_TRUE(line.source(0).isPlaying());  // still fading out
    line.run(1.0f);
    EXPECT_FALSE(line.source(0).isPlaying());
    EXPECT_FALSE(line.source(1).isPlaying());
    for (int i = 2; i < 6; ++i) EXPECT_TRUE(line.source(i).isPlaying()) << i;

    // A quad switched off is silent at once and leaves room for the next nearest.
    line.quads[5]->setActive(false);
    EXPECT_FALSE(line.source(5).isPlaying());
    line.run(0.5f);
    EXPECT_TRUE(line.source(1).isPlaying());
}

TEST(EngineSound, PansTowardsTheSideTheQuadIsOn) {
    Line line(2);
    line.quads[0]->setLocalPosition({20.0f, 0.0f, 0.0f});   // to the listener's right
    line.quads[1]->setLocalPosition({-20.0f, 0.0f, 0.0f});  // and left
    line.run(0.2f);
    const float rightSide = line.source(0).tone.pan;
    const float leftSide = line.source(1).tone.pan;
    // Which way "right" is comes from the listener's own axes.
    EXPECT_NE(rightSide, 0.0f);
    EXPECT_FLOAT_EQ(leftSide, -rightSide);
    EXPECT_GT(rightSide * glm::dot(glm::vec3(1, 0, 0), line.ear->right()), 0.0f);
}

TEST(EngineSound, ARealQuadRevsUpAsItDrivesAway) {
    testing_support::EngineRig rig;
    drive::CarController* car = nullptr;
    drive::EngineSound* sound = nullptr;
    rig.load([&](eng::Scene& s) {
        eng::GameObject& ground = s.create("Ground");
        ground.layer = eng::layers::Ground;
        auto mesh = std::make_shared<eng::TriangleMesh>();
        const float e = 800.0f;
        mesh->vertices = {{-e, 0, -e}, {e, 0, -e}, {e, 0, e}, {-e, 0, e}};
        mesh->indices = {0, 2, 1, 0, 3, 2};
        ground.add<eng::MeshCollider>().mesh = mesh;
        s.create("Camera").add<eng::AudioListener>();
        eng::GameObject& quad = s.create("Quad");
        car = &drive::equipQuad(quad, kQuadSpecs[3]);
        sound = &quad.add<drive::EngineSound>();
        sound->source = quad.add<eng::AudioSource>();
        sound->model = 3;
    });
    const auto run = [&](float seconds) {
        for (float t = 0.0f; t < seconds; t += 1.0f / 60.0f) rig.engine->frame(1.0f / 60.0f);
    };
    run(1.0f);
    const drive::EngineTone idle = sound->tone();
    EXPECT_NEAR(idle.rpm, kEngineRevs[3].idleRpm, 50.0f);
    car->throttle = 1.0f;
    run(0.3f);
    EXPECT_GT(sound->tone().rpm, idle.rpm + 500.0f);  // revs rise as it pulls away
    run(4.0f);
    EXPECT_GT(sound->tone().gear, 1);
    EXPECT_GT(sound->tone().load, 0.9f);
    EXPECT_GT(sound->distance(), 10.0f);
    EXPECT_GT(sound->tone().volume, idle.volume);
    // The listener stayed behind: the source is quieter than the engine itself.
    EXPECT_LT(sound->source->volume, sound->level * sound->tone().volume * 0.5f);
    EXPECT_TRUE(sound->source->isPlaying());
    EXPECT_EQ(rig.errors(), 0u);
}

}  // namespace

// The float rules the race code depends on, Euler angles in the game's convention, and
// rotations that never come out NaN.

#include "engine/math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "engine/engine.h"
#include "engine/log.h"
#include "engine/store.h"

namespace {

namespace mx = eng::mathx;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

// Difference of two angles in degrees, folded into -180..180.
float angleDiff(float a, float b) {
    // fmod keeps the sign of its first argument and stays within 360 either way, so one correction
    // is enough. For 350 and 10 the difference 340 becomes -20.
    float d = std::fmod(a - b, 360.0f);
    if (d > 180.0f) d -= 360.0f;
    if (d < -180.0f) d += 360.0f;
    return d;
}

void expectNear(const glm::vec3& a, const glm::vec3& b, float tol = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

const glm::vec3 kForward(0, 0, 1);

// Ties go to the even neighbour: 0.5 to 0, 1.5 to 2, 2.5 to 2. The largest float below 0.5 and the
// odd 8388609 catch an implementation that adds 0.5 and floors, since in float both sums round up
// to the wrong whole number.
TEST(Math, RoundHalfEven) {
    const struct {
        float in;
        float out;
    } cases[] = {
        {0.5f, 0.0f},
        {1.5f, 2.0f},
        {2.5f, 2.0f},
        {-0.5f, -0.0f},
        {59.5f, 60.0f},
        {30.5f, 30.0f},
        {-1.5f, -2.0f},
        {-2.5f, -2.0f},
        {2.4f, 2.0f},
        {2.6f, 3.0f},
        {0.49999997f, 0.0f},
        {-59.5f, -60.0f},
        {8388609.0f, 8388609.0f},
        {1e10f, 1e10f},
        {kInf, kInf},
    };
    for (const auto& c : cases) {
        const float r = mx::roundHalfEven(c.in);
        EXPECT_EQ(r, c.out) << c.in;
        // 0.0f and -0.0f compare equal, so the sign of zero needs a check of its own: -0.5 must
        // round to negative zero.
        EXPECT_EQ(std::signbit(r), std::signbit(c.out)) << c.in;
    }
}

// A plain cast is undefined for NaN and for values that do not fit. 2147483520 is the largest
// float below 2^31 and must convert exactly, while 2^31 itself is already one too many and
// saturates.
TEST(Math, TruncToIntSaturatesAndMapsNaNToZero) {
    const struct {
        float in;
        int32_t out;
    } cases[] = {
        {kNaN, 0},
        {3e9f, kMax},
        {-3e9f, kMin},
        {83.9f, 83},
        {-83.9f, -83},
        {0.99999994f, 0},
        {kInf, kMax},
        {-kInf, kMin},
        {2147483520.0f, 2147483520},
        {2147483648.0f, kMax},
        {-2147483648.0f, kMin},
    };
    for (const auto& c : cases) EXPECT_EQ(mx::truncToInt(c.in), c.out) << c.in;
}

// Results that fit stay exact, such as kMax + kMin = -1. The others stop at the nearer end: kMin *
// -1 would be 2^31 and gives kMax, and -65536 * 65536 would be -2^32 and gives kMin.
TEST(Math, SaturatingIntegers) {
    const struct {
        int32_t a, b, sum, product;
    } cases[] = {
        {2, 3, 5, 6},           {kMax, 1, kMax, kMax},        {kMin, -1, kMin, kMax},
        {kMax, kMin, -1, kMin}, {65536, 65536, 131072, kMax}, {-65536, 65536, 0, kMin},
        {-3, 4, 1, -12},        {0, kMin, kMin, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mx::satAdd(c.a, c.b), c.sum) << c.a << " + " << c.b;
        EXPECT_EQ(mx::satMul(c.a, c.b), c.product) << c.a << " * " << c.b;
    }
}

TEST(Math, RaceClockSplitsFloatSecondsIntoMinutesAndSeconds) {
    const struct {
        float t;
        float minutes;
        float seconds;
    } cases[] = {
        {299.6f, 4.0f, 59.6f}, {60.0f, 1.0f, 0.0f},    {59.99f, 0.0f, 59.99f},
        {0.0f, 0.0f, 0.0f},    {3600.5f, 60.0f, 0.5f},
    };
    for (const auto& c : cases) {
        // 299.6 / 60 is about 4.99, so the floor gives 4 minutes and the remainder 59.6 seconds.
        // The tolerance covers the float rounding in that remainder.
        EXPECT_EQ(mx::floorf32(c.t / 60.0f), c.minutes) << c.t;
        EXPECT_NEAR(mx::fmodf32(c.t, 60.0f), c.seconds, 1e-4f) << c.t;
    }
    // The remainder keeps the sign of the dividend.
    EXPECT_FLOAT_EQ(mx::fmodf32(-7.5f, 2.0f), -1.5f);
    EXPECT_FLOAT_EQ(mx::fmodf32(7.5f, -2.0f), 1.5f);
    // The floor goes towards minus infinity; cutting off the fraction would give zero here.
    EXPECT_EQ(mx::floorf32(-0.5f), -1.0f);
}

// From 0 to 270 the short way is 90 degrees backwards, so halfway is -45, which is 315. Whole
// turns in the input do not matter: -720 counts as 0.
TEST(Math, LerpAngleGoesTheShortWay) {
    const struct {
        float a, b, t, expected;
    } cases[] = {
        {350.0f, 10.0f, 0.5f, 0.0f},   {350.0f, 10.0f, 0.25f, 355.0f},
        {10.0f, 350.0f, 0.5f, 0.0f},   {0.0f, 270.0f, 0.5f, 315.0f},
        {-720.0f, 90.0f, 1.0f, 90.0f}, {350.0f, 10.0f, 2.0f, 10.0f},  // t clamped
        {30.0f, 40.0f, 0.5f, 35.0f},
    };
    // The result is compared through angleDiff, because 0 and 360 are the same angle and lerpAngle
    // may return either.
    for (const auto& c : cases)
        EXPECT_NEAR(angleDiff(mx::lerpAngle(c.a, c.b, c.t), c.expected), 0.0f, 1e-3f)
            << c.a << " -> " << c.b << " at " << c.t;
}

// The lengths of the vectors do not matter. A zero vector, or one as short as 1e-8, has no usable
// direction and gives 0 instead of NaN.
TEST(Math, AngleBetween) {
    const struct {
        glm::vec3 a, b;
        float degrees;
    } cases[] = {
        {{1, 0, 0}, {0, 1, 0}, 90.0f}, {{1, 0, 0}, {-2, 0, 0}, 180.0f},
        {{1, 0, 0}, {3, 0, 0}, 0.0f},  {{1, 1, 0}, {1, 0, 0}, 45.0f},
        {{0, 0, 0}, {1, 0, 0}, 0.0f},  {{1e-8f, 0, 0}, {0, 1, 0}, 0.0f},
    };
    for (const auto& c : cases) EXPECT_NEAR(mx::angleBetween(c.a, c.b), c.degrees, 1e-3f);
}

// The second column is what comes back, folded into 0..360. A pitch of 100 cannot come back as
// such: the same rotation is a pitch of 80 with heading and roll both turned by 180.
TEST(Math, EulerAnglesRoundTripInTheGamesConvention) {
    const struct {
        glm::vec3 in;
        glm::vec3 reported;
    } cases[] = {
        {{0, 0, 0}, {0, 0, 0}},           {{80, 0, 0}, {80, 0, 0}},
        {{-30, 0, 0}, {330, 0, 0}},       {{10, 90, 0}, {10, 90, 0}},
        {{-30, 200, 10}, {330, 200, 10}}, {{20, -90, -15}, {20, 270, 345}},
        {{45, 30, 60}, {45, 30, 60}},     {{100, 0, 0}, {80, 180, 180}},  // over the top
        {{0, 359.9f, 0}, {0, 359.9f, 0}},
    };
    for (const auto& c : cases) {
        const glm::vec3 out = mx::toEuler(mx::fromEuler(c.in));
        for (int i = 0; i < 3; ++i) {
            EXPECT_GE(out[i], 0.0f) << c.in[i];
            EXPECT_LT(out[i], 360.0f) << c.in[i];
            EXPECT_NEAR(angleDiff(out[i], c.reported[i]), 0.0f, 1e-2f)
                << "axis " << i << " of (" << c.in.x << ", " << c.in.y << ", " << c.in.z << ")";
        }
    }

    // Heading turns forward (+z) towards +x; pitch lowers the nose; heading applies last.
    expectNear(mx::fromEuler({0, 90, 0}) * kForward, {1, 0, 0});
    expectNear(mx::fromEuler({30, 0, 0}) * kForward, {0, -0.5f, std::sqrt(3.0f) / 2});
    // Pitch first takes forward to (0, -0.5, 0.87), and the heading then swings it to +x. In the
    // other order the pitch about x would leave (1, 0, 0) untouched, so this line fixes the order.
    expectNear(mx::fromEuler({30, 90, 0}) * kForward, {std::sqrt(3.0f) / 2, -0.5f, 0});

    // The same rules on a scene object.
    eng::Log log;
    auto store = eng::SavedStore::inMemory(log);
    // The engine is declared after the log and the store, so it is destroyed before them.
    eng::Engine engine(log, *store);
    engine.registerScene("Race", [](eng::Scene& s) { s.create("Quad"); });
    eng::GameObject& quad = *engine.loadSceneNow("Race")->find("Quad");
    quad.setEulerAngles({-30, 45, 0});
    EXPECT_NEAR(quad.eulerAngles().x, 330.0f, 1e-2f);
    EXPECT_NEAR(quad.eulerAngles().y, 45.0f, 1e-2f);
    EXPECT_GT(quad.forward().y, 0.0f);  // a negative pitch raises the nose
}

// The rotation must stay finite and of unit length even when the usual cross product of up and
// forward is zero. A forward of zero or with a NaN gives the identity, whereas a bad up vector
// costs just the hint and the direction is still honoured.
TEST(Math, LookRotationIsAlwaysAFiniteUnitRotation) {
    const struct {
        glm::vec3 forward, up;
        bool identity;  // no direction to look in
    } cases[] = {
        {{0, -1, 0}, {0, 1, 0}, false},  // straight down, parallel to up
        {{0, 1, 0}, {0, 1, 0}, false},   {{0, 0, 5}, {0, 1, 0}, false},
        {{1, 0, 0}, {0, 1, 0}, false},   {{1, 1, 0}, {0, 1, 0}, false},
        {{0, 0, -1}, {0, 0, -1}, false}, {{0, 0, 0}, {0, 1, 0}, true},
        {{kNaN, 0, 1}, {0, 1, 0}, true}, {{1, 0, 0}, {kNaN, kNaN, kNaN}, false},
        {{1, 0, 0}, {0, 0, 0}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "forward (" << c.forward.x << ", " << c.forward.y << ", "
                                        << c.forward.z << ")");
        const glm::quat q = mx::lookRotation(c.forward, c.up);
        ASSERT_TRUE(mx::isFinite(q));
        EXPECT_NEAR(glm::length(q), 1.0f, 1e-5f);
        if (c.identity) {
            expectNear(q * kForward, kForward);
            continue;
        }
        expectNear(q * kForward, glm::normalize(c.forward));
        // Up leans towards the hint whenever the hint is usable.
        if (mx::isFinite(c.up) && glm::length(glm::cross(c.up, c.forward)) > 1e-3f) {
            EXPECT_GT(glm::dot(q * glm::vec3(0, 1, 0), c.up), 0.0f);
        }
    }
}

TEST(Math, NlerpTakesTheShorterArcAndNeverReturnsNaN) {
    const glm::quat a = mx::fromEuler({0, 0, 0});
    const glm::quat b = mx::fromEuler({0, 90, 0});
    const glm::vec3 halfway(std::sqrt(0.5f), 0, std::sqrt(0.5f));
    expectNear(mx::nlerp(a, b, 0.5f) * kForward, halfway);
    // Negating a quaternion leaves its rotation alone, but blending the raw numbers from a to -b
    // would go the long way round. Both calls must land on the 45 degree heading.
    expectNear(mx::nlerp(a, -b, 0.5f) * kForward, halfway);   // -b is the same rotation
    expectNear(mx::nlerp(a, b, 2.0f) * kForward, {1, 0, 0});  // t clamped
    expectNear(mx::nlerp(a, b, -1.0f) * kForward, kForward);

    const glm::quat q = mx::fromEuler({20, 70, 5});
    // Each of these breaks a plain blend and normalise in its own way: q and -q cancel to zero at
    // one half, a NaN spreads, a zero quaternion has no length, and t itself may be NaN.
    const glm::quat cases[] = {mx::nlerp(q, -q, 0.5f), mx::nlerp(q, q, 0.3f),
                               mx::nlerp(q, glm::quat(kNaN, 0, 0, 0), 0.5f),
                               mx::nlerp(q, glm::quat(0, 0, 0, 0), 1.0f), mx::nlerp(q, b, kNaN)};
    for (const glm::quat& r : cases) {
        ASSERT_TRUE(mx::isFinite(r));
        EXPECT_NEAR(glm::length(r), 1.0f, 1e-5f);
    }
    // For the cancelling pair the right answer is known as well: both ends are the same rotation,
    // so the result must be it too.
    expectNear(cases[0] * kForward, q * kForward);
}

}  // namespace

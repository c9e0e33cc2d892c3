/*
 * Stateless scalar, angle and quaternion helpers whose results depend on their arguments alone.
 * lerp, lerpAngle and nlerp pass their parameter through clamp01, so none of them extrapolates.
 * fromEuler and toEuler are a pair: both must keep the same axis order and signs, or a pose
 * changes when it is read and written back. lookRotation, nlerp and angleBetween test lengths
 * against kEpsilon before dividing.
 */
#include "engine/math.h"

#include <cmath>
#include <limits>

namespace eng::mathx {

float floorf32(float x) {
    return std::floor(x);
}
float fmodf32(float a, float b) {
    return std::fmod(a, b);
}

float roundHalfEven(float x) {
    // nearbyint honours the current rounding mode, which is round-to-nearest-even
    // unless someone changed it; do it by hand so nothing outside can change the result.
    float r = std::round(x);  // halves away from zero
    // Only exact halves need correcting. 2.5 rounds to 3, but its truncation 2 is even and wins;
    // 3.5 truncates to the odd 3, so the rounded 4 stays.
    if (std::fabs(x - std::trunc(x)) == 0.5f) {
        float t = std::trunc(x);
        r = (std::fmod(t, 2.0f) == 0.0f) ? t : r;
    }
    return r;
}

int32_t truncToInt(float x) {
    if (std::isnan(x)) return 0;
    // The bound is 2^31 because a float cannot hold 2^31 - 1. Casting a value outside the int32
    // range is undefined, so both ends are handled before the cast.
    if (x >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
    if (x <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(x);
}

int32_t satAdd(int32_t a, int32_t b) {
    // Widened before adding, since signed 32-bit overflow is undefined.
    int64_t s = static_cast<int64_t>(a) + b;
    if (s > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (s < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(s);
}

int32_t satMul(int32_t a, int32_t b) {
    int64_t p = static_cast<int64_t>(a) * b;
    if (p > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (p < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(p);
}

// NaN fails both comparisons and comes back unchanged.
float clamp01(float t) {
    return t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
}
float lerp(float a, float b, float t) {
    return a + (b - a) * clamp01(t);
}

float lerpAngle(float a, float b, float t) {
    // From 350 to 10 the difference is -340, which becomes +20, so t = 0.5 gives 360. The result
    // is not wrapped.
    float d = std::fmod(b - a, 360.0f);
    if (d > 180.0f) d -= 360.0f;
    if (d < -180.0f) d += 360.0f;
    return a + d * clamp01(t);
}

float angleBetween(const glm::vec3& a, const glm::vec3& b) {
    float la = glm::length(a), lb = glm::length(b);
    if (la < kEpsilon || lb < kEpsilon) return 0.0f;
    float c = glm::dot(a, b) / (la * lb);
    // Rounding can push the cosine just past 1, where acos gives NaN.
    c = c < -1.0f ? -1.0f : (c > 1.0f ? 1.0f : c);
    return glm::degrees(std::acos(c));
}

glm::quat fromEuler(const glm::vec3& d) {
    glm::vec3 r = glm::radians(d);
    glm::quat qy = glm::angleAxis(r.y, glm::vec3(0, 1, 0));
    glm::quat qx = glm::angleAxis(r.x, glm::vec3(1, 0, 0));
    glm::quat qz = glm::angleAxis(r.z, glm::vec3(0, 0, 1));
    return qy * qx * qz;
}

static float wrap360(float deg) {
    float w = std::fmod(deg, 360.0f);
    if (w < 0.0f) w += 360.0f;
    // A tiny negative angle plus 360 can round to exactly 360, which must read as 0.
    if (w >= 360.0f) w -= 360.0f;
    return w;
}

glm::vec3 toEuler(const glm::quat& qIn) {
    glm::mat3 m = glm::mat3_cast(glm::normalize(qIn));
    // For R = Ry * Rx * Rz: m[2][1] (column 2, row 1) = -sin(pitch).
    float sp = -m[2][1];
    sp = sp < -1.0f ? -1.0f : (sp > 1.0f ? 1.0f : sp);
    float pitch = std::asin(sp);
    float yaw, roll;
    // Within about a quarter degree of vertical, cos(pitch) nearly vanishes and both atan2 calls
    // would work on noise.
    if (std::fabs(sp) < 0.99999f) {
        yaw = std::atan2(m[2][0], m[2][2]);
        roll = std::atan2(m[0][1], m[1][1]);
    } else {
        // Gimbal lock: put the whole turn into the heading.
        yaw = std::atan2(-m[0][2], m[0][0]);
        roll = 0.0f;
    }
    return {wrap360(glm::degrees(pitch)), wrap360(glm::degrees(yaw)), wrap360(glm::degrees(roll))};
}

glm::quat lookRotation(const glm::vec3& forward, const glm::vec3& up, const glm::vec3& fallbackUp) {
    float len = glm::length(forward);
    // Written as a negation so that a NaN length also ends here.
    if (!(len > kEpsilon) || !std::isfinite(len)) return glm::quat(1, 0, 0, 0);
    glm::vec3 f = forward / len;
    const glm::vec3 candidates[] = {up, fallbackUp, glm::vec3(0, 0, 1), glm::vec3(0, 1, 0)};
    for (const glm::vec3& hint : candidates) {
        // The length shrinks as hint and f line up. No direction is parallel to both world axes,
        // so the last two hints cover what the first two cannot.
        glm::vec3 right = glm::cross(hint, f);
        float rl = glm::length(right);
        if (rl > 1e-4f && std::isfinite(rl)) {
            right /= rl;
            glm::vec3 u = glm::cross(f, right);
            glm::mat3 basis(right, u, f);  // columns: x, y, z
            return glm::normalize(glm::quat_cast(basis));
        }
    }
    return glm::quat(1, 0, 0, 0);
}

glm::quat nlerp(const glm::quat& a, const glm::quat& bIn, float t) {
    t = clamp01(t);
    // q and -q are the same rotation; flipping the sign picks the shorter arc.
    glm::quat b = glm::dot(a, bIn) < 0.0f ? -bIn : bIn;
    glm::quat r = a * (1.0f - t) + b * t;
    float l = glm::length(r);
    if (!(l > kEpsilon) || !std::isfinite(l)) return a;
    return r / l;
}

bool isFinite(const glm::vec3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}
bool isFinite(const glm::quat& q) {
    return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}

}  // namespace eng::mathx

#pragma once
// Game maths: the float rules the race code depends on, Euler angles in the game's
// convention, look rotations that never produce NaN, and saturating integers.
//
// World axes: x right, y up, z forward. Euler angles are degrees with x = pitch
// (positive lowers the nose), y = heading (positive turns right), z = roll; a rotation
// is built roll first, then pitch, then heading (R = Ry * Rx * Rz).

#include <cstdint>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace eng::mathx {

constexpr float kEpsilon = 1e-6f;

// Largest integer not above x, as a float.
float floorf32(float x);
// Remainder of a / b with the sign of a (C's fmod).
float fmodf32(float a, float b);
// Nearest integer; an exact half goes to the even neighbour.
float roundHalfEven(float x);
// Cut towards zero; NaN gives 0 and values beyond the int range saturate.
int32_t truncToInt(float x);
// a + b and a * b clamped to the int32 range instead of wrapping.
int32_t satAdd(int32_t a, int32_t b);
int32_t satMul(int32_t a, int32_t b);

float clamp01(float t);
float lerp(float a, float b, float t);  // t clamped to 0..1
// Interpolates angles in degrees the short way round.
float lerpAngle(float a, float b, float t);
// Angle between two vectors in degrees, 0..180 (0 when either is zero).
float angleBetween(const glm::vec3& a, const glm::vec3& b);

glm::quat fromEuler(const glm::vec3& degrees);
// Canonical decomposition: each angle in [0, 360), pitch within [-90, 90]
// (reported as 0..90 or 270..360).
glm::vec3 toEuler(const glm::quat& q);

// Rotation whose forward (+z) is `forward` and whose up leans towards `up`. When the
// two are (nearly) parallel it falls back to the current up `fallbackUp`, then to world
// forward, so the result is always finite. A zero forward gives the identity.
glm::quat lookRotation(const glm::vec3& forward, const glm::vec3& up,
                       const glm::vec3& fallbackUp = glm::vec3(0, 0, 1));
// Normalised linear interpolation along the shorter arc, t clamped to 0..1. If the
// blend is (nearly) zero the start rotation is returned.
glm::quat nlerp(const glm::quat& a, const glm::quat& b, float t);

bool isFinite(const glm::vec3& v);
bool isFinite(const glm::quat& q);

}  // namespace eng::mathx

#include "content/world/quad_models.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "drive/car_controller.h"
#include "engine/engine.h"
#include "engine/mesh.h"
#include "engine/object.h"
#include "engine/scene.h"

namespace content {

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kGravity = 9.81f;

float rad(float degrees) {
    return degrees * kPi / 180.0f;
}

// ---------------------------------------------------------------------------------
// Building blocks: flat-shaded solids wound so that cross(b - a, c - a) points out.

class Mesher {
  public:
    eng::RenderMesh mesh;

    // One triangle; its winding is turned to face `outward`. Slivers are dropped.
    void tri(glm::vec3 a, glm::vec3 b, glm::vec3 c, const glm::vec3& color,
             const glm::vec3& outward) {
        glm::vec3 n = glm::cross(b - a, c - a);
        const float len = glm::length(n);
        if (!(len > 1e-9f)) return;
        n /= len;
        if (glm::dot(n, outward) < 0.0f) {
            std::swap(b, c);
            n = -n;
        }
        push(a, n, color);
        push(b, n, color);
        push(c, n, color);
    }

    // A triangle with its own normal per corner (rounded surfaces).
    void triSmooth(glm::vec3 a, glm::vec3 b, glm::vec3 c, glm::vec3 na, glm::vec3 nb, glm::vec3 nc,
                   const glm::vec3& color, const glm::vec3& outward) {
        const glm::vec3 n = glm::cross(b - a, c - a);
        if (!(glm::length(n) > 1e-9f)) return;
        if (glm::dot(n, outward) < 0.0f) {
            std::swap(b, c);
            std::swap(nb, nc);
        }
        push(a, unit(na, outward), color);
        push(b, unit(nb, outward), color);
        push(c, unit(nc, outward), color);
    }

    void quad(const glm::vec3& a, const glm::vec3& b, const glm::vec3& c, const glm::vec3& d,
              const glm::vec3& color, const glm::vec3& outward) {
        tri(a, b, c, color, outward);
        tri(a, c, d, color, outward);
    }

    // Eight corners: a bottom ring 0..3 and the top ring 4..7 above it in the same
    // order. Any convex shape of that kind (box, wedge, tapered block).
    void hexa(const std::array<glm::vec3, 8>& c, const glm::vec3& color,
              const glm::vec3& topColor) {
        glm::vec3 mid(0.0f);
        for (const glm::vec3& p : c) mid += p;
        mid /= 8.0f;
        static constexpr int kFaces[6][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {0, 1, 5, 4},
                                             {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
        for (int f = 0; f < 6; ++f) {
            const auto& q = kFaces[f];
            const glm::vec3 faceMid = (c[q[0]] + c[q[1]] + c[q[2]] + c[q[3]]) * 0.25f;
            quad(c[q[0]], c[q[1]], c[q[2]], c[q[3]], f == 1 ? topColor : color, faceMid - mid);
        }
    }
    void hexa(const std::array<glm::vec3, 8>& c, const glm::vec3& color) { hexa(c, color, color); }

    void box(const glm::vec3& lo, const glm::vec3& hi, const glm::vec3& color) {
        hexa({glm::vec3(lo.x, lo.y, lo.z),
              {hi.x, lo.y, lo.z},
              {hi.x, lo.y, hi.z},
              {lo.x, lo.y, hi.z},
              {lo.x, hi.y, lo.z},
              {hi.x, hi.y, lo.z},
              {hi.x, hi.y, hi.z},
              {lo.x, hi.y, hi.z}},
             color);
    }

    // A cross-section across the quad at depth z: a trapezoid centred on x, half
    // width wLo at its bottom yLo and wHi at its top yHi.
    struct Section {
        float z, x, wLo, wHi, yLo, yHi;
    };
    void block(const Section& a, const Section& b, const glm::vec3& color,
               const glm::vec3& topColor) {
        hexa({glm::vec3(a.x - a.wLo, a.yLo, a.z),
              {a.x + a.wLo, a.yLo, a.z},
              {b.x + b.wLo, b.yLo, b.z},
              {b.x - b.wLo, b.yLo, b.z},
              {a.x - a.wHi, a.yHi, a.z},
              {a.x + a.wHi, a.yHi, a.z},
              {b.x + b.wHi, b.yHi, b.z},
              {b.x - b.wHi, b.yHi, b.z}},
             color, topColor);
    }
    void block(const Section& a, const Section& b, const glm::vec3& color) {
        block(a, b, color, color);
    }

    // A box from a to b with half sizes (side, depth) at each end; `side` picks which
    // way its width lies.
    void limb(const glm::vec3& a, const glm::vec3& b, glm::vec2 halfA, glm::vec2 halfB,
              const glm::vec3& color, glm::vec3 side = {1.0f, 0.0f, 0.0f}) {
        const glm::vec3 u = glm::normalize(b - a);
        side = side - u * glm::dot(side, u);
        if (glm::length(side) < 1e-4f) side = glm::cross(u, glm::vec3(0.0f, 0.0f, 1.0f));
        side = glm::normalize(side);
        const glm::vec3 depth = glm::cross(u, side);
        auto ring = [&](const glm::vec3& at, glm::vec2 h, int k) {
            const float sx[4] = {-1.0f, 1.0f, 1.0f, -1.0f};
            const float sy[4] = {-1.0f, -1.0f, 1.0f, 1.0f};
            return at + side * (sx[k] * h.x) + depth * (sy[k] * h.y);
        };
        hexa({ring(a, halfA, 0), ring(a, halfA, 1), ring(a, halfA, 2), ring(a, halfA, 3),
              ring(b, halfB, 0), ring(b, halfB, 1), ring(b, halfB, 2), ring(b, halfB, 3)},
             color);
    }

    // A round bar from a to b (radius ra at a, rb at b), optionally closed at both ends.
    void tube(const glm::vec3& a, const glm::vec3& b, float ra, const glm::vec3& color,
              int sides = 8, float rb = -1.0f, bool caps = true) {
        if (rb < 0.0f) rb = ra;
        const glm::vec3 axis = b - a;
        if (glm::length(axis) < 1e-5f) return;
        const glm::vec3 u = glm::normalize(axis);
        const glm::vec3 ref =
            std::fabs(u.y) < 0.9f ? glm::vec3(0.0f, 1.0f, 0.0f) : glm::vec3(1.0f, 0.0f, 0.0f);
        const glm::vec3 p = glm::normalize(glm::cross(u, ref));
        const glm::vec3 q = glm::cross(u, p);
        auto dir = [&](float t) { return p * std::cos(t) + q * std::sin(t); };
        const float step = 2.0f * kPi / static_cast<float>(sides);
        for (int i = 0; i < sides; ++i) {
            const float t0 = step * static_cast<float>(i);
            const float t1 = t0 + step;
            const glm::vec3 d0 = dir(t0), d1 = dir(t1), dm = dir(t0 + 0.5f * step);
            const glm::vec3 a0 = a + d0 * ra, a1 = a + d1 * ra, b0 = b + d0 * rb, b1 = b + d1 * rb;
            triSmooth(a0, a1, b1, d0, d1, d1, color, dm);
            triSmooth(a0, b1, b0, d0, d1, d0, color, dm);
            if (caps) {
                tri(a, a0, a1, color, -u);
                tri(b, b1, b0, color, u);
            }
        }
    }

    // A solid of revolution about the x axis through the origin: the profile runs
    // through (x, radius) points so that its outside lies to the left of each step
    // ((-dr, dx) points out).
    void lathe(const std::vector<glm::vec2>& profile, int segments, const glm::vec3& color) {
        const float step = 2.0f * kPi / static_cast<float>(segments);
        for (std::size_t j = 0; j + 1 < profile.size(); ++j) {
            const glm::vec2 p0 = profile[j], p1 = profile[j + 1];
            const glm::vec2 d = p1 - p0;
            if (glm::length(d) < 1e-6f) continue;
            const glm::vec2 n2 = glm::normalize(glm::vec2(-d.y, d.x));
            for (int i = 0; i < segments; ++i) {
                const float t0 = step * static_cast<float>(i), t1 = t0 + step;
                const float tm = t0 + 0.5f * step;
                auto at = [](glm::vec2 p, float t) {
                    return glm::vec3(p.x, p.y * std::cos(t), p.y * std::sin(t));
                };
                auto normal = [&](float t) {
                    return glm::vec3(n2.x, n2.y * std::cos(t), n2.y * std::sin(t));
                };
                const glm::vec3 a0 = at(p0, t0), a1 = at(p0, t1), b0 = at(p1, t0), b1 = at(p1, t1);
                triSmooth(a0, a1, b1, normal(t0), normal(t1), normal(t1), color, normal(tm));
                triSmooth(a0, b1, b0, normal(t0), normal(t1), normal(t0), color, normal(tm));
            }
        }
    }

    // A curved slab about an axis along x through (y = cy, z = cz): radii r0..r1,
    // angles a0..a1 in degrees from +z (the front) towards +y (the top), across x0..x1.
    void arc(float cz, float cy, float r0, float r1, float a0, float a1, int segments, float x0,
             float x1, const glm::vec3& color) {
        auto at = [&](float x, float r, float a) {
            return glm::vec3(x, cy + r * std::sin(rad(a)), cz + r * std::cos(rad(a)));
        };
        for (int i = 0; i < segments; ++i) {
            const float s0 = a0 + (a1 - a0) * static_cast<float>(i) / static_cast<float>(segments);
            const float s1 =
                a0 + (a1 - a0) * static_cast<float>(i + 1) / static_cast<float>(segments);
            hexa({at(x0, r0, s0), at(x1, r0, s0), at(x1, r0, s1), at(x0, r0, s1), at(x0, r1, s0),
                  at(x1, r1, s0), at(x1, r1, s1), at(x0, r1, s1)},
                 color);
        }
    }

    // An ellipsoid; `paint` picks the colour of each facet from its outward direction.
    template <class Paint>
    void sphere(const glm::vec3& center, const glm::vec3& radii, int slices, int stacks,
                Paint paint) {
        auto dir = [&](float lat, float lon) {
            return glm::vec3(std::cos(lat) * std::sin(lon), std::sin(lat),
                             std::cos(lat) * std::cos(lon));
        };
        for (int j = 0; j < stacks; ++j) {
            const float l0 = -0.5f * kPi + kPi * static_cast<float>(j) / static_cast<float>(stacks);
            const float l1 =
                -0.5f * kPi + kPi * static_cast<float>(j + 1) / static_cast<float>(stacks);
            for (int i = 0; i < slices; ++i) {
                const float o0 = 2.0f * kPi * static_cast<float>(i) / static_cast<float>(slices);
                const float o1 =
                    2.0f * kPi * static_cast<float>(i + 1) / static_cast<float>(slices);
                const glm::vec3 d[4] = {dir(l0, o0), dir(l0, o1), dir(l1, o1), dir(l1, o0)};
                glm::vec3 p[4], n[4];
                for (int k = 0; k < 4; ++k) {
                    p[k] = center + d[k] * radii;
                    n[k] = d[k] / radii;
                }
                const glm::vec3 mid = dir(0.5f * (l0 + l1), 0.5f * (o0 + o1));
                const glm::vec3 color = paint(mid);
                triSmooth(p[0], p[1], p[2], n[0], n[1], n[2], color, mid);
                triSmooth(p[0], p[2], p[3], n[0], n[2], n[3], color, mid);
            }
        }
    }

    // A quad is neither ground nor textured: it has no surfaces or texture
    // coordinates, and holds no room to grow.
    std::shared_ptr<const eng::RenderMesh> done() {
        eng::shareCorners(mesh);  // a flat face's halves and a rounded part's neighbours
        mesh.positions.shrink_to_fit();
        mesh.normals.shrink_to_fit();
        mesh.colors.shrink_to_fit();
        mesh.indices.shrink_to_fit();
        return std::make_shared<const eng::RenderMesh>(std::move(mesh));
    }

  private:
    static glm::vec3 unit(const glm::vec3& n, const glm::vec3& fallback) {
        const float len = glm::length(n);
        if (len > 1e-6f) return n / len;
        return glm::normalize(fallback);
    }
    void push(const glm::vec3& p, const glm::vec3& n, const glm::vec3& color) {
        mesh.indices.push_back(static_cast<uint32_t>(mesh.positions.size()));
        mesh.positions.push_back(p);
        mesh.normals.push_back(n);
        mesh.colors.push_back(glm::vec4(color, 1.0f));
    }
};

// Mirror of a point across the quad's centre line.
glm::vec3 mx(const glm::vec3& p) {
    return {-p.x, p.y, p.z};
}

// ---------------------------------------------------------------------------------
// The looks

struct Paint {
    glm::vec3 body, trim, seat, frame, rim, spring, accent;
};

struct Shape {
    float tyreFront, tyreRear;  // tyre widths, m
    float rimShare;             // rim radius over the wheel radius
    float knobHeight;           // m
    int knobs;                  // around the tyre
    int fenderSegments;         // few for boxy fenders, more for rounded ones
    float fenderGap;            // above the tyre
    float fenderFlare;          // beyond the tyre's outer wall
    float fenderFrontStart;     // degrees above the axle where the front fender begins
    float noseLength;           // ahead of the front axle, in wheel radii
    float noseTop;              // height of the nose at its front (for a 0.36 m wheel)
    float noseTaper;            // nose front half width over its rear
    float seatTop;              // seat height (for a 0.36 m wheel)
    float barHeight;
    float barHalf;
    int lamps;  // 0: two round lamps, 1: two slim ones, 2: four slim ones
    int exhausts;
    bool upswept;
    bool frontRack, rearRack, bullBar, lightBar, nerfBars, grabBar, wing, mudFlaps, skidPlate,
        handGuards, barPod;
};

struct RiderPaint {
    glm::vec3 helmet, stripe, suit, accent, pants, gloves;
};

struct Look {
    std::size_t figures;  // into drive::kQuadSpecs
    int shape;            // which of the five garage shapes
    Paint paint;
    RiderPaint rider;
};

// clang-format off
const std::array<Shape, 5> kShapes = {{
    // Mud Runner: the farm quad. Square fenders, racks front and back, a bull bar, a
    // lamp on the bars, balloon tyres on small steel rims, a plain muffler, mud flaps.
    {0.27f, 0.28f, 0.50f, 0.020f, 18, 3, 0.05f, 0.04f, 12.0f, 0.95f, 0.70f, 0.90f, 0.88f,
     1.08f, 0.38f, 0, 1, false,
     true, true, true, false, false, false, false, true, false, false, true},
    // Dust Devil: a trail quad. Motocross plastics, a slim nose, hand guards, knobbly
    // tyres, an upswept pipe and a grab bar.
    {0.20f, 0.23f, 0.60f, 0.028f, 20, 6, 0.07f, 0.02f, 38.0f, 0.90f, 0.66f, 0.80f, 0.90f,
     1.06f, 0.37f, 1, 1, true,
     false, false, false, false, false, true, false, false, false, true, false},
    // Rock Hopper: the crawler. Tall deep-lugged tyres on beadlock rims, a heavy bull
    // bar with a light bar and winch, a skid plate and a rear rack.
    {0.26f, 0.27f, 0.52f, 0.040f, 16, 4, 0.08f, 0.03f, 22.0f, 0.92f, 0.72f, 0.86f, 0.90f,
     1.08f, 0.39f, 0, 1, false,
     false, true, true, true, false, false, false, false, true, false, false},
    // Storm Rider: a sport quad. Rounded wrap-around fenders, a long low nose, nerf
    // bars, wide rear tyres, gold rims and an upswept pipe.
    {0.21f, 0.27f, 0.64f, 0.014f, 24, 8, 0.06f, 0.03f, 30.0f, 1.05f, 0.58f, 0.62f, 0.86f,
     1.00f, 0.38f, 1, 1, true,
     false, false, false, false, true, true, false, false, false, true, false},
    // Thunderclaw: the race quad. The widest, lowest and sharpest: four slim lamps in
    // a pointed nose, twin pipes, a rear wing, nerf bars, chrome rims.
    {0.22f, 0.29f, 0.66f, 0.012f, 26, 9, 0.05f, 0.04f, 34.0f, 1.15f, 0.54f, 0.50f, 0.84f,
     0.98f, 0.39f, 2, 2, true,
     false, false, false, false, true, false, true, false, false, true, false},
}};

const RiderPaint kPlayerRider = {{1.00f, 0.42f, 0.04f}, {0.95f, 0.95f, 0.95f}, {0.10f, 0.10f, 0.12f},
                                 {1.00f, 0.42f, 0.04f}, {0.16f, 0.16f, 0.18f}, {0.05f, 0.05f, 0.05f}};

const std::array<Look, kQuadModels> kLooks = {{
    // The player's five, in garage order.
    {0, 0, {{0.20f, 0.25f, 0.08f}, {0.45f, 0.38f, 0.20f}, {0.05f, 0.05f, 0.05f},
            {0.05f, 0.05f, 0.05f}, {0.40f, 0.41f, 0.41f}, {0.07f, 0.07f, 0.07f},
            {0.45f, 0.38f, 0.20f}}, kPlayerRider},
    {1, 1, {{0.78f, 0.05f, 0.03f}, {0.88f, 0.88f, 0.88f}, {0.05f, 0.05f, 0.05f},
            {0.10f, 0.10f, 0.11f}, {0.65f, 0.66f, 0.68f}, {0.90f, 0.90f, 0.90f},
            {0.88f, 0.88f, 0.88f}}, kPlayerRider},
    {2, 2, {{0.95f, 0.33f, 0.03f}, {0.11f, 0.11f, 0.12f}, {0.07f, 0.07f, 0.07f},
            {0.04f, 0.04f, 0.04f}, {0.05f, 0.05f, 0.05f}, {0.95f, 0.75f, 0.05f},
            {0.75f, 0.05f, 0.03f}}, kPlayerRider},
    {3, 3, {{0.86f, 0.88f, 0.90f}, {0.00f, 0.42f, 0.52f}, {0.02f, 0.18f, 0.23f},
            {0.07f, 0.07f, 0.08f}, {0.78f, 0.56f, 0.12f}, {0.95f, 0.80f, 0.08f},
            {0.00f, 0.42f, 0.52f}}, kPlayerRider},
    {4, 4, {{0.07f, 0.07f, 0.08f}, {0.42f, 0.85f, 0.04f}, {0.08f, 0.08f, 0.09f},
            {0.16f, 0.16f, 0.17f}, {0.82f, 0.82f, 0.84f}, {0.85f, 0.05f, 0.03f},
            {0.42f, 0.85f, 0.04f}}, kPlayerRider},
    // The rivals AI1..AI4, each on the garage quad it races and in its own colour.
    {1, 1, {{0.06f, 0.20f, 0.85f}, {0.90f, 0.90f, 0.92f}, {0.04f, 0.04f, 0.05f},
            {0.08f, 0.08f, 0.09f}, {0.65f, 0.66f, 0.68f}, {0.90f, 0.90f, 0.90f},
            {0.90f, 0.90f, 0.92f}},
     {{0.06f, 0.20f, 0.85f}, {0.95f, 0.95f, 0.95f}, {0.06f, 0.20f, 0.85f},
      {0.95f, 0.95f, 0.95f}, {0.10f, 0.10f, 0.14f}, {0.95f, 0.95f, 0.95f}}},
    {2, 2, {{0.08f, 0.58f, 0.12f}, {0.06f, 0.06f, 0.07f}, {0.06f, 0.06f, 0.06f},
            {0.04f, 0.04f, 0.04f}, {0.60f, 0.61f, 0.62f}, {0.95f, 0.95f, 0.95f},
            {0.95f, 0.95f, 0.95f}},
     {{0.08f, 0.58f, 0.12f}, {0.05f, 0.05f, 0.05f}, {0.08f, 0.58f, 0.12f},
      {0.05f, 0.05f, 0.05f}, {0.06f, 0.06f, 0.06f}, {0.08f, 0.58f, 0.12f}}},
    {3, 3, {{0.42f, 0.08f, 0.68f}, {0.70f, 0.71f, 0.74f}, {0.10f, 0.04f, 0.14f},
            {0.07f, 0.07f, 0.08f}, {0.70f, 0.71f, 0.74f}, {0.30f, 0.90f, 0.95f},
            {0.70f, 0.71f, 0.74f}},
     {{0.42f, 0.08f, 0.68f}, {0.30f, 0.90f, 0.95f}, {0.42f, 0.08f, 0.68f},
      {0.80f, 0.80f, 0.82f}, {0.12f, 0.08f, 0.16f}, {0.05f, 0.05f, 0.05f}}},
    {4, 4, {{0.95f, 0.78f, 0.04f}, {0.05f, 0.05f, 0.05f}, {0.05f, 0.05f, 0.05f},
            {0.10f, 0.10f, 0.11f}, {0.08f, 0.08f, 0.08f}, {0.85f, 0.05f, 0.03f},
            {0.05f, 0.05f, 0.05f}},
     {{0.95f, 0.78f, 0.04f}, {0.05f, 0.05f, 0.05f}, {0.95f, 0.78f, 0.04f},
      {0.05f, 0.05f, 0.05f}, {0.08f, 0.08f, 0.08f}, {0.05f, 0.05f, 0.05f}}},
}};
// clang-format on

constexpr glm::vec3 kTyre{0.045f, 0.045f, 0.05f};
constexpr glm::vec3 kKnob{0.06f, 0.06f, 0.065f};
constexpr glm::vec3 kEngine{0.20f, 0.20f, 0.21f};
constexpr glm::vec3 kSteel{0.52f, 0.53f, 0.55f};
constexpr glm::vec3 kRubber{0.03f, 0.03f, 0.03f};
constexpr glm::vec3 kLens{1.0f, 0.96f, 0.82f};
constexpr glm::vec3 kTailLamp{0.95f, 0.06f, 0.04f};
constexpr glm::vec3 kVisor{0.03f, 0.04f, 0.06f};

// Where everything goes on a quad of given figures and shape, in the quad's frame.
struct Dims {
    float R, hb, ht, k;
    float wF, wR;  // tyre widths
    float innerF, innerR, outerF, outerR;
    float fenderTop;
    float footY, seatTop, barY, barZ, barHalf;
    float hoodRearZ, noseZ, noseBottom, noseTopY, noseHalf, tailZ;
};

Dims dimsOf(const drive::QuadSpec& s, const Shape& sh) {
    Dims d{};
    d.R = s.wheelRadius;
    d.hb = 0.5f * s.wheelBase;
    d.ht = 0.5f * s.track;
    d.k = d.R / 0.36f;
    d.wF = sh.tyreFront;
    d.wR = sh.tyreRear;
    d.innerF = d.ht - 0.5f * d.wF;
    d.innerR = d.ht - 0.5f * d.wR;
    d.outerF = d.ht + 0.5f * d.wF;
    d.outerR = d.ht + 0.5f * d.wR;
    d.fenderTop = 2.0f * d.R + sh.fenderGap + 0.035f;
    d.footY = 0.35f * d.k;
    d.seatTop = sh.seatTop * d.k;
    d.barY = sh.barHeight * d.k;
    d.barZ = 0.36f * d.hb;
    d.barHalf = sh.barHalf;
    d.hoodRearZ = d.hb - 0.55f * d.R;
    d.noseZ = d.hb + sh.noseLength * d.R;
    d.noseBottom = 0.42f * d.k;
    d.noseTopY = sh.noseTop * d.k;
    d.noseHalf = (d.innerF - 0.03f) * sh.noseTaper;
    d.tailZ = -d.hb - 0.85f * d.R;
    return d;
}

// ---------------------------------------------------------------------------------
// Bodywork

// The steering column, from the hood to the bars' clamp: the bars turn about it.
struct SteeringAxis {
    glm::vec3 base, top;
    glm::vec3 direction() const { return glm::normalize(top - base); }
};
SteeringAxis steeringAxis(const Dims& d) {
    return {{0.0f, 0.80f * d.k, d.hoodRearZ + 0.04f}, {0.0f, d.barY - 0.02f, d.barZ}};
}

// The bars turned by `angle` radians about the column (positive to the right, as the
// front wheels steer).
glm::quat barTurn(const Dims& d, float angle) {
    return glm::angleAxis(angle, steeringAxis(d).direction());
}
glm::vec3 turned(const Dims& d, const glm::quat& turn, const glm::vec3& p) {
    const glm::vec3 pivot = steeringAxis(d).top;
    return pivot + turn * (p - pivot);
}

// Where the rider's shoulder (sx -1 left, +1 right) and hand sit at rest.
glm::vec3 riderShoulder(const Dims& d, float sx) {
    const float hipsY = d.seatTop + 0.10f, hipsZ = -0.24f;
    return {sx * 0.19f, hipsY + 0.47f, hipsZ + 0.19f};
}
glm::vec3 restGrip(const Dims& d, float sx) {
    return {sx * (d.barHalf - 0.05f), d.barY + 0.025f, d.barZ - 0.02f};
}

}  // namespace

// The arm as a two-bone chain from the shoulder to the grip on the turned bars: the
// bones keep their rest lengths and the elbow bends out to the side it bends at rest.
// Where the grip swings out of reach the shoulder leans after it.
QuadRiderArm quadRiderArm(int model, int side, float steer) {
    const Look& look =
        kLooks[static_cast<std::size_t>(model >= 0 && model < kQuadModels ? model : 0)];
    const Dims d =
        dimsOf(drive::kQuadSpecs[look.figures], kShapes[static_cast<std::size_t>(look.shape)]);
    const float sx = side < 0 ? -1.0f : 1.0f;
    const glm::vec3 shoulder = riderShoulder(d, sx);
    const glm::vec3 grip0 = restGrip(d, sx);
    const glm::vec3 elbow0 = 0.5f * (shoulder + grip0) + glm::vec3(sx * 0.08f, -0.06f, -0.05f);
    const float upper = glm::distance(shoulder, elbow0), fore = glm::distance(elbow0, grip0);
    QuadRiderArm arm;
    arm.grip = turned(d, barTurn(d, steer), grip0);
    arm.shoulder = shoulder;
    glm::vec3 reach = arm.grip - shoulder;
    float span = glm::length(reach);
    const float longest = 0.995f * (upper + fore);
    if (span > longest) {
        arm.shoulder += reach * ((span - longest) / span);
        reach = arm.grip - arm.shoulder;
        span = longest;
    }
    const glm::vec3 along = reach / span;
    const float a = (upper * upper - fore * fore + span * span) / (2.0f * span);
    const float h = std::sqrt(std::max(upper * upper - a * a, 0.0f));
    glm::vec3 bend = (elbow0 - shoulder) - along * glm::dot(elbow0 - shoulder, along);
    if (glm::length(bend) < 1e-5f) bend = glm::vec3(sx, -0.5f, 0.0f);
    bend = glm::normalize(bend - along * glm::dot(bend, along));
    arm.elbow = arm.shoulder + along * a + bend * h;
    arm.hand = arm.elbow + glm::normalize(arm.grip - arm.elbow) * fore;
    return arm;
}

namespace {

// The handlebars turned by `angle`, with the rider's arms and gloves on the grips
// when `rider` is given.
void buildBars(Mesher& out, const Look& look, const drive::QuadSpec& s, float angle,
               const RiderPaint* rider, int model) {
    const Shape& sh = kShapes[static_cast<std::size_t>(look.shape)];
    const Paint& c = look.paint;
    const Dims d = dimsOf(s, sh);
    Mesher m;  // at rest, turned below
    const glm::vec3 barMid{0.12f, d.barY, d.barZ};
    const glm::vec3 barEnd{d.barHalf, d.barY + 0.025f, d.barZ - 0.025f};
    m.tube(mx(barMid), barMid, 0.015f, kSteel, 6);
    for (float sx : {-1.0f, 1.0f}) {
        const glm::vec3 mid{sx * barMid.x, barMid.y, barMid.z};
        const glm::vec3 end{sx * barEnd.x, barEnd.y, barEnd.z};
        m.tube(mid, end, 0.015f, kSteel, 6);
        const glm::vec3 gripIn = end + (mid - end) * (0.11f / glm::length(mid - end));
        m.tube(gripIn, end + (end - mid) * 0.03f, 0.022f, kRubber, 8);
        if (sh.handGuards) {
            const glm::vec3 g = end + glm::vec3(0.0f, 0.01f, 0.06f);
            m.limb(g - glm::vec3(sx * 0.10f, 0.0f, 0.0f), g + glm::vec3(sx * 0.02f, 0.0f, 0.0f),
                   {0.05f, 0.008f}, {0.04f, 0.008f}, c.trim, {0.0f, 1.0f, 0.0f});
        }
        if (rider) {
            const glm::vec3 grip = restGrip(d, sx);
            m.box(grip - glm::vec3(0.045f, 0.035f, 0.04f), grip + glm::vec3(0.045f, 0.035f, 0.04f),
                  rider->gloves);
        }
    }
    m.box({-0.09f, d.barY + 0.01f, d.barZ - 0.03f}, {0.09f, d.barY + 0.05f, d.barZ + 0.03f},
          c.accent);
    m.tube(steeringAxis(d).top - steeringAxis(d).direction() * 0.02f,
           steeringAxis(d).top + steeringAxis(d).direction() * 0.02f, 0.03f, c.frame, 8);

    const glm::quat turn = barTurn(d, angle);
    eng::RenderMesh& dst = out.mesh;
    const uint32_t base = static_cast<uint32_t>(dst.positions.size());
    for (std::size_t i = 0; i < m.mesh.positions.size(); ++i) {
        dst.positions.push_back(turned(d, turn, m.mesh.positions[i]));
        dst.normals.push_back(glm::normalize(turn * m.mesh.normals[i]));
        dst.colors.push_back(m.mesh.colors[i]);
    }
    for (uint32_t i : m.mesh.indices) dst.indices.push_back(base + i);

    if (!rider) return;
    for (int side : {-1, 1}) {
        const QuadRiderArm arm = quadRiderArm(model, side, angle);
        out.sphere(arm.shoulder, glm::vec3(0.055f), 6, 4,
                   [&](const glm::vec3&) { return rider->accent; });
        out.tube(arm.shoulder, arm.elbow, 0.05f, rider->suit, 7, 0.045f);
        out.tube(arm.elbow, arm.hand, 0.045f, rider->accent, 7, 0.038f);
    }
}

// A luggage rack: two side rails, cross bars and four short legs.
void rack(Mesher& m, float z0, float z1, float y, float halfWidth, int crossBars,
          const glm::vec3& color) {
    const float r = 0.014f;
    for (float sx : {-1.0f, 1.0f}) {
        m.tube({sx * halfWidth, y, z0}, {sx * halfWidth, y, z1}, r, color, 6);
        m.tube({sx * halfWidth, y, z0}, {sx * (halfWidth - 0.06f), y - 0.09f, z0}, r, color, 6);
        m.tube({sx * halfWidth, y, z1}, {sx * (halfWidth - 0.06f), y - 0.09f, z1}, r, color, 6);
    }
    for (int i = 0; i <= crossBars + 1; ++i) {
        const float z = z0 + (z1 - z0) * static_cast<float>(i) / static_cast<float>(crossBars + 1);
        m.tube({-halfWidth, y, z}, {halfWidth, y, z}, r, color, 6);
    }
}

// Frame, engine and floor.
void bodyFrame(Mesher& m, const Shape& sh, const Paint& c, const Dims& d, float k) {
    m.box({-0.14f, 0.24f * k, -d.hb - 0.05f}, {0.14f, 0.38f * k, d.hb + 0.12f}, c.frame);
    m.box({-0.19f, 0.30f * k, -0.30f}, {0.19f, 0.62f * k, 0.20f}, kEngine);
    m.box({-0.13f, 0.62f * k, -0.08f}, {0.13f, 0.70f * k, 0.14f}, kEngine);
    for (int f = 0; f < 3; ++f) {
        const float y = 0.635f * k + 0.022f * static_cast<float>(f);
        m.box({-0.16f, y, -0.06f}, {0.16f, y + 0.01f, 0.12f}, kSteel);
    }
    const float footZ0 = -d.hb + d.R + 0.03f, footZ1 = d.hb - d.R - 0.03f;
    const float footOuter = sh.nerfBars ? d.ht - 0.04f : d.ht + 0.02f;
    for (float sx : {-1.0f, 1.0f}) {
        const float x0 = sx > 0 ? 0.16f : -footOuter, x1 = sx > 0 ? footOuter : -0.16f;
        m.box({x0, d.footY - 0.05f, footZ0}, {x1, d.footY, footZ1}, c.frame);
        // the splash guard at the front of the footwell
        m.box({x0, d.footY, footZ1 - 0.02f}, {x1, d.footY + 0.12f * k, footZ1}, c.frame);
    }
}

// Suspension: front wishbones to the hubs, shocks, the rear swing arm and axle.
void bodySuspension(Mesher& m, const Paint& c, const Dims& d, float k) {
    for (float sx : {-1.0f, 1.0f}) {
        const glm::vec3 hub{sx * (d.innerF - 0.03f), d.R, d.hb};
        for (float dz : {-0.10f, 0.10f}) {
            m.tube({sx * 0.14f, 0.30f * k, d.hb + dz}, hub - glm::vec3(0, 0.04f, 0), 0.017f,
                   c.frame, 6);
            m.tube({sx * 0.14f, 0.50f * k, d.hb + dz * 0.8f}, hub + glm::vec3(0, 0.05f, 0), 0.015f,
                   c.frame, 6);
        }
        m.box(hub - glm::vec3(0.03f, 0.07f, 0.03f), hub + glm::vec3(0.03f, 0.07f, 0.03f), kSteel);
        m.tube({sx * (d.innerF - 0.08f), d.R, d.hb - 0.06f}, {sx * 0.22f, 0.74f * k, d.hb - 0.16f},
               0.034f, c.spring, 8);
        m.tube({sx * 0.13f, 0.36f * k, -0.12f}, {sx * 0.13f, d.R, -d.hb}, 0.026f, c.frame, 6);
        m.tube({sx * 0.15f, d.R + 0.03f, -d.hb + 0.06f}, {sx * 0.11f, 0.74f * k, -d.hb + 0.32f},
               0.034f, c.spring, 8);
    }
    m.tube({-(d.innerR - 0.01f), d.R, -d.hb}, {d.innerR - 0.01f, d.R, -d.hb}, 0.035f, c.frame, 8);
}

// Fenders over the four wheels.
void bodyFenders(Mesher& m, const Shape& sh, const Paint& c, const Dims& d, float fr0, float fr1) {
    for (float sx : {-1.0f, 1.0f}) {
        auto span = [&](float inner, float outer) {
            const float a = sx * (inner - 0.05f), b = sx * (outer + sh.fenderFlare);
            return std::pair<float, float>(std::min(a, b), std::max(a, b));
        };
        const auto [f0, f1] = span(d.innerF, d.outerF);
        m.arc(d.hb, d.R, fr0, fr1, sh.fenderFrontStart, 128.0f, sh.fenderSegments, f0, f1, c.body);
        const auto [r0, r1] = span(d.innerR, d.outerR);
        m.arc(-d.hb, d.R, fr0, fr1, 52.0f, 190.0f - sh.fenderFrontStart * 0.5f, sh.fenderSegments,
              r0, r1, c.body);
        // the inner wall of each fender, down to the floor, in the trim colour
        const float inF = sx * (d.innerF - 0.05f), inR = sx * (d.innerR - 0.05f);
        m.box({std::min(inF, inF - sx * 0.03f), d.footY, d.hb - 0.75f * d.R},
              {std::max(inF, inF - sx * 0.03f), d.fenderTop - 0.02f, d.hb + 0.2f * d.R}, c.trim);
        m.box({std::min(inR, inR - sx * 0.03f), d.footY, -d.hb - 0.2f * d.R},
              {std::max(inR, inR - sx * 0.03f), d.fenderTop - 0.02f, -d.hb + 0.75f * d.R}, c.trim);
        if (sh.mudFlaps) {
            const float z = -d.hb - fr1 - 0.01f;
            m.box({std::min(r0, r1) + 0.04f, 0.30f * d.R, z - 0.012f},
                  {std::max(r0, r1) - 0.04f, 1.1f * d.R, z}, kRubber);
        }
    }
}

// Hood and nose between the front fenders, with the lamp housing at the front.
void bodyHood(Mesher& m, Mesher& lamps, const Shape& sh, const Paint& c, const Dims& d, float k) {
    using S = Mesher::Section;
    const float hoodHalf = d.innerF - 0.05f;
    const S hoodRear{d.hoodRearZ, 0.0f, hoodHalf, hoodHalf - 0.03f, 0.45f * k, d.fenderTop - 0.03f};
    const float noseMidZ = 0.5f * (d.hb + d.noseZ);
    const S noseMid{noseMidZ,
                    0.0f,
                    0.5f * (hoodHalf + d.noseHalf),
                    0.5f * (hoodHalf + d.noseHalf) - 0.04f,
                    d.noseBottom,
                    0.5f * (d.fenderTop + d.noseTopY)};
    const S noseFront{d.noseZ,   0.0f, d.noseHalf, d.noseHalf - 0.04f, d.noseBottom + 0.02f,
                      d.noseTopY};
    m.block(hoodRear, noseMid, c.body);
    m.block(noseMid, noseFront, c.body, c.trim);
    // the dark grille face the lamps sit in
    const float lampY = 0.5f * (d.noseBottom + d.noseTopY) + 0.01f;
    m.box({-d.noseHalf + 0.02f, d.noseBottom + 0.03f, d.noseZ},
          {d.noseHalf - 0.02f, d.noseTopY - 0.02f, d.noseZ + 0.012f}, kRubber);
    const float lampZ = d.noseZ + 0.012f;
    if (sh.lamps == 0) {
        const float lr = 0.055f * k;
        for (float sx : {-1.0f, 1.0f}) {
            const glm::vec3 at{sx * (d.noseHalf - lr - 0.03f), lampY, lampZ};
            m.tube(at, at + glm::vec3(0, 0, 0.02f), lr + 0.015f, kSteel, 10);
            lamps.tube(at + glm::vec3(0, 0, 0.005f), at + glm::vec3(0, 0, 0.024f), lr, kLens, 10);
        }
    } else {
        // slim lamps: one long pair, or an inner and a raised outer pair
        const bool four = sh.lamps == 2;
        const float split = 0.5f * d.noseHalf;
        for (float sx : {-1.0f, 1.0f})
            for (int p = 0; p < (four ? 2 : 1); ++p) {
                const float x0 = p == 0 ? 0.035f : split + 0.01f;
                const float x1 = four && p == 0 ? split - 0.01f : d.noseHalf - 0.03f;
                const float lo = x0 * sx, hi = x1 * sx;
                const float y = lampY + 0.014f * static_cast<float>(p);
                lamps.box({std::min(lo, hi), y - 0.022f, lampZ},
                          {std::max(lo, hi), y + 0.022f, lampZ + 0.016f}, kLens);
            }
    }
}

// Console and seat, the side panels under it and the tail.
void bodySeatAndTail(Mesher& m, Mesher& lamps, const Paint& c, const Dims& d, float k,
                     float tailHalf) {
    m.block({d.hoodRearZ + 0.02f, 0.0f, 0.21f, 0.17f, 0.50f * k, d.fenderTop},
            {0.02f, 0.0f, 0.21f, 0.16f, 0.50f * k, 0.80f * k}, c.body, c.trim);
    const float sideZ = -d.hb + 0.55f * d.R;
    m.block({0.03f, 0.0f, 0.22f, 0.20f, 0.42f * k, 0.76f * k},
            {sideZ, 0.0f, tailHalf, tailHalf - 0.03f, 0.45f * k, 0.76f * k}, c.trim);
    m.block({sideZ, 0.0f, tailHalf, tailHalf - 0.03f, 0.45f * k, 0.76f * k},
            {d.tailZ, 0.0f, tailHalf * 0.92f, tailHalf * 0.92f - 0.04f, 0.52f * k, 0.74f * k},
            c.body);
    lamps.box({-0.11f, 0.66f * k, d.tailZ - 0.012f}, {0.11f, 0.70f * k, d.tailZ + 0.002f},
              kTailLamp);
    const float seatLo = 0.74f * k;
    m.block({0.08f, 0.0f, 0.12f, 0.09f, seatLo, d.seatTop - 0.04f},
            {-0.15f, 0.0f, 0.17f, 0.14f, seatLo, d.seatTop}, c.seat);
    m.block({-0.15f, 0.0f, 0.17f, 0.14f, seatLo, d.seatTop},
            {-d.hb - 0.25f * d.R, 0.0f, 0.16f, 0.12f, seatLo, d.seatTop - 0.015f}, c.seat);
}

// The steering column; the bars on it turn with the steering (buildBars), the
// lamp pod of a farm quad stays on the column.
void bodySteeringColumn(Mesher& m, Mesher& lamps, const Shape& sh, const Paint& c, const Dims& d) {
    m.tube(steeringAxis(d).base, steeringAxis(d).top, 0.024f, c.frame, 8);
    if (sh.barPod) {
        m.box({-0.10f, d.barY - 0.12f, d.barZ - 0.02f}, {0.10f, d.barY - 0.01f, d.barZ + 0.10f},
              c.body);
        lamps.tube({0.0f, d.barY - 0.065f, d.barZ + 0.10f},
                   {0.0f, d.barY - 0.065f, d.barZ + 0.115f}, 0.04f, kLens, 10);
    }
}

// The exhausts: one or two, low or upswept.
void bodyExhausts(Mesher& m, const Shape& sh, const Paint& c, const Dims& d, float k,
                  float tailHalf) {
    for (int e = 0; e < sh.exhausts; ++e) {
        const float sx = e == 0 ? 1.0f : -1.0f;
        const float x = sx * (0.5f * tailHalf + 0.05f);
        const glm::vec3 header{sx * 0.17f, 0.52f * k, 0.10f};
        const glm::vec3 start = sh.upswept ? glm::vec3(x, 0.74f * k, -d.hb + 0.05f)
                                           : glm::vec3(x, 0.74f * k, -d.hb + 0.10f);
        const glm::vec3 end = sh.upswept ? glm::vec3(x, 0.86f * k, d.tailZ + 0.02f)
                                         : glm::vec3(x, 0.76f * k, d.tailZ + 0.04f);
        m.tube(header, {x, 0.60f * k, -0.30f}, 0.024f, kSteel, 6);
        m.tube({x, 0.60f * k, -0.30f}, start, 0.024f, kSteel, 6);
        m.tube(start, end, sh.upswept ? 0.05f : 0.065f, sh.upswept ? c.frame : kSteel, 10,
               sh.upswept ? 0.045f : 0.065f);
        const glm::vec3 dir = glm::normalize(end - start);
        m.tube(end, end + dir * 0.04f, 0.022f, kRubber, 8);
    }
}

// The racks and the bull bar, with its light bar.
void bodyRacksAndBullBar(Mesher& m, Mesher& lamps, const Shape& sh, const Paint& c, const Dims& d,
                         float k) {
    if (sh.frontRack)
        rack(m, d.hb - 0.45f * d.R, d.hb + 0.95f * d.R, d.fenderTop + 0.07f, d.ht, 3, c.frame);
    if (sh.rearRack)
        rack(m, -d.hb + 0.55f * d.R, -d.hb - 0.95f * d.R, d.fenderTop + 0.07f, d.ht, 3, c.frame);
    if (sh.bullBar) {
        const float z = d.noseZ + 0.10f;
        const float w = sh.lightBar ? 0.32f : 0.25f;
        const float top = sh.lightBar ? 0.86f * k : 0.72f * k;
        for (float sx : {-1.0f, 1.0f}) {
            m.tube({sx * w, 0.32f * k, z}, {sx * (w - 0.03f), top, z - 0.04f}, 0.02f, c.frame, 6);
            m.tube({sx * w, 0.32f * k, z}, {sx * 0.12f, 0.32f * k, d.noseZ - 0.10f}, 0.02f, c.frame,
                   6);
        }
        m.tube({-w, 0.32f * k, z}, {w, 0.32f * k, z}, 0.02f, c.frame, 6);
        m.tube({-(w - 0.03f), top, z - 0.04f}, {w - 0.03f, top, z - 0.04f}, 0.02f, c.frame, 6);
        m.tube({-(w - 0.02f), 0.55f * k, z - 0.02f}, {w - 0.02f, 0.55f * k, z - 0.02f}, 0.016f,
               c.frame, 6);
        if (sh.lightBar) {
            m.box({-0.26f, top + 0.02f, z - 0.08f}, {0.26f, top + 0.09f, z - 0.01f}, c.frame);
            for (int i = 0; i < 4; ++i) {
                const float x = -0.195f + 0.13f * static_cast<float>(i);
                lamps.box({x - 0.05f, top + 0.03f, z - 0.01f}, {x + 0.05f, top + 0.08f, z + 0.004f},
                          kLens);
            }
            m.box({-0.12f, 0.34f * k, z - 0.09f}, {0.12f, 0.46f * k, z - 0.01f}, kEngine);
        }
    }
}

// The skid plate, nerf bars, grab bar and wing, as the shape has them.
void bodyGuardsAndWing(Mesher& m, const Shape& sh, const Paint& c, const Dims& d, float k) {
    if (sh.skidPlate)
        m.block({d.hb - 0.25f, 0.0f, 0.26f, 0.26f, 0.20f * k, 0.24f * k},
                {d.noseZ + 0.02f, 0.0f, 0.22f, 0.22f, 0.30f * k, 0.34f * k}, kSteel);
    if (sh.nerfBars) {
        for (float sx : {-1.0f, 1.0f}) {
            const float x = sx * (d.ht + 0.03f), zf = d.hb - d.R - 0.01f, zr = -d.hb + d.R + 0.01f;
            const float y = d.footY + 0.01f;
            m.tube({sx * 0.18f, y, zf + 0.02f}, {x, y, zf}, 0.018f, c.frame, 6);
            m.tube({x, y, zf}, {x, y, zr}, 0.018f, c.frame, 6);
            m.tube({x, y, zr}, {sx * 0.18f, y, zr - 0.02f}, 0.018f, c.frame, 6);
            m.tube({x, y, 0.5f * (zf + zr)}, {sx * 0.18f, y, 0.5f * (zf + zr)}, 0.014f, c.frame, 6);
        }
    }
    if (sh.grabBar) {
        const float y0 = 0.76f * k, y1 = 0.82f * k;
        for (float sx : {-1.0f, 1.0f})
            m.tube({sx * 0.15f, y0, -d.hb - 0.05f}, {sx * 0.15f, y1, d.tailZ + 0.04f}, 0.016f,
                   c.frame, 6);
        m.tube({-0.15f, y1, d.tailZ + 0.04f}, {0.15f, y1, d.tailZ + 0.04f}, 0.016f, c.frame, 6);
    }
    if (sh.wing) {
        const float y = 1.00f * k, z = d.tailZ + 0.10f;
        for (float sx : {-1.0f, 1.0f})
            m.tube({sx * 0.20f, 0.74f * k, z + 0.10f}, {sx * 0.20f, y, z}, 0.018f, c.frame, 6);
        m.block({z + 0.10f, 0.0f, 0.36f, 0.36f, y - 0.005f, y + 0.02f},
                {z - 0.08f, 0.0f, 0.38f, 0.38f, y + 0.015f, y + 0.045f}, c.accent);
        for (float sx : {-1.0f, 1.0f})
            m.box({sx * 0.37f - 0.008f, y - 0.04f, z - 0.09f},
                  {sx * 0.37f + 0.008f, y + 0.06f, z + 0.10f}, c.body);
    }
}

// A stripe in the accent colour along each front fender's top.
void bodyStripes(Mesher& m, const Shape& sh, const Paint& c, const Dims& d, float fr1) {
    for (float sx : {-1.0f, 1.0f}) {
        const float mid = sx * d.ht;
        // on the fender's own facets, so it lies on the surface all along
        m.arc(d.hb, d.R, fr1, fr1 + 0.006f, sh.fenderFrontStart, 128.0f, sh.fenderSegments,
              mid - 0.04f, mid + 0.04f, c.accent);
    }
}

void buildBody(Mesher& m, Mesher& lamps, const Look& look, const drive::QuadSpec& s) {
    const Shape& sh = kShapes[static_cast<std::size_t>(look.shape)];
    const Paint& c = look.paint;
    const Dims d = dimsOf(s, sh);
    const float k = d.k;
    const float fr0 = d.R + sh.fenderGap, fr1 = fr0 + 0.035f;
    const float tailHalf = d.innerR - 0.05f;

    bodyFrame(m, sh, c, d, k);
    bodySuspension(m, c, d, k);
    bodyFenders(m, sh, c, d, fr0, fr1);
    bodyHood(m, lamps, sh, c, d, k);
    bodySeatAndTail(m, lamps, c, d, k, tailHalf);
    bodySteeringColumn(m, lamps, sh, c, d);
    bodyExhausts(m, sh, c, d, k, tailHalf);
    bodyRacksAndBullBar(m, lamps, sh, c, d, k);
    bodyGuardsAndWing(m, sh, c, d, k);
    bodyStripes(m, sh, c, d, fr1);
}

// The rider: sitting on the seat, boots on the footwells (the arms go with the bars).
void buildRider(Mesher& m, const RiderPaint& p, const Look& look, const drive::QuadSpec& s) {
    const Shape& sh = kShapes[static_cast<std::size_t>(look.shape)];
    const Dims d = dimsOf(s, sh);
    const glm::vec3 hips{0.0f, d.seatTop + 0.10f, -0.24f};
    const glm::vec3 chest{0.0f, hips.y + 0.30f, hips.z + 0.10f};
    const glm::vec3 shoulders{0.0f, hips.y + 0.50f, hips.z + 0.19f};
    // pelvis and torso: narrow at the waist, broad at the shoulders
    m.limb(hips - glm::vec3(0, 0.06f, 0), hips + glm::vec3(0, 0.06f, 0.02f), {0.16f, 0.11f},
           {0.15f, 0.11f}, p.pants);
    m.limb(hips + glm::vec3(0, 0.05f, 0.02f), chest, {0.15f, 0.10f}, {0.18f, 0.12f}, p.suit);
    m.limb(chest, shoulders, {0.18f, 0.12f}, {0.19f, 0.10f}, p.accent);
    // neck and helmet, visor to the front
    const glm::vec3 head = shoulders + glm::vec3(0.0f, 0.19f, 0.07f);
    m.tube(shoulders, head, 0.05f, p.suit, 6);
    m.sphere(head, {0.135f, 0.14f, 0.15f}, 10, 7, [&](const glm::vec3& n) {
        if (n.z > 0.55f && n.y > -0.35f && n.y < 0.3f) return kVisor;
        if (std::fabs(n.x) < 0.2f && n.y > 0.2f) return p.stripe;
        return p.helmet;
    });
    m.limb(head + glm::vec3(0, 0.10f, 0.08f), head + glm::vec3(0, 0.07f, 0.22f), {0.07f, 0.01f},
           {0.08f, 0.008f}, p.helmet);  // peak
    m.limb(head + glm::vec3(0, -0.13f, 0.08f), head + glm::vec3(0, -0.08f, 0.16f), {0.05f, 0.03f},
           {0.04f, 0.03f}, p.helmet);  // chin guard
    for (float sx : {-1.0f, 1.0f}) {
        // legs: knee out by the tank, boot on the footwell
        const glm::vec3 hip{sx * 0.10f, hips.y - 0.03f, hips.z + 0.02f};
        const glm::vec3 knee{sx * 0.27f, d.seatTop - 0.01f, 0.16f};
        const glm::vec3 ankle{sx * std::min(0.34f, d.ht - 0.14f), d.footY + 0.10f, 0.02f};
        m.tube(hip, knee, 0.075f, p.pants, 7, 0.06f);
        m.tube(knee, ankle, 0.058f, p.pants, 7, 0.05f);
        m.box({ankle.x - 0.05f, d.footY, ankle.z - 0.07f},
              {ankle.x + 0.05f, d.footY + 0.13f, ankle.z + 0.15f}, kRubber);
    }
}

// One wheel, centred on its axle; `side` +1 has its rim face on +x (right wheels).
std::shared_ptr<const eng::RenderMesh> buildWheel(const Look& look, const drive::QuadSpec& s,
                                                  bool front, float side) {
    const Shape& sh = kShapes[static_cast<std::size_t>(look.shape)];
    const Paint& c = look.paint;
    Mesher m;
    const float R = s.wheelRadius;
    const float h = 0.5f * (front ? sh.tyreFront : sh.tyreRear);
    const float rc = R - sh.knobHeight;  // the carcass under the lugs
    const float ri = R * sh.rimShare;
    const float shoulder = std::min(0.05f, 0.3f * h);
    const int segments = 16;
    m.lathe({{-h, ri},
             {-h, rc - shoulder},
             {-h + shoulder * 0.6f, rc - shoulder * 0.2f},
             {-h + shoulder, rc},
             {h - shoulder, rc},
             {h - shoulder * 0.6f, rc - shoulder * 0.2f},
             {h, rc - shoulder},
             {h, ri}},
            segments, kTyre);
    // Lugs offset left and right in turn, so the wheel visibly turns.
    const float pitch = 360.0f / static_cast<float>(sh.knobs);
    for (int i = 0; i < sh.knobs; ++i) {
        const bool left = i % 2 == 0;
        const float x0 = left ? -h * 0.9f : -h * 0.15f;
        const float x1 = left ? h * 0.15f : h * 0.9f;
        const float a = pitch * static_cast<float>(i);
        m.arc(0.0f, 0.0f, rc - 0.004f, R, a, a + pitch * 0.55f, 1, x0, x1, kKnob);
    }
    // The rim fills the tyre; its face, spokes and hub show on the outside.
    const float face = side * (h - 0.012f);
    m.tube({-(h - 0.012f), 0.0f, 0.0f}, {h - 0.012f, 0.0f, 0.0f}, ri, c.rim, segments);
    m.tube({face, 0.0f, 0.0f}, {face + side * 0.035f, 0.0f, 0.0f}, ri * 0.28f, c.rim, 10);
    m.tube({face + side * 0.035f, 0.0f, 0.0f}, {face + side * 0.045f, 0.0f, 0.0f}, ri * 0.12f,
           kSteel, 6);
    const int spokes = front ? 5 : 6;
    for (int i = 0; i < spokes; ++i) {
        const float a = 360.0f / static_cast<float>(spokes) * static_cast<float>(i);
        const float x0 = std::min(face, face + side * 0.015f);
        const float x1 = std::max(face, face + side * 0.015f);
        m.arc(0.0f, 0.0f, ri * 0.25f, ri * 0.95f, a - 9.0f, a + 9.0f, 1, x0, x1,
              glm::mix(c.rim, glm::vec3(0.0f), 0.35f));
    }
    if (look.shape == 2) {  // beadlock ring
        const float x0 = std::min(face, face + side * 0.02f);
        const float x1 = std::max(face, face + side * 0.02f);
        m.lathe({{x0, ri * 0.86f},
                 {x0, ri * 1.03f},
                 {x1, ri * 1.03f},
                 {x1, ri * 0.86f},
                 {x0, ri * 0.86f}},
                segments, c.accent);
    }
    return m.done();
}

// The turn of bar pose 0..kBarPoses-1: full left lock to full right, evenly.
float barPoseAngle(const drive::QuadSpec& figures, int pose) {
    const float middle = 0.5f * static_cast<float>(kBarPoses - 1);
    return rad(figures.steerAngle) * (static_cast<float>(pose) - middle) / middle;
}

// A model's meshes, each part made the first time a scene shows it: the wheels and
// lamps, which both variants share, and each variant's body and bars. A race shows
// five of the eighteen variants and the garage's turntable five, so most are never
// made.
struct ModelMeshes {
    std::once_flag sharedMade;
    std::shared_ptr<const eng::RenderMesh> lamps;
    std::array<std::shared_ptr<const eng::RenderMesh>, 4> wheels;
    std::array<std::once_flag, 2> variantMade;  // bare, with the rider
    std::array<QuadMeshes, 2> variants;
};

void makeVariant(ModelMeshes& m, int model, bool withRider) {
    const Look& look = kLooks[static_cast<std::size_t>(model)];
    const drive::QuadSpec& figures = drive::kQuadSpecs[look.figures];
    QuadMeshes& q = m.variants[withRider ? 1 : 0];
    Mesher body, lamps;
    buildBody(body, lamps, look, figures);
    // Every body comes with the same lamps: the first variant made keeps its own for
    // both, with the wheels.
    std::call_once(m.sharedMade, [&] {
        m.wheels = {buildWheel(look, figures, true, -1.0f), buildWheel(look, figures, true, 1.0f),
                    buildWheel(look, figures, false, -1.0f),
                    buildWheel(look, figures, false, 1.0f)};
        m.lamps = lamps.done();
    });
    if (withRider) buildRider(body, look.rider, look, figures);
    q.body = body.done();
    q.lamps = m.lamps;
    q.wheels = m.wheels;
    q.model = model;
    q.withRider = withRider;
    q.bars(kBarPoses / 2);  // the pose every model starts in
}

int clampModel(int model) {
    return model >= 0 && model < kQuadModels ? model : 0;
}

// The height of the wheel mounts above the ground at rest, as the car controller
// places them: the wheel's radius plus the suspension's rest length less its sag
// under a quarter of the quad's weight.
float connectionHeight(const drive::QuadSpec& s) {
    const float sag = kGravity / (4.0f * std::max(s.suspensionStiffness, 1.0f));
    return s.wheelRadius + std::max(s.suspensionTravel - sag, 0.05f);
}

const char* const kWheelNames[4] = {"WheelFL", "WheelFR", "WheelRL", "WheelRR"};

}  // namespace

const drive::QuadSpec& quadModelFigures(int model) {
    return drive::kQuadSpecs[kLooks[static_cast<std::size_t>(clampModel(model))].figures];
}

const QuadMeshes& quadMeshes(int model, bool withRider) {
    static std::array<ModelMeshes, kQuadModels> models;
    model = clampModel(model);
    ModelMeshes& m = models[static_cast<std::size_t>(model)];
    std::call_once(m.variantMade[withRider ? 1 : 0], makeVariant, m, model, withRider);
    return m.variants[withRider ? 1 : 0];
}

const std::shared_ptr<const eng::RenderMesh>& QuadMeshes::bars(int pose) const {
    const auto at = static_cast<std::size_t>(std::clamp(pose, 0, kBarPoses - 1));
    std::call_once(barsMade_[at], [this, at] {
        const Look& look = kLooks[static_cast<std::size_t>(model)];
        const drive::QuadSpec& figures = drive::kQuadSpecs[look.figures];
        Mesher mesher;
        buildBars(mesher, look, figures, barPoseAngle(figures, static_cast<int>(at)),
                  withRider ? &look.rider : nullptr, model);
        bars_[at] = mesher.done();
    });
    return bars_[at];
}

void QuadMeshes::makeAllBars() const {
    for (int pose = 0; pose < kBarPoses; ++pose) bars(pose);
}

int quadBarPose(const drive::QuadSpec& figures, float steer) {
    const float lock = rad(figures.steerAngle);
    if (!(lock > 0.0f) || !std::isfinite(steer)) return kBarPoses / 2;
    const float middle = 0.5f * static_cast<float>(kBarPoses - 1);
    const float at = std::round(middle + std::clamp(steer / lock, -1.0f, 1.0f) * middle);
    return static_cast<int>(at);
}

glm::vec3 quadWheelRestPosition(const drive::QuadSpec& figures, int wheel) {
    const float x = (wheel % 2 == 0 ? -0.5f : 0.5f) * figures.track;
    const float z = (wheel < 2 ? 0.5f : -0.5f) * figures.wheelBase;
    return {x, figures.wheelRadius, z};
}

glm::vec3 quadHeadlightPoint(int model) {
    const Look& look = kLooks[static_cast<std::size_t>(clampModel(model))];
    const Dims d =
        dimsOf(drive::kQuadSpecs[look.figures], kShapes[static_cast<std::size_t>(look.shape)]);
    return {0.0f, 0.5f * (d.noseBottom + d.noseTopY), d.noseZ + 0.04f};
}

eng::GameObject& addQuadModel(eng::Scene& scene, eng::GameObject& parent, int model,
                              bool withRider) {
    model = clampModel(model);
    const QuadMeshes& meshes = quadMeshes(model, withRider);
    eng::GameObject& root = scene.create("QuadModel", &parent);
    auto view = [&](eng::GameObject& o, const std::shared_ptr<const eng::RenderMesh>& mesh,
                    const char* material) {
        auto& v = o.add<eng::MeshView>();
        v.mesh = mesh;
        v.material = material;
    };
    view(scene.create("QuadBody", &root), meshes.body, "painted");
    view(scene.create("QuadLamps", &root), meshes.lamps, "painted_glow");
    auto& poser = root.add<QuadWheels>();
    poser.figures = quadModelFigures(model);
    for (int i = 0; i < 4; ++i) {
        eng::GameObject& wheel = scene.create(kWheelNames[i], &root);
        wheel.setLocalPosition(quadWheelRestPosition(poser.figures, i));
        view(wheel, meshes.wheels[static_cast<std::size_t>(i)], "painted");
        poser.wheels[static_cast<std::size_t>(i)] = &wheel;
    }
    eng::GameObject& bars = scene.create("QuadBars", &root);
    view(bars, meshes.bars(kBarPoses / 2), "painted");
    poser.bars = bars.get<eng::MeshView>();
    poser.meshes = &meshes;
    return root;
}

void QuadWheels::LateUpdate() {
    if (!engine().picturesShown) return;  // the wheels and bars are only looked at
    if (!looked_) {
        looked_ = true;
        if (eng::GameObject* quad = gameObject().parent()) car_ = quad->get<drive::CarController>();
    }
    if (!car_ || !car_->hasWheels()) return;
    const float mount = connectionHeight(figures);
    const auto& states = car_->wheels();
    for (std::size_t i = 0; i < wheels.size(); ++i) {
        eng::GameObject* wheel = wheels[i];
        if (!wheel) continue;
        const drive::CarController::WheelState& w = states[i];
        glm::vec3 at = quadWheelRestPosition(figures, static_cast<int>(i));
        // Until the first physics step the controller has no suspension length.
        if (w.suspension > 0.0f || w.grounded) at.y = mount - w.suspension;
        wheel->setLocalPosition(at);
        wheel->setLocalRotation(
            glm::angleAxis(w.steer, glm::vec3(0.0f, 1.0f, 0.0f)) *
            glm::angleAxis(std::fmod(w.rotation, 2.0f * kPi), glm::vec3(1.0f, 0.0f, 0.0f)));
    }
    // The bars and the rider's hands follow the front wheels.
    if (bars && meshes) {
        const float steer = 0.5f * (states[0].steer + states[1].steer);
        bars->mesh = meshes->bars(quadBarPose(figures, steer));
    }
}

}  // namespace content

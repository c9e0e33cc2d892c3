#include "content/world/green_scenery.h"

#include "content/world/dusk.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "content/track/green_circuit.h"
#include "content/track/track_mesh.h"
#include "content/world/scenery_file.h"
#include "content/world/water_splash.h"
#include "engine/light.h"
#include "engine/math.h"
#include "engine/mesh.h"
#include "engine/object.h"
#include "engine/physics.h"
#include "engine/scene.h"

namespace content {

namespace {

using eng::SurfaceId;
using track::Sample;
using track::SampledLine;
using track::TrackGeometry;

constexpr float kPi = 3.14159265358979f;
constexpr float kTwoPi = 2.0f * kPi;
constexpr int kAreas = 4;  // the world is cut into kAreas x kAreas meshes of each kind

// ---------------------------------------------------------------------------------
// Small helpers

// A repeatable pseudo-random stream, so every build places the same countryside.
class Random {
  public:
    // The added constant gives seed 0 a non-zero start; this kind of shift generator would stay at
    // zero for good if it began there.
    explicit Random(uint32_t seed) : state_(seed * 2654435761u + 0x9e3779b9u) {}
    // The top 24 bits fit a float exactly, so the largest result is 16777215 / 16777216 and
    // rounding can't lift it to 1.
    float next() {  // [0, 1)
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return static_cast<float>(state_ >> 8) / 16777216.0f;
    }
    float range(float lo, float hi) { return lo + (hi - lo) * next(); }
    // Gives 0 to n - 1 for a positive n; the min covers a product that rounds up to n.
    int pick(int n) { return std::min(n - 1, static_cast<int>(next() * static_cast<float>(n))); }

  private:
    uint32_t state_;
};

// Depends on the cell alone and takes nothing from the random stream, so land colours don't shift
// when props change. Negative cells wrap to large unsigned values, which is well defined. The
// result runs from 0 to 1, both included.
float hash01(int x, int z) {
    uint32_t h = static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(z) * 19349663u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return static_cast<float>(h & 0xffffu) / 65535.0f;
}

// An S-curve from 0 to 1, clamped outside that range and level at both ends, which lets slopes and
// colours run out without an edge.
float smooth01(float u) {
    u = std::clamp(u, 0.0f, 1.0f);
    return u * u * (3.0f - 2.0f * u);
}

// A shade above 1 brightens. The clamp holds channels that would pass 1, as 0.95 * 1.08 does.
glm::vec4 rgba(const glm::vec3& c, float shade = 1.0f) {
    return glm::vec4(glm::clamp(c * shade, glm::vec3(0.0f), glm::vec3(1.0f)), 1.0f);
}

// Triangles with their own normals and colours, for props.
struct Painter {
    // Unlike the track's builder, this one takes finished normals, so the five vertex arrays are
    // complete as soon as a vertex is added.
    eng::RenderMesh mesh;

    uint32_t vertex(const glm::vec3& p, const glm::vec3& n, const glm::vec4& c, SurfaceId s) {
        mesh.positions.push_back(p);
        mesh.normals.push_back(n);
        mesh.colors.push_back(c);
        // Texture coordinates come from the position. Height enters both, so an upright face still
        // varies from bottom to top.
        mesh.uvs.push_back({p.x * 0.25f + p.y * 0.1f, p.z * 0.25f + p.y * 0.1f});
        mesh.surfaces.push_back(s);
        return static_cast<uint32_t>(mesh.positions.size() - 1);
    }
    void index(uint32_t a, uint32_t b, uint32_t c) {
        mesh.indices.insert(mesh.indices.end(), {a, b, c});
    }

    // A flat triangle facing away from `inside`.
    void facet(glm::vec3 a, glm::vec3 b, glm::vec3 c, const glm::vec3& inside,
               const glm::vec4& color, SurfaceId s = SurfaceId::Wall) {
        // The normal is compared with the direction from `inside` to the triangle's centre. If
        // `inside` lies in the triangle's plane the product is 0 and the given order stands, so
        // pass a point clearly behind the face.
        glm::vec3 n = glm::cross(b - a, c - a);
        if (glm::dot(n, (a + b + c) / 3.0f - inside) < 0.0f) {
            std::swap(b, c);
            n = -n;
        }
        float len = glm::length(n);
        n = len > 1e-9f ? n / len : glm::vec3(0, 1, 0);
        // Three vertices of its own per facet keep the shading flat.
        index(vertex(a, n, color, s), vertex(b, n, color, s), vertex(c, n, color, s));
    }
    // The corners must go round the outline in order, as the split runs from a to c; crossed
    // corners would fold the face.
    void facet4(const glm::vec3& a, const glm::vec3& b, const glm::vec3& c, const glm::vec3& d,
                const glm::vec3& inside, const glm::vec4& color, SurfaceId s = SurfaceId::Wall) {
        facet(a, b, c, inside, color, s);
        facet(a, c, d, inside, color, s);
    }

    // A box of half-size `h` at `centre`, turned `yaw` radians about the vertical.
    void box(const glm::vec3& centre, const glm::vec3& h, float yaw, const glm::vec3& color,
             float topShade = 1.08f) {
        // Local x and z after the turn. A yaw of 0 leaves them on the world axes, and a quarter
        // turn sends local x to -z. Solids::box() uses the same formula, so a shape and its
        // collision box agree for the same yaw.
        const glm::vec3 ax(std::cos(yaw), 0.0f, -std::sin(yaw)),
            az(std::sin(yaw), 0.0f, std::cos(yaw));
        auto corner = [&](float sx, float sy, float sz) {
            return centre + ax * (sx * h.x) + glm::vec3(0, sy * h.y, 0) + az * (sz * h.z);
        };
        const glm::vec4 side = rgba(color), top = rgba(color, topShade), bottom = rgba(color, 0.6f);
        // Light is painted into the faces: the sides differ a little from one another, the top is
        // brighter and the underside darkest, which keeps the shape readable.
        for (float s : {-1.0f, 1.0f}) {
            facet4(corner(s, -1, -1), corner(s, 1, -1), corner(s, 1, 1), corner(s, -1, 1), centre,
                   rgba(color, s > 0 ? 0.95f : 0.88f));
            facet4(corner(-1, -1, s), corner(1, -1, s), corner(1, 1, s), corner(-1, 1, s), centre,
                   side);
        }
        facet4(corner(-1, 1, -1), corner(1, 1, -1), corner(1, 1, 1), corner(-1, 1, 1), centre, top);
        facet4(corner(-1, -1, -1), corner(1, -1, -1), corner(1, -1, 1), corner(-1, -1, 1), centre,
               bottom);
    }

    // A square post of half-width `h` from `base` up `height` metres: four sides and a
    // top, nothing underneath.
    void post(const glm::vec3& base, float h, float height, const glm::vec3& color) {
        // The middle of the post serves as the inside point. In at(), y runs from 0 at the foot to
        // 1 at the top, while x and z run from -1 to 1.
        const glm::vec3 c = base + glm::vec3(0, 0.5f * height, 0);
        auto at = [&](float x, float y, float z) {
            return base + glm::vec3(x * h, y * height, z * h);
        };
        facet4(at(-1, 0, -1), at(1, 0, -1), at(1, 1, -1), at(-1, 1, -1), c, rgba(color, 0.9f));
        facet4(at(-1, 0, 1), at(1, 0, 1), at(1, 1, 1), at(-1, 1, 1), c, rgba(color, 1.0f));
        facet4(at(-1, 0, -1), at(-1, 0, 1), at(-1, 1, 1), at(-1, 1, -1), c, rgba(color, 0.85f));
        facet4(at(1, 0, -1), at(1, 0, 1), at(1, 1, 1), at(1, 1, -1), c, rgba(color, 0.95f));
        facet4(at(-1, 1, -1), at(1, 1, -1), at(1, 1, 1), at(-1, 1, 1), c, rgba(color, 1.1f));
    }

    // A ring-sided frustum about a vertical axis through `base`: radius r0 at the
    // bottom to r1 at `height` (0 makes a cone), with a bottom disc and a top cap.
    void frustum(const glm::vec3& base, float r0, float r1, float height, int sides,
                 const glm::vec3& color, float shadeBottom, float shadeTop, float turn,
                 bool bottomDisc, bool topCap = true) {
        const glm::vec3 top = base + glm::vec3(0, height, 0);
        // How far the side leans, used as the upward part of its normals: radii 2 and 1 over a
        // height of 4 give 0.25. The height must not be 0.
        const float slope = (r0 - r1) / height;
        for (int i = 0; i < sides; ++i) {
            // Sides repeat their edge vertices, but a normal depends only on the angle, so
            // neighbours agree and the surface shades round.
            float a0 = turn + kTwoPi * static_cast<float>(i) / static_cast<float>(sides);
            float a1 = turn + kTwoPi * static_cast<float>(i + 1) / static_cast<float>(sides);
            glm::vec3 d0(std::sin(a0), 0, std::cos(a0)), d1(std::sin(a1), 0, std::cos(a1));
            glm::vec3 n0 = glm::normalize(d0 + glm::vec3(0, slope, 0));
            glm::vec3 n1 = glm::normalize(d1 + glm::vec3(0, slope, 0));
            const glm::vec4 cb = rgba(color, shadeBottom), ct = rgba(color, shadeTop);
            uint32_t b0 = vertex(base + d0 * r0, n0, cb, SurfaceId::Wall);
            uint32_t b1 = vertex(base + d1 * r0, n1, cb, SurfaceId::Wall);
            // With no top radius both upper corners would meet in one point, so a cone gets a
            // single tip and one triangle per side.
            if (r1 > 0.0f) {
                uint32_t t0 = vertex(top + d0 * r1, n0, ct, SurfaceId::Wall);
                uint32_t t1 = vertex(top + d1 * r1, n1, ct, SurfaceId::Wall);
                index(b0, b1, t1);
                index(b0, t1, t0);
                if (topCap) facet(top, top + d0 * r1, top + d1 * r1, top - glm::vec3(0, 1, 0), ct);
            } else {
                // The tip takes the mean of the side's two normals, since it has no single outward
                // direction of its own.
                uint32_t t = vertex(top, glm::normalize(n0 + n1), ct, SurfaceId::Wall);
                index(b0, b1, t);
            }
            if (bottomDisc)
                facet(base, base + d0 * r0, base + d1 * r0, base + glm::vec3(0, 1, 0),
                      rgba(color, shadeBottom * 0.7f));
        }
    }

    // A low-poly ellipsoid: two rings between the poles, darker underneath.
    void blob(const glm::vec3& c, const glm::vec3& r, const glm::vec3& color, float turn) {
        constexpr int kSides = 6;
        const float lat[2] = {0.75f, -0.45f};               // radians of the two rings
        const float shade[4] = {1.12f, 1.0f, 0.78f, 0.6f};  // top, upper ring, lower ring, bottom
        uint32_t ring[2][kSides];
        auto point = [&](float la, float lo) {
            glm::vec3 u(std::cos(la) * std::sin(lo), std::sin(la), std::cos(la) * std::cos(lo));
            // An ellipsoid's normal is the unit-sphere direction divided by the radii, so flat
            // blobs shade as flat. No radius may be 0.
            return std::pair<glm::vec3, glm::vec3>(c + u * r, glm::normalize(u / r));
        };
        for (int k = 0; k < 2; ++k)
            for (int i = 0; i < kSides; ++i) {
                // The lower ring is turned by half a step, 30 degrees with six sides, so the band
                // between the rings is made of staggered triangles.
                float lo = turn + kTwoPi * (static_cast<float>(i) + 0.5f * static_cast<float>(k)) /
                                      static_cast<float>(kSides);
                auto [p, n] = point(lat[k], lo);
                ring[k][i] = vertex(p, n, rgba(color, shade[k + 1]), SurfaceId::Wall);
            }
        uint32_t topV =
            vertex(c + glm::vec3(0, r.y, 0), {0, 1, 0}, rgba(color, shade[0]), SurfaceId::Wall);
        uint32_t botV =
            vertex(c - glm::vec3(0, r.y, 0), {0, -1, 0}, rgba(color, shade[3]), SurfaceId::Wall);
        for (int i = 0; i < kSides; ++i) {
            int j = (i + 1) % kSides;
            index(topV, ring[0][j], ring[0][i]);
            index(ring[0][i], ring[0][j], ring[1][i]);
            index(ring[0][j], ring[1][j], ring[1][i]);
            index(botV, ring[1][i], ring[1][j]);
        }
    }

    // The far-off stand-in of blob(): one ring round the middle, the same shades at the
    // poles and on the ring.
    void blobFar(const glm::vec3& c, const glm::vec3& r, const glm::vec3& color, float turn) {
        constexpr int kSides = 5;
        uint32_t ring[kSides];
        for (int i = 0; i < kSides; ++i) {
            const float lo = turn + kTwoPi * static_cast<float>(i) / static_cast<float>(kSides);
            const glm::vec3 u(std::sin(lo), 0.0f, std::cos(lo));
            ring[i] = vertex(c + u * r, glm::normalize(u / r), rgba(color, 0.9f), SurfaceId::Wall);
        }
        const uint32_t topV =
            vertex(c + glm::vec3(0, r.y, 0), {0, 1, 0}, rgba(color, 1.12f), SurfaceId::Wall);
        const uint32_t botV =
            vertex(c - glm::vec3(0, r.y, 0), {0, -1, 0}, rgba(color, 0.6f), SurfaceId::Wall);
        for (int i = 0; i < kSides; ++i) {
            const int j = (i + 1) % kSides;
            index(topV, ring[j], ring[i]);
            index(botV, ring[i], ring[j]);
        }
    }

    void append(const Painter& o) {
        const uint32_t base = static_cast<uint32_t>(mesh.positions.size());
        auto add = [](auto& to, const auto& from) {
            to.insert(to.end(), from.begin(), from.end());
        };
        add(mesh.positions, o.mesh.positions);
        add(mesh.normals, o.mesh.normals);
        add(mesh.colors, o.mesh.colors);
        add(mesh.uvs, o.mesh.uvs);
        add(mesh.surfaces, o.mesh.surfaces);
        for (uint32_t i : o.mesh.indices) mesh.indices.push_back(base + i);
    }
};

// Solid shapes for the physics: boxes as triangles.
struct Solids {
    // Holds positions and triangles only, so the eight corners of a box can be shared between its
    // faces.
    eng::TriangleMesh mesh;
    void box(const glm::vec3& centre, const glm::vec3& h, float yaw) {
        const glm::vec3 ax(std::cos(yaw), 0.0f, -std::sin(yaw)),
            az(std::sin(yaw), 0.0f, std::cos(yaw));
        const uint32_t base = static_cast<uint32_t>(mesh.vertices.size());
        // The bits of i choose the corner: 1 for x, 2 for y, 4 for z. Corner 5 is at +x, -y, +z.
        for (int i = 0; i < 8; ++i) {
            float sx = (i & 1) ? 1.0f : -1.0f, sy = (i & 2) ? 1.0f : -1.0f,
                  sz = (i & 4) ? 1.0f : -1.0f;
            mesh.vertices.push_back(centre + ax * (sx * h.x) + glm::vec3(0, sy * h.y, 0) +
                                    az * (sz * h.z));
        }
        // Two triangles per face, wound to face outwards. They rely on the bit order of the
        // corners above.
        static constexpr uint32_t kFaces[12][3] = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6},
                                                   {0, 1, 4}, {1, 5, 4}, {2, 6, 3}, {3, 6, 7},
                                                   {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
        for (const auto& f : kFaces)
            for (uint32_t k : f) mesh.indices.push_back(base + k);
    }
};

// ---------------------------------------------------------------------------------
// The land

// Where the road runs: the nearest sample and how far beyond its kerb a point lies.
struct RoadNear {
    // Points into the circuit's own samples, so it is valid no longer than the geometry is.
    const Sample* sample = nullptr;
    float lateral = 0.0f;  // signed, forward right positive
    float beyond = 0.0f;   // metres outside the kerb's outer edge (negative: on the road)
};

// The brook: a meandering line across the road at the ford, from the east edge of the
// world to a pond in the infield.
struct Brook {
    // Points in x and z. Neighbours must differ, because distance() divides by the squared length
    // of the piece between them.
    std::vector<glm::vec2> line;
    glm::vec2 pond{0.0f};
    float halfWidth = 6.0f;
    float pondRadius = 26.0f;
    float waterY = 0.0f;
    track::Ford ford;
    const Sample* fordSample = nullptr;

    // Horizontal distance from the brook's centre line (or the pond's edge, as
    // distance beyond its radius measured like a channel).
    float distance(const glm::vec2& p) const {
        // Shifted so that the pond's rim reads halfWidth, just as the channel's edge does. Thirty
        // metres from the pond's centre gives 30 - 26 + 6 = 10, which is 4 m outside the rim.
        float best = glm::length(p - pond) - pondRadius + halfWidth;
        for (std::size_t i = 0; i + 1 < line.size(); ++i) {
            glm::vec2 a = line[i], b = line[i + 1];
            glm::vec2 ab = b - a;
            // The clamp keeps the closest point on this piece, so past an end the distance is
            // measured to the end point.
            float t = std::clamp(glm::dot(p - a, ab) / glm::dot(ab, ab), 0.0f, 1.0f);
            best = std::min(best, glm::length(p - (a + ab * t)));
        }
        return best;
    }
};

// What the scenery file places (data/scenery/green.scenery).
struct Hill {
    glm::vec2 at{0.0f};
    float height = 0.0f, radius = 1.0f;
};

enum class Farm { Infield, Start };

struct Placements {
    struct House {
        Farm farm = Farm::Infield;
        glm::vec2 offset{0.0f};
        float yaw = 0.0f, length = 12.0f, width = 8.0f, wallHeight = 4.0f, roofHeight = 3.0f;
        std::optional<glm::vec3> wall, roof;
        std::optional<int> windows;
        bool barnDoor = false;
        bool lamp = false;
        float lampAhead = 0.0f, lampUp = 0.0f, lampRange = 0.0f;
    };
    struct Silo {
        Farm farm = Farm::Infield;
        glm::vec2 offset{0.0f};
        float radius = 3.0f, height = 12.0f;
    };
    struct Bales {
        Farm farm = Farm::Infield;
        glm::vec2 offset{0.0f};
        int count = 0;
    };
    // The farms' buildings and silos in the order they are put up.
    struct Farmstead {
        bool silo = false;
        std::size_t index = 0;
    };
    std::vector<Hill> hills;
    std::vector<House> buildings;
    std::vector<Silo> silos;
    std::vector<Farmstead> farmOrder;
    std::vector<Bales> bales;
    std::vector<glm::vec2> fences;  // from, to along the forward line
};

Placements readPlacements(const SceneryFile& f) {
    Placements out;
    constexpr float kFar = 5000.0f;
    auto farm = [&](const SceneryRow& r) {
        const std::string& w = r.values.at(0);
        if (w == "infield") return Farm::Infield;
        if (w == "start") return Farm::Start;
        f.fail(r, "unknown farm '" + w.substr(0, 40) + "' (infield or start)");
    };
    auto colour = [&](const SceneryRow& r, std::size_t i) {
        return glm::vec3(f.number(r, i, 0.0f, 1.0f), f.number(r, i + 1, 0.0f, 1.0f),
                         f.number(r, i + 2, 0.0f, 1.0f));
    };
    for (const SceneryRow& r : f.rows()) {
        if (r.kind == "hill") {
            f.arity(r, 4, 4);
            out.hills.push_back({{f.number(r, 0, -kFar, kFar), f.number(r, 1, -kFar, kFar)},
                                 f.number(r, 2, -50.0f, 50.0f),
                                 f.number(r, 3, 1.0f, 1000.0f)});
        } else if (r.kind == "building") {
            f.arity(r, 8, 24);
            Placements::House b;
            b.farm = farm(r);
            b.offset = {f.number(r, 1, -200.0f, 200.0f), f.number(r, 2, -200.0f, 200.0f)};
            b.yaw = f.number(r, 3, -7.0f, 7.0f);
            b.length = f.number(r, 4, 2.0f, 60.0f);
            b.width = f.number(r, 5, 2.0f, 60.0f);
            b.wallHeight = f.number(r, 6, 1.0f, 30.0f);
            b.roofHeight = f.number(r, 7, 0.5f, 20.0f);
            for (std::size_t i = 8; i < r.values.size();) {
                const std::string& opt = r.values[i];
                auto need = [&](std::size_t n) {
                    if (i + n >= r.values.size())
                        f.fail(r, "'" + opt + "' needs " + std::to_string(n) + " values");
                };
                if (opt == "wall" || opt == "roof") {
                    need(3);
                    (opt == "wall" ? b.wall : b.roof) = colour(r, i + 1);
                    i += 4;
                } else if (opt == "windows") {
                    need(1);
                    const float n = f.number(r, i + 1, 0.0f, 12.0f);
                    if (n != std::floor(n)) f.fail(r, "windows must be a whole number");
                    b.windows = static_cast<int>(n);
                    i += 2;
                } else if (opt == "barn-door") {
                    b.barnDoor = true;
                    i += 1;
                } else if (opt == "lamp") {
                    need(3);
                    b.lamp = true;
                    b.lampAhead = f.number(r, i + 1, -60.0f, 60.0f);
                    b.lampUp = f.number(r, i + 2, 0.0f, 40.0f);
                    b.lampRange = f.number(r, i + 3, 1.0f, 100.0f);
                    i += 4;
                } else {
                    f.fail(r, "unknown option '" + opt.substr(0, 40) +
                                  "' (wall, roof, windows, barn-door or lamp)");
                }
            }
            out.farmOrder.push_back({false, out.buildings.size()});
            out.buildings.push_back(b);
        } else if (r.kind == "silo") {
            f.arity(r, 5, 5);
            out.farmOrder.push_back({true, out.silos.size()});
            out.silos.push_back({farm(r),
                                 {f.number(r, 1, -200.0f, 200.0f), f.number(r, 2, -200.0f, 200.0f)},
                                 f.number(r, 3, 0.5f, 20.0f),
                                 f.number(r, 4, 1.0f, 60.0f)});
        } else if (r.kind == "bales") {
            f.arity(r, 4, 4);
            const float n = f.number(r, 3, 1.0f, 100.0f);
            if (n != std::floor(n)) f.fail(r, "COUNT must be a whole number");
            out.bales.push_back({farm(r),
                                 {f.number(r, 1, -200.0f, 200.0f), f.number(r, 2, -200.0f, 200.0f)},
                                 static_cast<int>(n)});
        } else if (r.kind == "fence") {
            f.arity(r, 2, 2);
            const glm::vec2 run(f.number(r, 0, 0.0f, 100000.0f), f.number(r, 1, 0.0f, 100000.0f));
            if (run.y < run.x) f.fail(r, "TO is before FROM");
            out.fences.push_back(run);
        } else {
            f.fail(r, "unknown placement (hill, building, silo, bales or fence)");
        }
    }
    return out;
}

// The placements, read once; a faulty file is reported by every call.
const Placements& placements() {
    return shippedPlacements<Placements>("green", readPlacements);
}

class Land {
  public:
    Land(const TrackGeometry& g, const Brook& brook, const std::vector<Hill>& hills)
        : geo_(g), brook_(brook), rises_(hills) {
        inner_ = track::lineBounds(g.line);
        // Inside the world's edge wall, which stands kGroundMargin - 5 m beyond these.
        const float margin = track::kGroundMargin - 5.0f;
        edge_ = inner_ + glm::vec4(-margin, -margin, margin, margin);
        x0_ = edge_.x - 2.0f;
        z0_ = edge_.y - 2.0f;
        nx_ = static_cast<int>(std::ceil((edge_.z + 2.0f - x0_) / kCell));
        nz_ = static_cast<int>(std::ceil((edge_.w + 2.0f - z0_) / kCell));
        heights_.resize(static_cast<std::size_t>((nx_ + 1) * (nz_ + 1)));
        for (int j = 0; j <= nz_; ++j)
            for (int i = 0; i <= nx_; ++i)
                heights_[idx(i, j)] = shape(
                    {x0_ + static_cast<float>(i) * kCell, z0_ + static_cast<float>(j) * kCell});
    }

    static constexpr float kCell = 8.0f;

    // The road nearest a point, horizontally.
    RoadNear road(const glm::vec2& p) const {
        // A built circuit's line is never empty: the nearest starts as its first sample.
        RoadNear r;
        r.sample = &geo_.line.samples.front();
        float best = INFINITY;
        for (const Sample& f : geo_.line.samples) {
            float dx = p.x - f.pos.x, dz = p.y - f.pos.z;
            float d2 = dx * dx + dz * dz;
            if (d2 < best) {
                best = d2;
                r.sample = &f;
            }
        }
        // A circuit's line always has samples (its definition parsed with four points or more).
        // NOLINTNEXTLINE(clang-analyzer-core.NullDereference)
        glm::vec2 off(p.x - r.sample->pos.x, p.y - r.sample->pos.z);
        r.lateral = off.x * r.sample->right.x + off.y * r.sample->right.z;
        r.beyond = std::sqrt(best) - (r.sample->halfWidth + track::kKerbWidth);
        return r;
    }

    // Height of the drawn land at a point (the triangles' own interpolation).
    float height(float x, float z) const {
        // Points outside the grid take the height at its border. Stopping just short of the last
        // line keeps i + 1 and j + 1 within the array.
        float fx = std::clamp((x - x0_) / kCell, 0.0f, static_cast<float>(nx_) - 1e-3f);
        float fz = std::clamp((z - z0_) / kCell, 0.0f, static_cast<float>(nz_) - 1e-3f);
        int i = static_cast<int>(fx), j = static_cast<int>(fz);
        float u = fx - static_cast<float>(i), v = fz - static_cast<float>(j);
        float a = heights_[idx(i, j)], b = heights_[idx(i + 1, j)];
        float c = heights_[idx(i, j + 1)], d = heights_[idx(i + 1, j + 1)];
        // Each cell is split along its (i+1, j) - (i, j+1) diagonal.
        if (u + v <= 1.0f) return a + u * (b - a) + v * (c - a);
        // The far half of the cell, measured back from corner d. On the diagonal, where u + v is
        // 1, both formulas reduce to u * b + (1 - u) * c, so there is no step between the halves.
        return d + (1.0f - u) * (c - d) + (1.0f - v) * (b - d);
    }

    // The ground a prop stands on: the land or the track's own skirt, whichever is
    // higher there.
    float ground(float x, float z) const {
        RoadNear r = road({x, z});
        // The land alone would be too low beside the road, since it is kept under the track's
        // meshes there.
        float skirt = track::skirtHeight(*r.sample, r.lateral, geo_.def.groundY);
        return std::max(height(x, z), skirt);
    }

    // Distance inside the world's edge wall.
    float insideEdge(const glm::vec2& p) const {
        // The smallest of the four side distances; it turns negative outside the wall.
        return std::min({p.x - edge_.x, edge_.z - p.x, p.y - edge_.y, edge_.w - p.y});
    }
    // Distance beyond the box round the road and its skirt (0 inside it).
    float beyondInner(const glm::vec2& p) const {
        // Each axis adds its overshoot alone, so beside the box this is a straight distance and
        // off a corner a diagonal one.
        float dx = std::max({inner_.x - p.x, 0.0f, p.x - inner_.z});
        float dz = std::max({inner_.y - p.y, 0.0f, p.y - inner_.w});
        return std::sqrt(dx * dx + dz * dz);
    }
    glm::vec4 edge() const { return edge_; }

    // The land's meshes, one per area: what is drawn, and what the quads ride on. The
    // drawn land leaves out the triangles the road hides (hiddenUnderRoad); the solid
    // land keeps every one.
    struct AreaMesh {
        eng::RenderMesh drawn;
        eng::TriangleMesh solid;
    };
    std::vector<AreaMesh> meshes() const;

    // Whether the road with its kerbs covers a land triangle from above, all of it and
    // closely: every point of it lies inside the kerbs' outer edges by a margin and a
    // little under the road. Such a triangle is hidden from any eye above the road
    // (the road, the kerbs and the skirt beyond them are one sheet over it), so it is
    // only shaded to be drawn over. Judged at a grid of points over the triangle
    // against the nearest sample of the line, which is never nearer than the line.
    bool hiddenUnderRoad(const glm::vec3& a, const glm::vec3& b, const glm::vec3& c) const {
        constexpr int kSteps = 4;
        constexpr float kMargin = 0.75f;  // inside the kerbs' outer edge
        constexpr float kDepth = 4.0f;    // at most this far under the road
        for (int u = 0; u <= kSteps; ++u)
            for (int v = 0; u + v <= kSteps; ++v) {
                const glm::vec3 p = a + (b - a) * (static_cast<float>(u) / kSteps) +
                                    (c - a) * (static_cast<float>(v) / kSteps);
                const RoadNear r = road({p.x, p.z});
                if (r.beyond > -kMargin) return false;
                const float top = SampledLine::surfaceHeight(*r.sample, r.lateral);
                if (p.y > top || top - p.y > kDepth) return false;
            }
        return true;
    }
    // Which area a point lies in.
    int area(float x, float z) const {
        int ax =
            std::clamp(static_cast<int>((x - x0_) / (static_cast<float>(nx_) * kCell) * kAreas), 0,
                       kAreas - 1);
        int az =
            std::clamp(static_cast<int>((z - z0_) / (static_cast<float>(nz_) * kCell) * kAreas), 0,
                       kAreas - 1);
        return az * kAreas + ax;
    }

  private:
    std::size_t idx(int i, int j) const { return static_cast<std::size_t>(j * (nx_ + 1) + i); }

    // The hills and fields away from the road.
    float hills(const glm::vec2& p) const {
        float h = 1.5f;
        // The rises the road climbs (the scenery file's hills).
        for (const Hill& rise : rises_) {
            glm::vec2 d = (p - rise.at) / rise.radius;
            h += rise.height * std::exp(-glm::dot(d, d));
        }
        // Rolling fields.
        h += 1.4f * std::sin(p.x / 53.0f + 1.3f) * std::sin(p.y / 61.0f + 0.4f) + 1.2f;
        h += 0.6f * std::sin(p.x / 23.0f + p.y / 31.0f);
        // Hills rising towards the world's edge, falling again at the wall so it stands.
        float out = beyondInner(p);
        float ring = 0.65f + 0.35f * std::sin(p.x / 71.0f) * std::cos(p.y / 57.0f + 0.8f);
        h += 22.0f * smooth01(out / 110.0f) * ring * smooth01((insideEdge(p) - 4.0f) / 45.0f);
        return h;
    }

    // The steps run from weakest to strongest: hills, then the brook, then a floor, then the cap
    // under the road. The cap comes last so that no bank, hill or floor can bury the road.
    float shape(const glm::vec2& p) const {
        const float groundY = geo_.def.groundY;
        RoadNear r = road(p);
        const Sample& f = *r.sample;
        float side = r.lateral < 0.0f ? -1.0f : 1.0f;
        // The kerb's outer top on the side where the point lies, the same height the track's skirt
        // starts from.
        float edgeTop = SampledLine::surfaceHeight(f, side * (f.halfWidth + track::kKerbWidth)) +
                        track::kKerbRaise;
        // Near the road the land meets its kerb; away from it the hills take over.
        float t = smooth01((r.beyond - 8.0f) / 45.0f);
        // Up to 8 m past the kerb the land stays 15 cm under the kerb's top, and from 53 m on it
        // is all hills.
        float h = glm::mix(edgeTop - 0.15f, hills(p), t);
        // The brook's channel, its banks above the water, the pond.
        float db = brook_.distance(p);
        if (db < brook_.halfWidth + 12.0f) {
            // The bed lies 0.7 m under the water in the middle and 0.2 m under at the channel's
            // edge. Inside the pond the distance may be negative; the clamp then holds the full
            // depth.
            float bed = brook_.waterY - 0.7f + 0.5f * smooth01(db / brook_.halfWidth);
            float bank = brook_.waterY + 0.35f;
            // Over 12 m the ground passes from the bank back to its own height. Taking the larger
            // of land and bank first lifts low ground above the water so that the brook is held
            // in.
            float w = smooth01((db - brook_.halfWidth) / 12.0f);
            h = db < brook_.halfWidth ? bed : glm::mix(std::max(h, bank), h, w);
            // Keeps a strip 1.5 m past the channel's edge under water too, so the shoreline isn't
            // drawn right at the bed's edge.
            if (db < brook_.halfWidth + 1.5f) h = std::min(h, brook_.waterY - 0.15f);
        }
        // Stays above the track's own ground plane, which lies 5 cm under groundY and would
        // otherwise show through.
        h = std::max(h, groundY + 0.1f);
        // Never above the road: under it, and within a cell and a half of its kerb,
        // the land stays below the surface, and it climbs no steeper than 3 in 5 beyond.
        // Every stretch of road nearby counts, not only the nearest.
        const float clearance = 1.5f * kCell;
        for (const Sample& g : geo_.line.samples) {
            float dx = p.x - g.pos.x, dz = p.y - g.pos.z;
            float d = std::sqrt(dx * dx + dz * dz);
            float beyond = d - (g.halfWidth + track::kKerbWidth);
            // Far samples are skipped to save work. At this distance, 52 m, the cap would already
            // stand 24 m above its base.
            if (beyond > clearance + 40.0f) continue;
            // Sideways position on this sample's cross-section, held to the strip between the
            // kerbs' outer edges so that the banking isn't extended beyond them.
            float lat =
                std::clamp(dx * g.right.x + dz * g.right.z, -g.halfWidth - track::kKerbWidth,
                           g.halfWidth + track::kKerbWidth);
            // On a banked road one side is lower. Taking the smaller of the point's side and its
            // mirror keeps the land under the road whichever way it leans.
            float under =
                std::min(SampledLine::surfaceHeight(g, lat), SampledLine::surfaceHeight(g, -lat)) -
                0.25f;
            // At 20 m past the kerb the land may rise 0.6 * (20 - 12) = 4.8 m above the base.
            h = std::min(h, under + 0.6f * std::max(0.0f, beyond - clearance));
        }
        return h;
    }

    const TrackGeometry& geo_;
    const Brook& brook_;
    const std::vector<Hill>& rises_;
    glm::vec4 inner_{0.0f}, edge_{0.0f};  // min x, min z, max x, max z
    float x0_ = 0.0f, z0_ = 0.0f;
    int nx_ = 0, nz_ = 0;
    std::vector<float> heights_;
};

// The fields' patchwork: each field one crop, by a rotated grid of about 70 m.
glm::vec3 fieldColour(const glm::vec2& p, SurfaceId* surface) {
    // Turns the field grid by about 20 degrees so its borders don't line up with the world axes.
    const float c = std::cos(0.35f), s = std::sin(0.35f);
    glm::vec2 q(c * p.x - s * p.y, s * p.x + c * p.y);
    // floor is needed here: a plain cast rounds towards 0 and would merge the fields on both sides
    // of the origin into one of double size.
    int fx = static_cast<int>(std::floor(q.x / 74.0f)),
        fz = static_cast<int>(std::floor(q.y / 63.0f));
    // One value per field decides its crop. The thresholds give shares of about 40, 22, 16, 12 and
    // 10 percent in the order below.
    float pick = hash01(fx, fz);
    *surface = SurfaceId::Grass;
    if (pick < 0.40f) return {0.28f, 0.47f, 0.19f};  // pasture
    if (pick < 0.62f) return {0.38f, 0.54f, 0.23f};  // young grass
    // The placing of hay bales finds wheat by a red value of at least 0.6, and this is the one
    // crop that reaches it. Changing these colours can move or remove the bales.
    if (pick < 0.78f) return {0.64f, 0.57f, 0.27f};  // wheat
    if (pick < 0.90f) {
        *surface = SurfaceId::Dirt;
        return {0.40f, 0.29f, 0.18f};  // ploughed
    }
    return {0.22f, 0.38f, 0.15f};  // rough grazing
}

std::vector<Land::AreaMesh> Land::meshes() const {
    std::vector<AreaMesh> out(kAreas * kAreas);
    const glm::vec3 verge(0.36f, 0.40f, 0.20f), mud(0.30f, 0.25f, 0.16f), wood(0.20f, 0.34f, 0.14f);
    // Vertex colours and normals once for the whole grid.
    const std::size_t n = heights_.size();
    std::vector<glm::vec4> colour(n);
    std::vector<SurfaceId> surface(n);
    std::vector<glm::vec3> normal(n);
    std::vector<uint8_t> onRoad(n);  // inside the kerbs: the triangles round it may be hidden
    for (int j = 0; j <= nz_; ++j)
        for (int i = 0; i <= nx_; ++i) {
            glm::vec2 p(x0_ + static_cast<float>(i) * kCell, z0_ + static_cast<float>(j) * kCell);
            SurfaceId s = SurfaceId::Grass;
            glm::vec3 col = fieldColour(p, &s);
            RoadNear r = road(p);
            onRoad[idx(i, j)] = r.beyond < 0.0f ? 1 : 0;
            float nearRoad = 1.0f - smooth01((r.beyond - 4.0f) / 20.0f);
            // Beside a grass stretch of road the verge is rough, darker grass, so the
            // road still reads as the way to go.
            const glm::vec3 side =
                r.sample->surface == track::Surface::Grass ? glm::vec3(0.20f, 0.33f, 0.13f) : verge;
            col = glm::mix(col, side, nearRoad);
            if (nearRoad > 0.5f) s = SurfaceId::Verge;
            float db = brook_.distance(p);
            if (db < brook_.halfWidth + 6.0f) {
                col = glm::mix(col, mud, 1.0f - smooth01((db - brook_.halfWidth) / 6.0f));
                s = SurfaceId::Mud;
            }
            // Darker under the woods by the world's edge, a touch of colour noise.
            col = glm::mix(col, wood, smooth01((beyondInner(p) - 50.0f) / 90.0f));
            float jitter = 0.92f + 0.16f * hash01(i * 7 + 3, j * 13 + 1);
            const std::size_t k = idx(i, j);
            colour[k] = rgba(col, jitter);
            surface[k] = s;
            auto hAt = [&](int a, int b) {
                return heights_[idx(std::clamp(a, 0, nx_), std::clamp(b, 0, nz_))];
            };
            glm::vec3 nrm(hAt(i - 1, j) - hAt(i + 1, j), 2.0f * kCell,
                          hAt(i, j - 1) - hAt(i, j + 1));
            normal[k] = glm::normalize(nrm);
        }
    // Each area's cells, with their own copy of the corner vertices.
    for (int a = 0; a < kAreas * kAreas; ++a) {
        const int ax = a % kAreas, az = a / kAreas;
        const int i0 = nx_ * ax / kAreas, i1 = nx_ * (ax + 1) / kAreas;
        const int j0 = nz_ * az / kAreas, j1 = nz_ * (az + 1) / kAreas;
        eng::RenderMesh& m = out[static_cast<std::size_t>(a)].drawn;
        std::vector<uint32_t>& solid = out[static_cast<std::size_t>(a)].solid.indices;
        const int w = i1 - i0 + 1;
        for (int j = j0; j <= j1; ++j)
            for (int i = i0; i <= i1; ++i) {
                const std::size_t k = idx(i, j);
                glm::vec3 p(x0_ + static_cast<float>(i) * kCell, heights_[k],
                            z0_ + static_cast<float>(j) * kCell);
                m.positions.push_back(p);
                m.normals.push_back(normal[k]);
                m.colors.push_back(colour[k]);
                m.uvs.push_back({p.x / 4.0f, p.z / 4.0f});
                m.surfaces.push_back(surface[k]);
            }
        auto at = [&](int i, int j) { return static_cast<uint32_t>((j - j0) * w + (i - i0)); };
        auto add = [&](std::array<std::pair<int, int>, 3> corners) {
            std::array<uint32_t, 3> t{};
            bool allOnRoad = true;
            for (std::size_t k = 0; k < 3; ++k) {
                t[k] = at(corners[k].first, corners[k].second);
                allOnRoad = allOnRoad && onRoad[idx(corners[k].first, corners[k].second)] != 0;
            }
            solid.insert(solid.end(), t.begin(), t.end());
            if (allOnRoad &&
                hiddenUnderRoad(m.positions[t[0]], m.positions[t[1]], m.positions[t[2]]))
                return;
            m.indices.insert(m.indices.end(), t.begin(), t.end());
        };
        for (int j = j0; j < j1; ++j)
            for (int i = i0; i < i1; ++i) {
                // Up-facing: (i,j) (i,j+1) (i+1,j) and (i+1,j) (i,j+1) (i+1,j+1).
                add({{{i, j}, {i, j + 1}, {i + 1, j}}});
                add({{{i + 1, j}, {i, j + 1}, {i + 1, j + 1}}});
            }
        out[static_cast<std::size_t>(a)].solid.vertices = m.positions;
    }
    return out;
}

// ---------------------------------------------------------------------------------
// Props

enum class Tree { Pine, Oak, Birch, Poplar };

// The same tree with a fraction of the triangles, for where it stands far off: one
// crown shape in place of two or three, a three-sided trunk.
void paintFarTree(Painter& p, Tree kind, const glm::vec3& base, float size, float turn,
                  float tone) {
    const glm::vec3 bark(0.33f, 0.23f, 0.14f);
    auto trunk = [&](float r, float h, const glm::vec3& color) {
        p.frustum(base - glm::vec3(0, 0.3f, 0), r, r * 0.7f, h + 0.3f, 3, color, 0.7f, 1.0f, turn,
                  false, false);
    };
    switch (kind) {
        case Tree::Pine: {
            trunk(0.22f * size / 10.0f + 0.08f, 0.3f * size, bark);
            const glm::vec3 green = glm::vec3(0.10f, 0.27f, 0.13f) * tone;
            const float r = 0.3f * size;
            p.frustum(base + glm::vec3(0, 0.22f * size, 0), r, 0.0f, 0.5f * size, 5, green, 0.62f,
                      1.15f, turn, true);
            p.frustum(base + glm::vec3(0, 0.55f * size, 0), r * 0.6f, 0.0f, 0.45f * size, 5, green,
                      0.62f, 1.15f, turn + 1.5f, false);
            break;
        }
        case Tree::Oak: {
            const float trunkR = 0.3f * size / 10.0f + 0.12f;
            trunk(trunkR * 1.3f, 0.45f * size, bark);
            const glm::vec3 green = glm::vec3(0.20f, 0.40f, 0.14f) * tone;
            const float r = 0.36f * size;
            glm::vec3 side(std::sin(turn), 0.0f, std::cos(turn));
            p.blobFar(base + glm::vec3(0, 0.63f * size, 0) + side * (0.15f * r),
                      {1.1f * r, 0.64f * r, 1.1f * r}, green * 1.02f, turn);
            break;
        }
        case Tree::Birch: {
            trunk(0.14f * size / 10.0f + 0.06f, 0.55f * size, {0.82f, 0.80f, 0.74f});
            const glm::vec3 green = glm::vec3(0.40f, 0.56f, 0.20f) * tone;
            const float r = 0.2f * size;
            p.blobFar(base + glm::vec3(0, 0.7f * size, 0), {r, 1.4f * r, r}, green * 1.03f, turn);
            break;
        }
        case Tree::Poplar: {
            trunk(0.16f * size / 10.0f + 0.08f, 0.2f * size, bark);
            const glm::vec3 green = glm::vec3(0.24f, 0.43f, 0.16f) * tone;
            p.blobFar(base + glm::vec3(0, 0.58f * size, 0),
                      {0.12f * size, 0.42f * size, 0.12f * size}, green, turn);
            break;
        }
    }
}

// A tree, and its far-off stand-in into `far`.
void paintTree(Painter& p, Painter& far, Solids& solid, Tree kind, const glm::vec3& base,
               float size, Random& rnd) {
    const float turn = rnd.range(0.0f, kTwoPi);
    const float tone = rnd.range(0.85f, 1.12f);
    paintFarTree(far, kind, base, size, turn, tone);
    const glm::vec3 bark(0.33f, 0.23f, 0.14f);
    float trunkR = 0.0f, trunkH = 0.0f;
    switch (kind) {
        case Tree::Pine: {
            trunkR = 0.22f * size / 10.0f + 0.08f;
            trunkH = 0.3f * size;
            p.frustum(base - glm::vec3(0, 0.3f, 0), trunkR, trunkR * 0.7f, trunkH + 0.3f, 5, bark,
                      0.7f, 1.0f, turn, false, false);
            const glm::vec3 green = glm::vec3(0.10f, 0.27f, 0.13f) * tone;
            const float r = 0.3f * size;
            const float layers[3][3] = {
                {0.22f, 1.0f, 0.42f}, {0.45f, 0.74f, 0.36f}, {0.66f, 0.46f, 0.34f}};
            for (const auto& l : layers)
                p.frustum(base + glm::vec3(0, l[0] * size, 0), r * l[1], 0.0f, l[2] * size, 6,
                          green, 0.62f, 1.15f, turn + l[0] * 3.0f, &l == &layers[0]);
            break;
        }
        case Tree::Oak: {
            trunkR = 0.3f * size / 10.0f + 0.12f;
            trunkH = 0.45f * size;
            p.frustum(base - glm::vec3(0, 0.3f, 0), trunkR * 1.3f, trunkR * 0.8f, trunkH + 0.3f, 6,
                      bark, 0.7f, 1.0f, turn, false, false);
            const glm::vec3 green = glm::vec3(0.20f, 0.40f, 0.14f) * tone;
            const float r = 0.36f * size;
            p.blob(base + glm::vec3(0, 0.66f * size, 0), {r, 0.62f * r, r}, green, turn);
            glm::vec3 side(std::sin(turn), 0.0f, std::cos(turn));
            p.blob(base + glm::vec3(0, 0.56f * size, 0) + side * (0.45f * r),
                   {0.7f * r, 0.5f * r, 0.7f * r}, green * 1.06f, turn + 1.0f);
            break;
        }
        case Tree::Birch: {
            trunkR = 0.14f * size / 10.0f + 0.06f;
            trunkH = 0.55f * size;
            p.frustum(base - glm::vec3(0, 0.3f, 0), trunkR, trunkR * 0.6f, trunkH + 0.3f, 5,
                      {0.82f, 0.80f, 0.74f}, 0.8f, 1.0f, turn, false, false);
            const glm::vec3 green = glm::vec3(0.40f, 0.56f, 0.20f) * tone;
            const float r = 0.2f * size;
            p.blob(base + glm::vec3(0, 0.62f * size, 0), {r, 1.1f * r, r}, green, turn);
            p.blob(base + glm::vec3(0, 0.85f * size, 0), {0.7f * r, 0.8f * r, 0.7f * r},
                   green * 1.08f, turn + 0.5f);
            break;
        }
        case Tree::Poplar: {
            trunkR = 0.16f * size / 10.0f + 0.08f;
            trunkH = 0.2f * size;
            p.frustum(base - glm::vec3(0, 0.3f, 0), trunkR, trunkR * 0.7f, trunkH + 0.3f, 5, bark,
                      0.7f, 1.0f, turn, false, false);
            const glm::vec3 green = glm::vec3(0.24f, 0.43f, 0.16f) * tone;
            p.blob(base + glm::vec3(0, 0.58f * size, 0), {0.12f * size, 0.42f * size, 0.12f * size},
                   green, turn);
            break;
        }
    }
    solid.box(base + glm::vec3(0, 0.5f * trunkH, 0), {trunkR, 0.5f * trunkH + 0.3f, trunkR}, turn);
}

// How far a tree's canopy reaches out from its trunk.
float canopyReach(Tree kind, float size) {
    switch (kind) {
        case Tree::Pine:
            return 0.3f * size;
        case Tree::Oak:
            // The oak's side crown reaches 0.45 + 0.7 = 1.15 radii from the trunk; 1.45 leaves
            // some room beyond it.
            return 0.36f * size * 1.45f;
        case Tree::Birch:
            return 0.2f * size;
        case Tree::Poplar:
            return 0.12f * size;
    }
    return 0.4f * size;
}

// A lumpy boulder: eight faces round a skewed ring.
void paintRock(Painter& p, Solids& solid, const glm::vec3& base, const glm::vec3& size, float yaw,
               Random& rnd) {
    const glm::vec3 h = size * 0.5f;
    const float c = std::cos(yaw), s = std::sin(yaw);
    // Turns a local point about the vertical and moves it to the base, with the same sense of yaw
    // as the solid box below.
    auto turn = [&](glm::vec3 v) {
        return base + glm::vec3(c * v.x + s * v.z, v.y, -s * v.x + c * v.z);
    };
    const glm::vec3 grey = glm::vec3(0.47f, 0.46f, 0.43f) * rnd.range(0.8f, 1.1f);
    glm::vec3 top = turn({rnd.range(-0.2f, 0.2f) * h.x, size.y, rnd.range(-0.2f, 0.2f) * h.z});
    // Lies 0.3 m under the base, so that the rock goes on into the ground where the land slopes.
    glm::vec3 bottom = turn({0, -0.3f, 0});
    std::array<glm::vec3, 5> ring;
    for (int i = 0; i < 5; ++i) {
        // Ring points are 1.26 radians apart and move by at most 0.2 each, so they can't change
        // places and the outline stays in order.
        float a = kTwoPi * static_cast<float>(i) / 5.0f + rnd.range(-0.2f, 0.2f);
        ring[static_cast<std::size_t>(i)] =
            turn({std::sin(a) * h.x * rnd.range(0.8f, 1.1f), size.y * rnd.range(0.35f, 0.6f),
                  std::cos(a) * h.z * rnd.range(0.8f, 1.1f)});
    }
    glm::vec3 centre = turn({0, 0.45f * size.y, 0});
    // Five facets go up to the top and five down to the bottom. Neighbouring ones alternate in
    // brightness, which brings out the edges.
    for (std::size_t i = 0; i < 5; ++i) {
        const glm::vec3& a = ring[i];
        const glm::vec3& b = ring[(i + 1) % 5];
        float shade = 0.9f + 0.2f * static_cast<float>(i % 2);
        p.facet(a, b, top, centre, rgba(grey, shade * 1.05f));
        p.facet(b, a, bottom, centre, rgba(grey, shade * 0.7f));
    }
    // Smaller than the drawn rock, as its corners would stick out of a rounded shape. It runs from
    // the base to 80 percent of the height.
    solid.box(base + glm::vec3(0, 0.4f * size.y, 0), h * glm::vec3(0.8f, 0.8f, 0.8f), yaw);
}

// A round bale lying on its side.
void paintBale(Painter& p, Solids& solid, const glm::vec3& base, float yaw) {
    constexpr int kSides = 10;
    const float r = 0.75f, half = 0.65f;
    const glm::vec3 axis(std::cos(yaw), 0.0f, -std::sin(yaw));
    // Sunk 5 cm, so the bale rests in the grass and not on a line.
    const glm::vec3 centre = base + glm::vec3(0, r - 0.05f, 0);
    const glm::vec3 straw(0.78f, 0.66f, 0.34f);
    for (int i = 0; i < kSides; ++i) {
        float a0 = kTwoPi * static_cast<float>(i) / kSides,
              a1 = kTwoPi * static_cast<float>(i + 1) / kSides;
        auto rim = [&](float a) {
            // The horizontal direction at right angles to the axis; together with the vertical it
            // spans the circle of the rim.
            glm::vec3 side = glm::normalize(glm::cross(axis, glm::vec3(0, 1, 0)));
            return side * std::cos(a) * r + glm::vec3(0, std::sin(a) * r, 0);
        };
        glm::vec3 e0 = rim(a0), e1 = rim(a1);
        // Brighter towards the top by the sine of the strip's middle angle; the max keeps the
        // lower half at an even 0.75.
        float shade = 0.75f + 0.35f * std::max(0.0f, std::sin(0.5f * (a0 + a1)));
        p.facet4(centre - axis * half + e0, centre + axis * half + e0, centre + axis * half + e1,
                 centre - axis * half + e1, centre, rgba(straw, shade));
        for (float sgn : {-1.0f, 1.0f})
            p.facet(centre + axis * (sgn * half), centre + axis * (sgn * half) + e0,
                    centre + axis * (sgn * half) + e1, centre, rgba(straw * 0.85f, 1.0f));
    }
    // Local x of the box is the bale's axis for the same yaw, so the half length goes first.
    solid.box(centre, {half, r, r}, yaw);
}

// A building: walls, a gable roof along its length, a door and windows on the long
// sides (dark panes by day; the lit ones to `glow`, shown at night).
struct Building {
    glm::vec3 base;  // middle of the floor
    float yaw = 0.0f;
    // Length runs along local x, with the ridge, and width along local z. At a yaw of 0 the door
    // faces +x.
    float length = 12.0f, width = 8.0f, wallHeight = 4.0f, roofHeight = 3.0f;
    glm::vec3 wall{0.8f, 0.78f, 0.72f}, roof{0.35f, 0.14f, 0.1f}, trim{0.9f, 0.9f, 0.86f};
    int windows = 3;
    bool barnDoor = false;
};

void paintBuilding(Painter& p, Painter& glow, Solids& solid, const Building& b) {
    const glm::vec3 ax(std::cos(b.yaw), 0.0f, -std::sin(b.yaw)),
        az(std::sin(b.yaw), 0.0f, std::cos(b.yaw));
    const float hl = 0.5f * b.length, hw = 0.5f * b.width;
    auto at = [&](float x, float y, float z) {
        return b.base + ax * x + glm::vec3(0, y, 0) + az * z;
    };
    // A point in the middle of the walls, by which the facets below choose their outer side.
    const glm::vec3 inside = at(0, 0.5f * b.wallHeight, 0);
    // The box reaches 1 m below the floor as a foundation: 4 m walls give a centre at 1.5 and a
    // half height of 2.5, from -1 to 4.
    p.box(at(0, 0.5f * b.wallHeight - 0.5f, 0), {hl, 0.5f * b.wallHeight + 0.5f, hw}, b.yaw, b.wall,
          1.0f);
    // Gable ends and the roof, with a little overhang.
    const float top = b.wallHeight + b.roofHeight, o = 0.5f;
    // The walls stop at the eaves, so one triangle at each end closes the space up to the ridge.
    for (float s : {-1.0f, 1.0f})
        p.facet(at(s * hl, b.wallHeight, -hw), at(s * hl, b.wallHeight, hw), at(s * hl, top, 0),
                inside, rgba(b.wall, 0.92f));
    // Two slopes from the ridge down to eaves half a metre outside the walls and 0.3 m below their
    // top, which covers the joint.
    for (float s : {-1.0f, 1.0f})
        p.facet4(at(-hl - o, b.wallHeight - 0.3f, s * (hw + o)),
                 at(hl + o, b.wallHeight - 0.3f, s * (hw + o)), at(hl + o, top, 0),
                 at(-hl - o, top, 0), inside, rgba(b.roof, s > 0 ? 1.0f : 0.85f));
    // Door on a gable end, windows along the long sides.
    const float doorW = b.barnDoor ? 0.32f * b.width : 1.1f,
                doorH = b.barnDoor ? 0.8f * b.wallHeight : 2.1f;
    // doorW is half the door's width, so an 11 m wide barn gets a 7 m door. The panel stands 5 cm
    // off the wall, since two faces in one plane would flicker; the cross stands 3 cm farther out
    // for the same reason.
    p.facet4(at(hl + 0.05f, 0.0f, -doorW), at(hl + 0.05f, 0.0f, doorW),
             at(hl + 0.05f, doorH, doorW), at(hl + 0.05f, doorH, -doorW), inside,
             rgba(b.barnDoor ? b.trim * 0.5f : b.trim * 0.45f));
    if (b.barnDoor) {  // the white cross on a barn door
        for (float s : {-1.0f, 1.0f})
            p.facet4(at(hl + 0.08f, 0.1f, s * doorW * 0.9f), at(hl + 0.08f, 0.4f, s * doorW * 0.9f),
                     at(hl + 0.08f, doorH - 0.1f, -s * doorW * 0.9f),
                     at(hl + 0.08f, doorH - 0.4f, -s * doorW * 0.9f), inside, rgba(b.trim));
    }
    for (int k = 0; k < b.windows; ++k) {
        // Windows sit in the middle of equal shares of the wall: three on 12 m go to -4, 0 and 4.
        // With none the loop doesn't run, so there is no division by 0.
        float x = -hl + b.length * (static_cast<float>(k) + 0.5f) / static_cast<float>(b.windows);
        for (float s : {-1.0f, 1.0f}) {
            float z = s * (hw + 0.05f), y0 = 0.45f * b.wallHeight, y1 = 0.78f * b.wallHeight;
            // The lit panes go to a separate mesh, so they can be shown and hidden apart from the
            // house.
            glow.facet4(at(x - 0.55f, y0, z), at(x + 0.55f, y0, z), at(x + 0.55f, y1, z),
                        at(x - 0.55f, y1, z), inside, rgba({1.0f, 0.78f, 0.42f}));
            // the dark panes under the glow, which is shown only after dark
            const float zg = s * (hw + 0.03f);
            p.facet4(at(x - 0.55f, y0, zg), at(x + 0.55f, y0, zg), at(x + 0.55f, y1, zg),
                     at(x - 0.55f, y1, zg), inside, rgba({0.16f, 0.19f, 0.23f}));
        }
    }
    // One solid block up to the ridge, so the door can't be driven through and the space beside
    // the roof is blocked too.
    solid.box(at(0, 0.5f * top, 0), {hl, 0.5f * top, hw}, b.yaw);
}

// A silo: a tall cylinder with a dome.
void paintSilo(Painter& p, Solids& solid, const glm::vec3& base, float r, float h) {
    const glm::vec3 steel(0.70f, 0.72f, 0.74f);
    p.frustum(base - glm::vec3(0, 0.3f, 0), r, r, h + 0.3f, 12, steel, 0.75f, 1.0f, 0.0f, false,
              false);
    // The blob is centred on the cylinder's top. Its upper half forms the dome and its lower half
    // is hidden inside, which is why the cylinder needs no cap.
    p.blob(base + glm::vec3(0, h, 0), {r, 0.5f * r, r}, {0.55f, 0.2f, 0.15f}, 0.0f);
    solid.box(base + glm::vec3(0, 0.5f * h, 0), {r, 0.5f * h, r}, 0.0f);
}

// ---------------------------------------------------------------------------------
// Putting it together

struct Built {
    // Land meshes and their solids share one index per area, and so do the two scenery lists.
    std::vector<std::shared_ptr<const eng::RenderMesh>> land;
    std::vector<std::shared_ptr<const eng::TriangleMesh>> landSolid;
    // A slot may be null when its area has nothing to draw; readers have to test for that.
    std::vector<std::shared_ptr<const eng::RenderMesh>> scenery;
    std::vector<std::shared_ptr<const eng::TriangleMesh>> scenerySolid;
    std::shared_ptr<const eng::RenderMesh> windows, water;
    struct Lamp {
        glm::vec3 position;
        float range;
    };
    std::vector<Lamp> lamps;
    track::Gate ford;
};

// Whether a prop of `radius` at `p` stays clear of every road, the brook and the farms.
struct Clearance {
    const Land& land;
    const Brook& brook;
    std::vector<glm::vec3> yards;  // x, z, radius kept clear

    bool clear(const glm::vec2& p, float radius, float fromRoad) const {
        // `beyond` is measured to the prop's middle, so its radius is added to the gap wanted from
        // the kerb.
        if (land.road(p).beyond < fromRoad + radius) return false;
        // The brook's distance is to its centre line, so half the channel comes off before the 3 m
        // of free bank.
        if (brook.distance(p) < brook.halfWidth + 3.0f + radius) return false;
        // Keeps the prop's rim at least 4 m inside the world's wall.
        if (land.insideEdge(p) < 4.0f + radius) return false;
        for (const glm::vec3& y : yards)
            if (glm::length(p - glm::vec2(y.x, y.y)) < y.z + radius) return false;
        return true;
    }
};

// The countryside, laid out a layer at a time; the steps run in the order below, each
// drawing from the one random stream where it did before.
class WorldBuilder {
  public:
    WorldBuilder(const TrackGeometry& geo, const Placements& places)
        : geo_(geo),
          line_(geo.line),
          places_(places),
          out_(std::make_shared<Built>()),
          brook_(layBrook(geo)),
          fs_(*brook_.fordSample),
          fordAt_(fs_.pos.x, fs_.pos.z),
          across_(fs_.right.x, fs_.right.z),
          along_(fs_.tangent.x, fs_.tangent.z),
          land_(geo, brook_, places.hills),
          paint_(kAreas * kAreas),
          solid_(kAreas * kAreas),
          // The farms: one in the infield between the pond and the ridge, one west of
          // the start straight.
          farmA_(fordAt_ + across_ * 190.0f + along_ * -95.0f),
          farmB_(-95.0f, 30.0f),
          keep_{land_, brook_, {{farmA_.x, farmA_.y, 38.0f}, {farmB_.x, farmB_.y, 30.0f}}} {}

    std::shared_ptr<const Built> build() {
        layLand();
        buildFarms();
        placeBales();
        placeBoulders();
        placeBrookStones();
        putUpFences();
        putUpFinishLamps();
        plantTrees();
        finishPatches();
        fillWater();
        placeFordTrigger();
        return out_;
    }

  private:
    // The brook runs across the road at the ford, along the road's right-hand side.
    static Brook layBrook(const TrackGeometry& geo) {
        const SampledLine& line = geo.line;
        Brook brook;
        brook.ford = track::greenFord(geo);
        const Sample& fs = line[line.nearest(line.at(brook.ford.s).pos)];
        brook.fordSample = &fs;
        brook.waterY = brook.ford.waterY;
        const glm::vec2 fordAt(fs.pos.x, fs.pos.z), across(fs.right.x, fs.right.z),
            along(fs.tangent.x, fs.tangent.z);
        for (float t = -230.0f; t <= 200.0f; t += 10.0f) {
            float wiggle = t > -20.0f && t < 20.0f ? 0.0f : 9.0f * std::sin(t / 37.0f);
            brook.line.push_back(fordAt + across * t + along * wiggle);
        }
        brook.pond = fordAt + across * 215.0f + along * 8.0f;
        return brook;
    }

    std::size_t areaOf(const glm::vec3& p) const {
        return static_cast<std::size_t>(land_.area(p.x, p.z));
    }
    glm::vec3 onGround(float x, float z, float sink) const {
        return glm::vec3(x, land_.ground(x, z) - sink, z);
    }
    glm::vec2 farm(Farm f) const { return f == Farm::Infield ? farmA_ : farmB_; }

    void layLand() {
        for (Land::AreaMesh& m : land_.meshes()) {
            out_->landSolid.push_back(
                std::make_shared<const eng::TriangleMesh>(std::move(m.solid)));
            out_->land.push_back(std::make_shared<const eng::RenderMesh>(std::move(m.drawn)));
        }
    }

    // A building on the ground, its floor level with its lowest corner so nothing
    // floats; returns where its floor's middle came to.
    glm::vec3 putUp(Building b) {
        b.base = onGround(b.base.x, b.base.z, 0.0f);
        float low = b.base.y;
        for (float sx : {-0.5f, 0.5f})
            for (float sz : {-0.5f, 0.5f}) {
                glm::vec3 c = b.base +
                              glm::vec3(std::cos(b.yaw), 0, -std::sin(b.yaw)) * (sx * b.length) +
                              glm::vec3(std::sin(b.yaw), 0, std::cos(b.yaw)) * (sz * b.width);
                low = std::min(low, land_.ground(c.x, c.z));
            }
        b.base.y = low;
        std::size_t a = areaOf(b.base);
        paintBuilding(paint_[a], windows_, solid_[a], b);
        return b.base;
    }

    // The farms' houses, barns and silos, with a lamp by the doors that have one.
    void buildFarms() {
        for (const Placements::Farmstead& next : places_.farmOrder) {
            if (next.silo) {
                const Placements::Silo& silo = places_.silos[next.index];
                glm::vec2 at = farm(silo.farm) + silo.offset;
                glm::vec3 sb = onGround(at.x, at.y, 0.2f);
                paintSilo(paint_[areaOf(sb)], solid_[areaOf(sb)], sb, silo.radius, silo.height);
                continue;
            }
            const Placements::House& h = places_.buildings[next.index];
            const glm::vec2 at = farm(h.farm);
            Building b;
            b.base = {at.x + h.offset.x, 0, at.y + h.offset.y};
            b.yaw = h.yaw;
            b.length = h.length;
            b.width = h.width;
            b.wallHeight = h.wallHeight;
            b.roofHeight = h.roofHeight;
            if (h.wall) b.wall = *h.wall;
            if (h.roof) b.roof = *h.roof;
            if (h.windows) b.windows = *h.windows;
            b.barnDoor = h.barnDoor;
            const glm::vec3 floor = putUp(b);
            if (h.lamp)
                out_->lamps.push_back({floor + glm::vec3(std::cos(b.yaw) * h.lampAhead, h.lampUp,
                                                         -std::sin(b.yaw) * h.lampAhead),
                                       h.lampRange});
        }
    }

    // Hay bales: groups round a point, away from the roads (by the farms, from the
    // scenery file) or clear of everything (in the wheat fields).
    void baleGroup(glm::vec2 c, int n, bool checkClear) {
        for (int k = 0; k < n; ++k) {
            glm::vec2 p = c + glm::vec2(rnd_.range(-14.0f, 14.0f), rnd_.range(-14.0f, 14.0f));
            if (checkClear && !keep_.clear(p, 1.2f, 6.0f)) continue;
            if (!checkClear && land_.road(p).beyond < 8.0f) continue;
            glm::vec3 b = onGround(p.x, p.y, 0.1f);
            std::size_t a = areaOf(b);
            paintBale(paint_[a], solid_[a], b, rnd_.range(0.0f, kPi));
        }
    }
    void placeBales() {
        for (const Placements::Bales& group : places_.bales)
            baleGroup(farm(group.farm) + group.offset, group.count, false);
        for (int k = 0, placed = 0; k < 400 && placed < 9; ++k) {
            glm::vec2 p(rnd_.range(-60.0f, 480.0f), rnd_.range(-260.0f, 300.0f));
            SurfaceId s;
            glm::vec3 c = fieldColour(p, &s);
            if (c.x < 0.6f || !keep_.clear(p, 16.0f, 10.0f)) continue;  // wheat fields only
            baleGroup(p, 4 + rnd_.pick(4), true);
            ++placed;
        }
    }

    // Boulders: clusters on the hillsides and by the brook.
    void placeBoulders() {
        for (int k = 0, placed = 0; k < 600 && placed < 26; ++k) {
            glm::vec2 c(rnd_.range(land_.edge().x, land_.edge().z),
                        rnd_.range(land_.edge().y, land_.edge().w));
            if (!keep_.clear(c, 6.0f, 7.0f)) continue;
            ++placed;
            int n = 2 + rnd_.pick(4);
            for (int i = 0; i < n; ++i) {
                glm::vec2 p = c + glm::vec2(rnd_.range(-5.0f, 5.0f), rnd_.range(-5.0f, 5.0f));
                float size = rnd_.range(0.6f, i == 0 ? 2.8f : 1.6f);
                if (!keep_.clear(p, size, 6.0f)) continue;
                glm::vec3 b = onGround(p.x, p.y, 0.15f * size);
                std::size_t a = areaOf(b);
                paintRock(paint_[a], solid_[a], b,
                          {size * rnd_.range(1.0f, 1.5f), size * rnd_.range(0.6f, 0.9f),
                           size * rnd_.range(0.9f, 1.3f)},
                          rnd_.range(0.0f, kTwoPi), rnd_);
            }
        }
    }

    // A few stones along the brook's banks.
    void placeBrookStones() {
        for (std::size_t i = 2; i + 2 < brook_.line.size(); i += 3) {
            glm::vec2 dir = glm::normalize(brook_.line[i + 1] - brook_.line[i]);
            glm::vec2 side(-dir.y, dir.x);
            glm::vec2 p =
                brook_.line[i] + side * ((i % 2 ? 1.0f : -1.0f) * (brook_.halfWidth + 3.5f));
            if (land_.road(p).beyond < 8.0f) continue;
            float size = rnd_.range(0.5f, 1.3f);
            glm::vec3 b = onGround(p.x, p.y, 0.2f);
            std::size_t a = areaOf(b);
            paintRock(paint_[a], solid_[a], b, {size * 1.3f, size * 0.7f, size},
                      rnd_.range(0.0f, kTwoPi), rnd_);
        }
    }

    // Fences along the scenery file's stretches of road where no wall stands: posts
    // every 2.5 m beyond the run-off, two rails between.
    void putUpFences() {
        const glm::vec3 timber(0.45f, 0.33f, 0.21f);
        for (const glm::vec2& run : places_.fences) {
            for (int sideIndex = 0; sideIndex < 2; ++sideIndex) {
                const float side = sideIndex == 0 ? -1.0f : 1.0f;
                const std::vector<uint8_t>& walls =
                    sideIndex == 0 ? geo_.walls.left : geo_.walls.right;
                glm::vec3 last(0.0f);
                bool haveLast = false;
                for (float s = run[0]; s <= run[1]; s += 3.0f) {
                    Sample f = line_.at(s);
                    std::size_t i = line_.nearest(f.pos);
                    if (walls.size() == line_.size() && walls[i]) {
                        haveLast = false;
                        continue;
                    }
                    glm::vec3 p = f.pos + f.right * (side * (track::wallOffset(f) + 1.4f));
                    glm::vec3 post = onGround(p.x, p.z, 0.0f);
                    std::size_t a = areaOf(post);
                    paint_[a].post(post - glm::vec3(0, 0.3f, 0), 0.08f, 1.5f, timber * 0.85f);
                    if (haveLast && glm::length(post - last) < 4.0f) {
                        glm::vec3 mid = 0.5f * (post + last);
                        glm::vec3 d = post - last;
                        float yaw = std::atan2(-d.z, d.x);
                        float half = 0.5f * glm::length(glm::vec2(d.x, d.z));
                        for (float y : {0.55f, 1.0f})
                            paint_[a].facet4(last + glm::vec3(0, y - 0.06f, 0),
                                             post + glm::vec3(0, y - 0.06f, 0),
                                             post + glm::vec3(0, y + 0.06f, 0),
                                             last + glm::vec3(0, y + 0.06f, 0),
                                             mid + glm::vec3(f.right.x, y, f.right.z) * 1.0f,
                                             rgba(timber));
                        solid_[a].box(mid + glm::vec3(0, 0.55f, 0), {half, 0.6f, 0.1f}, yaw);
                    }
                    last = post;
                    haveLast = true;
                }
            }
        }
    }

    // Lamp posts by the finish, either side, beyond the walls.
    void putUpFinishLamps() {
        const float finishS = geo_.def.finishS;
        for (float ds : {-30.0f, 30.0f})
            for (float side : {-1.0f, 1.0f}) {
                Sample f = line_.at(line_.wrap(finishS + ds));
                glm::vec3 p = f.pos + f.right * (side * (track::wallOffset(f) + 2.0f));
                glm::vec3 foot = onGround(p.x, p.z, 0.2f);
                std::size_t a = areaOf(foot);
                paint_[a].frustum(foot, 0.12f, 0.09f, 6.2f, 6, {0.25f, 0.26f, 0.28f}, 0.8f, 1.0f,
                                  0.0f, false, false);
                glm::vec3 arm = -side * f.right;
                paint_[a].box(foot + glm::vec3(0, 6.1f, 0) + arm * 0.8f, {0.8f, 0.06f, 0.06f},
                              std::atan2(-arm.z, arm.x), {0.25f, 0.26f, 0.28f});
                solid_[a].box(foot + glm::vec3(0, 3.0f, 0), {0.15f, 3.0f, 0.15f}, 0.0f);
                out_->lamps.push_back({foot + glm::vec3(0, 5.9f, 0) + arm * 1.5f, 24.0f});
            }
    }

    bool plant(Tree kind, glm::vec2 p, float size, float fromRoad) {
        if (!keep_.clear(p, canopyReach(kind, size), fromRoad)) return false;
        glm::vec3 b = onGround(p.x, p.y, 0.0f);
        std::size_t a = areaOf(b);
        paintTree(paint_[a], far_[a], solid_[a], kind, b, size, rnd_);
        return true;
    }

    // Trees: woods round the world's edge and in patches, lines of poplars along the
    // farm lanes, single trees in the fields. They are planted last: each patch's far
    // version is everything else as it is, with the trees drawn simpler.
    void plantTrees() {
        far_ = paint_;
        const glm::vec4 edge = land_.edge();
        constexpr float kGrid = 15.0f;
        for (float z = edge.y + 6.0f; z < edge.w - 6.0f; z += kGrid)
            for (float x = edge.x + 6.0f; x < edge.z - 6.0f; x += kGrid) {
                glm::vec2 p(x + rnd_.range(-5.0f, 5.0f), z + rnd_.range(-5.0f, 5.0f));
                float outward = land_.beyondInner(p);
                float patch = std::sin(p.x / 41.0f + 0.7f) * std::sin(p.y / 37.0f + 2.1f) +
                              0.5f * std::sin(p.x / 19.0f - p.y / 23.0f);
                float chance = 0.06f;               // single trees
                if (patch > 0.75f) chance = 0.55f;  // copses
                chance = std::max(chance, smooth01((outward - 25.0f) / 60.0f) * 0.6f);  // the woods
                if (rnd_.next() > chance) continue;
                float pick = rnd_.next();
                Tree kind = outward > 40.0f ? (pick < 0.6f    ? Tree::Pine
                                               : pick < 0.85f ? Tree::Oak
                                                              : Tree::Birch)
                                            : (pick < 0.25f  ? Tree::Pine
                                               : pick < 0.7f ? Tree::Oak
                                                             : Tree::Birch);
                float size = kind == Tree::Pine ? rnd_.range(9.0f, 17.0f) : rnd_.range(7.0f, 13.0f);
                plant(kind, p, size, 6.0f);
            }
        // Poplars along the lane from the infield farm towards the ridge.
        for (int k = 0; k < 12; ++k) {
            glm::vec2 dir = glm::normalize(glm::vec2(-0.25f, 1.0f));
            glm::vec2 side(dir.y, -dir.x);
            for (float sgn : {-1.0f, 1.0f})
                plant(Tree::Poplar,
                      farmA_ + dir * (42.0f + 9.0f * static_cast<float>(k)) + side * (sgn * 5.0f),
                      rnd_.range(11.0f, 14.0f), 6.0f);
        }
        // And along the track to the barn by the start.
        for (int k = 0; k < 7; ++k)
            plant(Tree::Poplar, farmB_ + glm::vec2(-6.0f - 9.0f * static_cast<float>(k), 12.0f),
                  rnd_.range(10.0f, 13.0f), 6.0f);
    }

    // An empty patch stays a null slot: it is told apart here, once, since a window's
    // renderer frees a mesh's arrays after uploading it and the next race on this
    // circuit builds from the same meshes.
    void finishPatches() {
        for (std::size_t a = 0; a < paint_.size(); ++a) {
            if (!paint_[a].mesh.indices.empty())
                paint_[a].mesh.far =
                    std::make_shared<const eng::RenderMesh>(std::move(far_[a].mesh));
            out_->scenery.push_back(
                paint_[a].mesh.indices.empty()
                    ? nullptr
                    : std::make_shared<const eng::RenderMesh>(std::move(paint_[a].mesh)));
            out_->scenerySolid.push_back(
                std::make_shared<const eng::TriangleMesh>(std::move(solid_[a].mesh)));
        }
        out_->windows = std::make_shared<const eng::RenderMesh>(std::move(windows_.mesh));
    }

    // The water: the brook's strip, the pond, and a wide pool round the ford that the
    // rising road and banks cut off where they come above it.
    void fillWater() {
        Painter water;
        const glm::vec4 blue = rgba({0.16f, 0.30f, 0.36f});
        const glm::vec3 up(0, 1, 0);
        const float y = brook_.waterY;
        auto flat = [&](glm::vec2 a, glm::vec2 b, glm::vec2 c, glm::vec2 d) {
            uint32_t i0 = water.vertex({a.x, y, a.y}, up, blue, SurfaceId::Mud);
            uint32_t i1 = water.vertex({b.x, y, b.y}, up, blue, SurfaceId::Mud);
            uint32_t i2 = water.vertex({c.x, y, c.y}, up, blue, SurfaceId::Mud);
            uint32_t i3 = water.vertex({d.x, y, d.y}, up, blue, SurfaceId::Mud);
            water.index(i0, i2, i1);
            water.index(i0, i3, i2);
        };
        const float w = brook_.halfWidth + 2.0f;
        for (std::size_t i = 0; i + 1 < brook_.line.size(); ++i) {
            glm::vec2 a = brook_.line[i], b = brook_.line[i + 1];
            glm::vec2 d = glm::normalize(b - a), s(-d.y, d.x);
            flat(a - s * w, b - s * w, b + s * w, a + s * w);
        }
        constexpr int kRim = 16;
        for (int k = 0; k < kRim; ++k) {
            float a0 = kTwoPi * static_cast<float>(k) / kRim,
                  a1 = kTwoPi * static_cast<float>(k + 1) / kRim;
            float r = brook_.pondRadius + 2.0f;
            flat(brook_.pond, brook_.pond, brook_.pond + r * glm::vec2(std::cos(a1), std::sin(a1)),
                 brook_.pond + r * glm::vec2(std::cos(a0), std::sin(a0)));
        }
        const float reachAcross = fs_.halfWidth + track::kKerbWidth + 34.0f, reachAlong = 40.0f;
        flat(fordAt_ - across_ * reachAcross - along_ * reachAlong,
             fordAt_ + across_ * reachAcross - along_ * reachAlong,
             fordAt_ + across_ * reachAcross + along_ * reachAlong,
             fordAt_ - across_ * reachAcross + along_ * reachAlong);
        out_->water = std::make_shared<const eng::RenderMesh>(std::move(water.mesh));
    }

    // The ford's trigger: over the road where it runs under water, wall to wall.
    void placeFordTrigger() {
        track::Gate g;
        g.pose.position = fs_.pos;
        g.pose.rotation = eng::mathx::lookRotation(fs_.tangent, glm::vec3(0, 1, 0));
        g.size = {2.0f * (track::wallOffset(fs_) + 2.0f), 3.0f, brook_.ford.length};
        g.center = {0.0f, 1.0f, 0.0f};
        g.s = brook_.ford.s;
        out_->ford = g;
    }

    const TrackGeometry& geo_;
    const SampledLine& line_;
    const Placements& places_;
    std::shared_ptr<Built> out_;
    Brook brook_;
    const Sample& fs_;
    const glm::vec2 fordAt_, across_, along_;
    Land land_;
    std::vector<Painter> paint_, far_;
    std::vector<Solids> solid_;
    Painter windows_;
    const glm::vec2 farmA_, farmB_;
    Clearance keep_;
    Random rnd_{20240607u};  // drawn from by the steps from the bales on
};

std::shared_ptr<const Built> buildWorld(const TrackGeometry& geo) {
    return WorldBuilder(geo, placements()).build();
}

// The key is the geometry's address, so a geometry must keep its place and content for as long as
// the program runs. Entries are not removed, which keeps the returned reference valid.
const Built& worldFor(const TrackGeometry& geo) {
    static std::mutex lock;
    static std::map<const TrackGeometry*, std::shared_ptr<const Built>> cache;
    // Held during the build as well, so a second caller waits for the finished world and doesn't
    // build it twice.
    std::lock_guard<std::mutex> hold(lock);
    auto& slot = cache[&geo];
    if (!slot) slot = buildWorld(geo);
    return *slot;
}

eng::GameObject& meshObject(eng::Scene& s, eng::GameObject& parent, const std::string& name,
                            std::shared_ptr<const eng::RenderMesh> mesh,
                            std::shared_ptr<const eng::TriangleMesh> solid, int layer,
                            const std::string& material) {
    eng::GameObject& o = s.create(name, &parent);
    o.layer = layer;
    // No solid, or one without triangles, gives an object that is drawn but can't be hit.
    if (solid && !solid->indices.empty()) o.add<eng::MeshCollider>().mesh = std::move(solid);
    auto& view = o.add<eng::MeshView>();
    view.mesh = std::move(mesh);
    view.material = material;
    return o;
}

}  // namespace

std::string greenSceneryProblem() {
    try {
        placements();
    } catch (const SceneryFileError& e) {
        return e.what();
    }
    return {};
}

// Makes new objects under `env` for this scene, while the meshes behind them are shared with other
// scenes on the same circuit.
void buildGreenScenery(eng::Scene& s, eng::GameObject& env, const TrackGeometry& geo) {
    const Built& w = worldFor(geo);
    eng::GameObject& land = s.create("Land", &env);
    for (std::size_t i = 0; i < w.land.size(); ++i)
        meshObject(s, land, "Land" + std::to_string(i + 1), w.land[i], w.landSolid[i],
                   eng::layers::Ground, "track_terrain");
    eng::GameObject& scenery = s.create("Scenery", &env);
    for (std::size_t i = 0; i < w.scenery.size(); ++i)
        if (w.scenery[i])
            meshObject(s, scenery, "Scenery" + std::to_string(i + 1), w.scenery[i],
                       w.scenerySolid[i], eng::layers::Default, "painted");
    // The farmhouses' windows glow only after dark: by day they are the walls' glass.
    eng::GameObject& evening = s.create("Evening", &env);
    // The component switches every child, so nothing that must be seen by day may go under this
    // object.
    evening.add<LitUnderNightSky>();
    meshObject(s, evening, "Windows", w.windows, nullptr, eng::layers::Default, "painted_glow");

    eng::GameObject& lamps = s.create("Lamps", &env);
    for (std::size_t i = 0; i < w.lamps.size(); ++i) {
        eng::GameObject& o = s.create("Lamp" + std::to_string(i + 1), &lamps);
        o.setPosition(w.lamps[i].position);
        auto& light = o.add<eng::Light>();
        light.type = eng::Light::Type::Point;
        light.color = {1.0f, 0.82f, 0.55f};
        light.intensity = 1.6f;
        light.range = w.lamps[i].range;
        // Night use is set on the light itself, so the lamps don't need to hang under the evening
        // object.
        light.nightOnly = true;
        light.bodySize = {0.45f, 0.25f, 0.45f};
    }

    eng::GameObject& brook = s.create("Brook", &env);
    // The water has no collider; the road and the brook's bed below it carry what drives through.
    meshObject(s, brook, "Water", w.water, nullptr, eng::layers::Default, "painted");
    eng::GameObject& ford = s.create("Ford", &brook);
    ford.layer = eng::layers::Trigger;
    ford.setPosition(w.ford.pose.position);
    ford.setRotation(w.ford.pose.rotation);
    auto& box = ford.add<eng::BoxCollider>();
    // Reports what passes without stopping it. The box is sized and centred in the gate's own
    // frame, so position and rotation above belong with it.
    box.isTrigger = true;
    box.size = w.ford.size;
    box.center = w.ford.center;
    ford.add<WaterSplash>();
}

}  // namespace content

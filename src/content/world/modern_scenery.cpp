/*
 * Raises a harbour city round a circuit: rail bridge, container yard, cranes, street buildings,
 * barriers, lamps and a skyline, all as coloured quads. World lays these out in a fixed order,
 * asking a clearance grid where there is room and drawing sizes and colours from one seeded random
 * stream, so a change to an early step alters the steps after it. Builder collects the quads in
 * square areas, with separate day, night, glow and dusk parts, plus one collider and a list of
 * lamp positions. The result is cached per circuit, and the entry point hangs those shared meshes
 * under the day and the night environment objects.
 */
#include "content/world/modern_scenery.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "content/track/render_mesh.h"
#include "content/track/track_builder.h"
#include "content/track/track_mesh.h"
#include "content/world/dusk.h"
#include "content/world/scenery_file.h"
#include "engine/light.h"
#include "engine/object.h"
#include "engine/physics.h"
#include "engine/scene.h"

namespace content {

namespace {

using track::Sample;
using track::SampledLine;
using track::TrackGeometry;

// ---------------------------------------------------------------------------------
// Small helpers: a repeatable random stream and colour shading.

struct Random {
    uint32_t state;
    // The seed is scrambled first so that small neighbouring seeds start far apart. Unsigned
    // arithmetic wraps by definition in C++, so a seed gives the same numbers on all platforms.
    explicit Random(uint32_t seed) : state(seed * 747796405u + 2891336453u) {}
    uint32_t next() {
        // The state steps by a plain multiply and add; the shifts and multiply below mix a copy of
        // it, because the low bits of such a state repeat quickly and pick() depends on low bits.
        state = state * 1664525u + 1013904223u;
        uint32_t x = state;
        x ^= x >> 16;
        x *= 0x7feb352du;
        x ^= x >> 15;
        return x;
    }
    // Keeps 24 bits, which a float holds exactly, and divides by the largest 24-bit value, so both
    // 0 and 1 can come out and range() can return either of its ends.
    float unit() { return static_cast<float>(next() & 0xffffffu) / 16777215.0f; }
    float range(float lo, float hi) { return lo + (hi - lo) * unit(); }
    // n must be above zero, since it is a divisor. The result runs from 0 to n - 1, so an array of
    // five colours takes pick(5).
    int pick(int n) { return static_cast<int>(next() % static_cast<uint32_t>(n)); }
    bool chance(float p) { return unit() < p; }
};

glm::vec4 rgba(const glm::vec3& c) {
    return {glm::clamp(c, glm::vec3(0.0f), glm::vec3(1.0f)), 1.0f};
}

// ---------------------------------------------------------------------------------
// The road's clearance: for points round the circuit, how far they are from the outer
// edge of the kerbs, on a 2 m grid.

class Clearance {
  public:
    // Grid pitch in metres. The sampling step in forEach and the allowance in at() both derive
    // from it, so they follow if it changes.
    static constexpr float kCell = 2.0f;
    static constexpr float kReach = 80.0f;  // farther than this reads as kReach

    // Takes the bounds of the centre line, widens them, fills the grid with kReach, then lets each
    // road sample lower the cells round it. Where two stretches of road pass near each other, a
    // cell keeps the distance to the nearer one.
    explicit Clearance(const SampledLine& line) {
        lo_ = glm::vec2(INFINITY);
        hi_ = glm::vec2(-INFINITY);
        for (const Sample& f : line.samples) {
            lo_ = glm::min(lo_, glm::vec2(f.pos.x, f.pos.z));
            hi_ = glm::max(hi_, glm::vec2(f.pos.x, f.pos.z));
        }
        // The grid reaches 480 m past the centre line on each side. Ground outside it reads as far
        // from the road and cannot be claimed, so pieces that must not overlap have to stay within
        // it.
        lo_ -= glm::vec2(kReach + 400.0f);
        hi_ += glm::vec2(kReach + 400.0f);
        nx_ = static_cast<int>(std::ceil((hi_.x - lo_.x) / kCell)) + 1;
        nz_ = static_cast<int>(std::ceil((hi_.y - lo_.y) / kCell)) + 1;
        value_.assign(static_cast<std::size_t>(nx_ * nz_), kReach);
        used_.assign(value_.size(), 0);
        // 80 m at 2 m a cell is 40 cells, so a sample touches at most 81 by 81 cells instead of
        // the whole grid.
        const int r = static_cast<int>(std::ceil(kReach / kCell));
        for (const Sample& f : line.samples) {
            // The road's half width is taken per sample, so the distance is measured from the kerb
            // where the road is wide as well as where it is narrow.
            const float edge = f.halfWidth + track::kKerbWidth;
            const int ci = cellX(f.pos.x), cj = cellZ(f.pos.z);
            for (int j = std::max(0, cj - r); j <= std::min(nz_ - 1, cj + r); ++j)
                for (int i = std::max(0, ci - r); i <= std::min(nx_ - 1, ci + r); ++i) {
                    glm::vec2 c = centre(i, j);
                    float d = std::hypot(c.x - f.pos.x, c.y - f.pos.z) - edge;
                    float& v = value_[index(i, j)];
                    v = std::min(v, d);
                }
        }
    }

    // Metres from the kerbs' outer edge (negative on the road), to within a cell.
    float at(glm::vec2 p) const {
        int i = cellX(p.x), j = cellZ(p.y);
        if (i < 0 || j < 0 || i >= nx_ || j >= nz_) return kReach;
        // The stored distance belongs to the cell's centre, while p may lie up to 1.41 m away at a
        // corner. Taking off 1.5 m makes the answer err towards the road: a stored 10 reads as
        // 8.5, and a cell that no sample reached reads as 78.5.
        return value_[index(i, j)] - 0.75f * kCell;
    }

    // Whether a footprint (centre, unit axis along, half sizes) keeps `clear` metres
    // from the kerbs and off everything placed so far.
    bool fits(glm::vec2 c, glm::vec2 axis, glm::vec2 half, float clear) const {
        // Looks at all sampled points without stopping at the first failure. The footprint is
        // widened by 1 m per side, half a cell, and points outside the grid are skipped, so they
        // never count against a placement.
        bool ok = true;
        forEach(c, axis, half + glm::vec2(kCell * 0.5f), [&](int i, int j, glm::vec2 p) {
            ok = ok && used_[index(i, j)] == 0 && at(p) >= clear;
        });
        return ok;
    }
    // Marks the cells under a footprint as taken. Nothing clears them again, so an earlier claim
    // wins over a later piece that asks fits(), and a caller must claim after fits() because its
    // own claim would make the test fail.
    void claim(glm::vec2 c, glm::vec2 axis, glm::vec2 half) {
        forEach(c, axis, half, [&](int i, int j, glm::vec2) { used_[index(i, j)] = 1; });
    }
    glm::vec2 lo() const { return lo_; }
    glm::vec2 hi() const { return hi_; }

  private:
    template <class F>
    void forEach(glm::vec2 c, glm::vec2 axis, glm::vec2 half, F&& f) const {
        // The axis turned a quarter turn on the ground. It has unit length only if `axis` does,
        // and the half sizes are metres only under that condition.
        const glm::vec2 side(-axis.y, axis.x);
        // Sample points lie at most 1 m apart, half a cell, so a footprint does not step over a
        // cell in its own direction. A half size of 6.3 gives 7 steps of 0.9 m to each side. At
        // least one step is used, so a zero size does not divide by zero.
        const int na = std::max(1, static_cast<int>(std::ceil(half.x / (0.5f * kCell))));
        const int nb = std::max(1, static_cast<int>(std::ceil(half.y / (0.5f * kCell))));
        for (int a = -na; a <= na; ++a)
            for (int b = -nb; b <= nb; ++b) {
                glm::vec2 p = c + axis * (half.x * static_cast<float>(a) / static_cast<float>(na)) +
                              side * (half.y * static_cast<float>(b) / static_cast<float>(nb));
                int i = cellX(p.x), j = cellZ(p.y);
                if (i < 0 || j < 0 || i >= nx_ || j >= nz_) continue;
                // A cell is often visited several times because the samples are denser than the
                // grid, so the callback must give the same result when repeated.
                f(i, j, p);
            }
    }
    // floor and not a bare cast: a point 1 m before the grid's start gives cell -1 and is rejected
    // by the callers' range checks, while truncation would place it in cell 0.
    int cellX(float x) const { return static_cast<int>(std::floor((x - lo_.x) / kCell)); }
    int cellZ(float z) const { return static_cast<int>(std::floor((z - lo_.y) / kCell)); }
    // These are ground vectors, so the second component, called y by glm, holds world z here and
    // throughout the class.
    glm::vec2 centre(int i, int j) const {
        return lo_ + glm::vec2((static_cast<float>(i) + 0.5f) * kCell,
                               (static_cast<float>(j) + 0.5f) * kCell);
    }
    std::size_t index(int i, int j) const { return static_cast<std::size_t>(j * nx_ + i); }

    glm::vec2 lo_, hi_;
    int nx_ = 0, nz_ = 0;
    // Metres from each cell's centre to the kerbs' outer edge, before the allowance that at()
    // takes off, stored row by row along x.
    std::vector<float> value_;
    // 1 where something has been claimed, 0 where the ground is free; the same size and indexing
    // as value_.
    std::vector<uint8_t> used_;
};

// ---------------------------------------------------------------------------------
// Geometry: flat-shaded quads and boxes in a few merged meshes per area.

// A horizontal frame: origin on the ground, `along` a unit horizontal axis, `across`
// the axis to its right, y up.
struct Frame {
    glm::vec3 origin{0.0f};
    glm::vec3 along{0, 0, 1};
    glm::vec3 across{1, 0, 0};
    glm::vec3 at(float a, float y, float c) const {
        return origin + along * a + glm::vec3(0, y, 0) + across * c;
    }
};

// `along` is flattened first, so a piece set beside a sloping road still stands upright. It must
// not be vertical, because its flattened length would be zero and could not be normalised. For
// along = +z the result has across = +x, matching the defaults of Frame.
Frame frameFor(glm::vec3 origin, glm::vec3 along) {
    along.y = 0.0f;
    along = glm::normalize(along);
    return {origin, along, glm::vec3(-along.z, 0.0f, along.x) * -1.0f};
}

struct Mesh {
    RenderMesh m;
    // p0 p1 p2 p3 in order round the face, seen from the side `out` points to.
    void quad(const glm::vec3& p0, glm::vec3 p1, const glm::vec3& p2, glm::vec3 p3,
              const glm::vec4& c, const glm::vec3& out) {
        // The normal comes from the first three corners, and `out` decides which way it should
        // face. Frames can be mirrored, as a lamp's is when it changes sides, so the order of the
        // corners alone does not settle the winding; swapping p1 and p3 reverses it.
        glm::vec3 n = glm::cross(p1 - p0, p2 - p0);
        if (glm::dot(n, out) < 0.0f) {
            std::swap(p1, p3);
            n = -n;
        }
        // Corners in a line give a zero cross product, so an upward normal is used instead of
        // dividing by zero.
        float len = glm::length(n);
        n = len > 1e-9f ? n / len : glm::vec3(0, 1, 0);
        // Each quad gets its own four vertices, even where it touches another, because the normal
        // and colour are flat over a face and differ between neighbours.
        uint32_t base = static_cast<uint32_t>(m.positions.size());
        for (const glm::vec3& p : {p0, p1, p2, p3}) {
            m.positions.push_back(p);
            m.normals.push_back(n);
            m.colors.push_back(c);
            // Texture coordinates come from the position at one unit per 4 m, so the pattern runs
            // on unbroken between adjoining quads in a plane. Height is added to both, so a wall
            // does not get stretched lines up its face.
            m.uvs.push_back({p.x * 0.25f + p.y * 0.25f, p.z * 0.25f + p.y * 0.25f});
            m.surfaces.push_back(SurfaceId::Wall);
        }
        // The face is split along p0 to p2, so the corners have to go round the outline of a
        // convex face, not across it.
        m.indices.insert(m.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
    }
    bool empty() const { return m.indices.empty(); }
};

// Colours for the six faces of a box.
struct BoxPaint {
    glm::vec4 side, top, bottom;
};

// A box in frame coordinates: along a0..a1, height y0..y1, across c0..c1.
void box(Mesh& mesh, const Frame& f, float a0, float a1, float y0, float y1, float c0, float c1,
         const BoxPaint& paint, bool bottom = false) {
    auto p = [&](float a, float y, float c) { return f.at(a, y, c); };
    const glm::vec3 up(0, 1, 0);
    // The underside is drawn only on request: most boxes stand on the ground or on another box
    // where it could not be seen, while the bridge deck is passed over from below and asks for it.
    mesh.quad(p(a1, y0, c0), p(a1, y1, c0), p(a1, y1, c1), p(a1, y0, c1), paint.side, f.along);
    mesh.quad(p(a0, y0, c1), p(a0, y1, c1), p(a0, y1, c0), p(a0, y0, c0), paint.side, -f.along);
    mesh.quad(p(a0, y0, c1), p(a1, y0, c1), p(a1, y1, c1), p(a0, y1, c1), paint.side, f.across);
    mesh.quad(p(a1, y0, c0), p(a0, y0, c0), p(a0, y1, c0), p(a1, y1, c0), paint.side, -f.across);
    mesh.quad(p(a0, y1, c0), p(a0, y1, c1), p(a1, y1, c1), p(a1, y1, c0), paint.top, up);
    if (bottom)
        mesh.quad(p(a0, y0, c0), p(a1, y0, c0), p(a1, y0, c1), p(a0, y0, c1), paint.bottom, -up);
}
void box(Mesh& mesh, const Frame& f, float a0, float a1, float y0, float y1, float c0, float c1,
         const glm::vec4& c, bool bottom = false) {
    // The top is made a tenth lighter than the sides so that the edges of a one-colour box can be
    // told apart. The fourth factor stays 1 to leave alpha alone.
    box(mesh, f, a0, a1, y0, y1, c0, c1, {c, c * glm::vec4(1.1f, 1.1f, 1.1f, 1.0f), c}, bottom);
}

// The triangles of a box for the collider.
void solidBox(eng::TriangleMesh& t, const Frame& f, float a0, float a1, float y0, float y1,
              float c0, float c1) {
    // Corners are numbered by bits: 1 picks the far `along` end, 2 the top, 4 the far `across`
    // side. Corner 5 is therefore a1, y0, c1. The index table below relies on this numbering.
    uint32_t base = static_cast<uint32_t>(t.vertices.size());
    for (int k = 0; k < 8; ++k)
        t.vertices.push_back(f.at(k & 1 ? a1 : a0, k & 2 ? y1 : y0, k & 4 ? c1 : c0));
    // Two triangles per face: the first row covers the two `across` faces, the second the bottom
    // and top, the third the two `along` ends.
    constexpr std::array<uint32_t, 36> faces = {0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5,
                                                0, 4, 5, 0, 5, 1, 2, 3, 7, 2, 7, 6,
                                                0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3};
    for (uint32_t i : faces) t.indices.push_back(base + i);
}

// Everything built, shared by every load: painted meshes per area for day and for
// night, the night's glow meshes, the collider and the lamps.
struct Built {
    // day and night have one entry per area and match by index. glow and dusk leave out areas that
    // have none, so an index into them does not name the same area as in the other two.
    std::vector<std::shared_ptr<const RenderMesh>> day, night, glow, dusk;
    std::shared_ptr<const RenderMesh> ground;
    std::shared_ptr<const eng::TriangleMesh> solid;
    // World positions of the light sources themselves, a little below the lenses that are drawn.
    std::vector<glm::vec3> lamps;
};

// Where the pieces go while they are built: one painted mesh per area and time of
// day, and the night glow.
class Builder {
  public:
    // Side in metres of the square areas into which the geometry is merged, so the city becomes a
    // moderate number of meshes and not one for each building.
    static constexpr float kArea = 160.0f;

    // Geometry that looks the same by day and night.
    Mesh& both(glm::vec3 at) { return slot(at).both; }
    // Day and night hold just what differs between the two, chiefly window panes and lamp lenses;
    // each is joined to the area's common geometry in finish().
    Mesh& day(glm::vec3 at) { return slot(at).day; }
    Mesh& night(glm::vec3 at) { return slot(at).night; }
    Mesh& glow(glm::vec3 at) { return slot(at).glow; }
    // The day copy under a night sky (an evening): the lamp heads and one in three of
    // the night's lit windows, laid just off the day's glass so the two never fight.
    Mesh& dusk(glm::vec3 at) { return slot(at).dusk; }
    // Counts lit windows over the whole build and answers yes for the 3rd, 6th, 9th and so on. It
    // must be asked once per lit window. Using a counter and not the random stream means that the
    // dusk set has no influence on where later pieces land.
    bool litAtDusk() { return ++litWindows_ % 3 == 0; }
    void duskQuad(glm::vec3 at, glm::vec3 p0, glm::vec3 p1, glm::vec3 p2, glm::vec3 p3,
                  const glm::vec4& colour, glm::vec3 out) {
        // Window panes already stand 0.08 m off the wall in building(), so the evening copy lies
        // 0.13 m off it, in front of the day pane that stays drawn behind.
        const glm::vec3 lift = glm::normalize(out) * 0.05f;
        dusk(at).quad(p0 + lift, p1 + lift, p2 + lift, p3 + lift, colour, out);
    }
    eng::TriangleMesh solid;
    std::vector<glm::vec3> lamps;

    // Moves the collider and the lamps out, so a builder is used up after this call. An area's
    // common geometry is copied into both the day and the night mesh, so each scene draws one mesh
    // per area for it.
    Built finish(Mesh ground) {
        Built b;
        auto merged = [](const Mesh& a, const Mesh& c) {
            RenderMesh m = a.m;
            // Indices of the second mesh start from zero, so they are raised by the number of
            // vertices already present: after 400 vertices, its index 3 becomes 403. This has to
            // be read before the positions are appended.
            uint32_t base = static_cast<uint32_t>(m.positions.size());
            m.positions.insert(m.positions.end(), c.m.positions.begin(), c.m.positions.end());
            m.normals.insert(m.normals.end(), c.m.normals.begin(), c.m.normals.end());
            m.colors.insert(m.colors.end(), c.m.colors.begin(), c.m.colors.end());
            m.uvs.insert(m.uvs.end(), c.m.uvs.begin(), c.m.uvs.end());
            m.surfaces.insert(m.surfaces.end(), c.m.surfaces.begin(), c.m.surfaces.end());
            for (uint32_t i : c.m.indices) m.indices.push_back(base + i);
            return std::make_shared<const RenderMesh>(std::move(m));
        };
        // The map is ordered by area coordinates, so the meshes come out in the same order on each
        // build and the numbered block names stay with the same places.
        for (auto& [key, area] : areas_) {
            if (area.both.empty() && area.day.empty() && area.night.empty() && area.glow.empty() &&
                area.dusk.empty())
                continue;
            b.day.push_back(merged(area.both, area.day));
            b.night.push_back(merged(area.both, area.night));
            if (!area.glow.empty())
                b.glow.push_back(std::make_shared<const RenderMesh>(area.glow.m));
            if (!area.dusk.empty())
                b.dusk.push_back(std::make_shared<const RenderMesh>(area.dusk.m));
        }
        b.ground = std::make_shared<const RenderMesh>(std::move(ground.m));
        b.solid = std::make_shared<const eng::TriangleMesh>(std::move(solid));
        b.lamps = std::move(lamps);
        return b;
    }

  private:
    struct Area {
        Mesh both, day, night, glow, dusk;
    };
    // The whole piece goes to the area of the one point given, even if it reaches across the
    // border. floor keeps the areas either side of zero apart: x = -10 falls in -1 and x = 10 in
    // 0. References stay valid while other areas are added, because std::map does not move its
    // elements, so callers may hold a Mesh& for a while.
    Area& slot(glm::vec3 at) {
        int i = static_cast<int>(std::floor(at.x / kArea));
        int j = static_cast<int>(std::floor(at.z / kArea));
        return areas_[{i, j}];
    }
    std::map<std::pair<int, int>, Area> areas_;
    int litWindows_ = 0;
};

// ---------------------------------------------------------------------------------
// The pieces.

const glm::vec3 kConcrete{0.60f, 0.59f, 0.56f};
const glm::vec3 kDarkConcrete{0.42f, 0.42f, 0.41f};
const glm::vec3 kSteel{0.30f, 0.33f, 0.37f};
const glm::vec3 kRoof{0.28f, 0.28f, 0.29f};
// The same lamp face unlit, for the day meshes; kLampLit below is its colour in the glow and dusk
// meshes.
const glm::vec3 kLampLens{0.80f, 0.80f, 0.76f};
const glm::vec3 kLampLit{1.0f, 0.86f, 0.58f};

enum class Style { Tower, Flats, Warehouse };

// A building: footprint along x across, its face to the road at across = 0 (the
// frame's `across` pointing away from the road), windows as a colour pattern.
void building(Builder& b, Random& rnd, const Frame& f, float width, float depth, float height,
              Style style, bool nearRoad) {
    static const glm::vec3 towerWalls[] = {{0.55f, 0.60f, 0.66f},
                                           {0.70f, 0.68f, 0.62f},
                                           {0.38f, 0.42f, 0.48f},
                                           {0.80f, 0.78f, 0.72f},
                                           {0.48f, 0.52f, 0.50f}};
    static const glm::vec3 flatWalls[] = {{0.62f, 0.34f, 0.26f},
                                          {0.78f, 0.70f, 0.55f},
                                          {0.55f, 0.46f, 0.40f},
                                          {0.70f, 0.55f, 0.42f},
                                          {0.66f, 0.64f, 0.60f}};
    static const glm::vec3 shedWalls[] = {{0.35f, 0.45f, 0.55f},
                                          {0.62f, 0.62f, 0.60f},
                                          {0.55f, 0.30f, 0.22f},
                                          {0.40f, 0.50f, 0.40f},
                                          {0.75f, 0.72f, 0.64f}};
    glm::vec3 wall;
    glm::vec3 glass;
    // Metres for storey height, bay width and window size. The styles replace what they need; a
    // tower keeps the 3.4 m storey, and its 2.3 m window starting 0.9 m up ends at 3.2 m, still
    // inside the storey.
    float floorH = 3.4f, bayW = 3.2f, winW = 1.8f, winH = 1.9f;
    switch (style) {
        case Style::Tower:
            wall = towerWalls[rnd.pick(5)];
            glass = glm::mix(glm::vec3(0.16f, 0.24f, 0.34f), glm::vec3(0.35f, 0.48f, 0.58f),
                             rnd.unit());
            bayW = 4.0f;
            winW = 3.1f;
            winH = 2.3f;
            break;
        case Style::Flats:
            wall = flatWalls[rnd.pick(5)];
            glass = {0.18f, 0.22f, 0.26f};
            floorH = 3.0f;
            bayW = 3.6f;
            winW = 1.5f;
            winH = 1.7f;
            break;
        case Style::Warehouse:
            wall = shedWalls[rnd.pick(5)];
            glass = {0.22f, 0.27f, 0.30f};
            break;
    }
    // One shade per building, so two that draw the same wall colour still differ.
    wall *= rnd.range(0.9f, 1.08f);
    // The middle of the footprint picks the area, and the same point is used for all parts of the
    // building, so its walls, panes and glow share one area.
    const glm::vec3 centre = f.at(0.0f, 0.0f, depth * 0.5f);
    Mesh& both = b.both(centre);
    const float a0 = -width * 0.5f, a1 = width * 0.5f;

    if (style == Style::Warehouse) {
        // Corrugated walls: vertical bands of two shades; a roller door and a strip of
        // high windows on the face to the road.
        const int bands = std::max(2, static_cast<int>(width / 1.2f));
        // Neighbouring bands share their edge exactly because both edges are computed from k in
        // the same way. A 36 m front gives 30 bands of 1.2 m.
        for (int k = 0; k < bands; ++k) {
            float u0 = a0 + width * static_cast<float>(k) / static_cast<float>(bands);
            float u1 = a0 + width * static_cast<float>(k + 1) / static_cast<float>(bands);
            glm::vec4 c = rgba(wall * (k % 2 == 0 ? 1.0f : 0.86f));
            both.quad(f.at(u0, 0, 0), f.at(u0, height, 0), f.at(u1, height, 0), f.at(u1, 0, 0), c,
                      -f.across);
            both.quad(f.at(u1, 0, depth), f.at(u1, height, depth), f.at(u0, height, depth),
                      f.at(u0, 0, depth), c, f.across);
        }
        glm::vec4 end = rgba(wall * 0.8f);
        both.quad(f.at(a0, 0, depth), f.at(a0, height, depth), f.at(a0, height, 0), f.at(a0, 0, 0),
                  end, -f.along);
        both.quad(f.at(a1, 0, 0), f.at(a1, height, 0), f.at(a1, height, depth), f.at(a1, 0, depth),
                  end, f.along);
        // A shallow pitched roof.
        glm::vec4 roof = rgba(kRoof * rnd.range(0.9f, 1.2f));
        float ridge = height + 1.6f;
        const glm::vec3 up(0, 1, 0);
        // The last argument needs only to point to the outer side of the slope; quad() works out
        // the true normal from the corners.
        both.quad(f.at(a0, height, 0), f.at(a0, ridge, depth * 0.5f), f.at(a1, ridge, depth * 0.5f),
                  f.at(a1, height, 0), roof, up * 4.0f - f.across);
        both.quad(f.at(a1, height, depth), f.at(a1, ridge, depth * 0.5f),
                  f.at(a0, ridge, depth * 0.5f), f.at(a0, height, depth), roof,
                  up * 4.0f + f.across);
        // The gable ends: triangles (the top two corners meet at the ridge).
        glm::vec4 gable = rgba(wall * 0.75f);
        both.quad(f.at(a0, height, depth), f.at(a0, ridge, depth * 0.5f),
                  f.at(a0, ridge, depth * 0.5f), f.at(a0, height, 0), gable, -f.along);
        both.quad(f.at(a1, height, 0), f.at(a1, ridge, depth * 0.5f), f.at(a1, ridge, depth * 0.5f),
                  f.at(a1, height, depth), gable, f.along);
        // `across` points away from the road, so a negative offset brings doors and windows 8 cm
        // out in front of the wall, where they do not share its plane.
        const float out = -0.08f;
        // One door per full 14 m and at least one, spread evenly: a 30 m front has two, centred
        // 7.5 m either side of the middle.
        int doors = std::max(1, static_cast<int>(width / 14.0f));
        for (int d = 0; d < doors; ++d) {
            float mid = a0 + width * (static_cast<float>(d) + 0.5f) / static_cast<float>(doors);
            both.quad(f.at(mid - 2.5f, 0.05f, out), f.at(mid - 2.5f, 4.8f, out),
                      f.at(mid + 2.5f, 4.8f, out), f.at(mid + 2.5f, 0.05f, out),
                      rgba(glm::vec3(0.30f, 0.31f, 0.30f)), -f.across);
        }
        // Panes 2 m long with 1 m between them. With the lowest warehouse at 7 m their lower edge
        // is at 4.8 m, just level with the top of the doors, so a lower building would make them
        // overlap.
        for (float u = a0 + 2.0f; u + 2.0f < a1; u += 3.0f) {
            glm::vec3 p0 = f.at(u, height - 2.2f, out), p1 = f.at(u, height - 1.0f, out);
            glm::vec3 p2 = f.at(u + 2.0f, height - 1.0f, out),
                      p3 = f.at(u + 2.0f, height - 2.2f, out);
            b.day(centre).quad(p0, p1, p2, p3, rgba(glass), -f.across);
            // At night a pane is in either the glow mesh or the night mesh, not both, so a lit and
            // a dark pane never lie in the same plane.
            if (rnd.chance(0.5f)) {
                b.glow(centre).quad(p0, p1, p2, p3, rgba(glm::vec3(0.95f, 0.92f, 0.80f)),
                                    -f.across);
                if (b.litAtDusk())
                    b.duskQuad(centre, p0, p1, p2, p3, rgba(glm::vec3(0.95f, 0.90f, 0.74f)),
                               -f.across);
            } else
                b.night(centre).quad(p0, p1, p2, p3, rgba(glass * 0.4f), -f.across);
        }
        // The collider is a plain box up to the eaves; the ridge above it is drawn but not solid.
        // Returning here skips the storeys of windows, which suit the other two styles.
        solidBox(b.solid, f, a0, a1, 0.0f, height, 0.0f, depth);
        return;
    }

    // Walls, a darker ground floor band, a roof with a plant room.
    box(both, f, a0, a1, 0.0f, height, 0.0f, depth, BoxPaint{rgba(wall), rgba(kRoof), rgba(kRoof)});
    box(both, f, a0 - 0.15f, a1 + 0.15f, height, height + 0.6f, -0.15f, depth + 0.15f,
        rgba(wall * 0.8f));
    // The plant room shifts sideways by at most a fifth of the width and is at most two fifths
    // wide, so its edge stays within 0.4 of the width from the middle and cannot hang over the
    // roof, which reaches 0.5.
    if (rnd.chance(0.7f)) {
        float w = std::min(width * 0.4f, 8.0f), d = std::min(depth * 0.4f, 6.0f);
        float off = rnd.range(-0.2f, 0.2f) * width;
        box(both, f, off - w * 0.5f, off + w * 0.5f, height + 0.6f, height + 3.2f,
            depth * 0.5f - d * 0.5f, depth * 0.5f + d * 0.5f, rgba(kConcrete * 0.85f));
    }
    solidBox(b.solid, f, a0, a1, 0.0f, height, 0.0f, depth);

    // Windows on the face to the road and both ends (and the back for the far rows):
    // each face is a strip of `across`/`along` positions with its outward normal.
    struct Face {
        glm::vec3 origin, axis, out;
        float width;
    };
    // Three faces: the front and the two ends. The back gets no windows. Each starts at one
    // corner, and `axis` leads from there along the face.
    std::vector<Face> faces = {
        {f.at(a0, 0, 0), f.along, -f.across, width},
        {f.at(a1, 0, 0), f.across, f.along, depth},
        {f.at(a0, 0, depth), -f.across, -f.along, depth},
    };
    // Farther back the panes run together into strips: fewer, wider quads.
    if (!nearRoad) {
        // This replaces the window widths chosen by style, so towers and flats in the rear rows
        // have the same bays and differ by colour, storey height and window height.
        bayW = 6.5f;
        winW = 5.6f;
    }
    const float litShare = style == Style::Tower ? 0.45f : 0.35f;
    const glm::vec3 warm(1.0f, 0.80f, 0.48f), cool(0.85f, 0.90f, 1.0f);
    for (const Face& face : faces) {
        // Whole bays only, with the rest split between the two sides: a 20 m front of flats in the
        // first row has 5 bays of 3.6 m and a margin of 1 m. A face narrower than one bay stays
        // blank.
        const int bays = static_cast<int>(face.width / bayW);
        if (bays < 1) continue;
        const float margin = (face.width - static_cast<float>(bays) * bayW) * 0.5f;
        // The top metre is kept free of windows. Flats 20 m high give 19 / 3, so 6 storeys, and
        // the topmost window ends at 17.6 m.
        const int floors = static_cast<int>((height - 1.0f) / floorH);
        for (int fl = 0; fl < floors; ++fl) {
            // The ground floor is treated as shop fronts: taller panes from 0.4 m above the ground
            // to 0.4 m below the next storey, and below they fill nine tenths of the bay instead
            // of the style's window width.
            const float y0 = static_cast<float>(fl) * floorH + (fl == 0 ? 0.4f : 0.9f);
            const float y1 = fl == 0 ? floorH - 0.4f : y0 + winH;
            for (int k = 0; k < bays; ++k) {
                float u = margin + (static_cast<float>(k) + 0.5f) * bayW;
                float hw = fl == 0 ? bayW * 0.45f : winW * 0.5f;
                glm::vec3 base = face.origin + face.axis * u + face.out * 0.08f;
                glm::vec3 p0 = base - face.axis * hw + glm::vec3(0, y0, 0);
                glm::vec3 p1 = base - face.axis * hw + glm::vec3(0, y1, 0);
                glm::vec3 p2 = base + face.axis * hw + glm::vec3(0, y1, 0);
                glm::vec3 p3 = base + face.axis * hw + glm::vec3(0, y0, 0);
                // The same shade is used for the day pane and for its lit or dark version, so a
                // window keeps its character between them.
                float shade = rnd.range(0.85f, 1.15f);
                b.day(centre).quad(p0, p1, p2, p3, rgba(glass * shade), face.out);
                // A lit window draws one more random number, for its tint, than a dark one. The
                // stream therefore depends on the outcome, and changing a share here moves all
                // buildings placed afterwards.
                if (rnd.chance(fl == 0 ? 0.7f : litShare)) {
                    const glm::vec4 lit = rgba((rnd.chance(0.7f) ? warm : cool) * shade);
                    b.glow(centre).quad(p0, p1, p2, p3, lit, face.out);
                    if (b.litAtDusk()) b.duskQuad(centre, p0, p1, p2, p3, lit, face.out);
                } else
                    b.night(centre).quad(p0, p1, p2, p3, rgba(glass * 0.35f * shade), face.out);
            }
        }
    }
}

// A distant tower beyond the world's edge: a box with bands of window per floor on
// the faces the circuit sees, some bands' panes lit at night.
void skylineTower(Builder& b, Random& rnd, const Frame& f, float width, float depth, float height) {
    static const glm::vec3 walls[] = {
        {0.52f, 0.56f, 0.62f}, {0.66f, 0.64f, 0.60f}, {0.40f, 0.44f, 0.50f}, {0.72f, 0.70f, 0.66f}};
    const glm::vec3 wall = walls[rnd.pick(4)] * rnd.range(0.9f, 1.05f);
    const glm::vec3 glass =
        glm::mix(glm::vec3(0.15f, 0.22f, 0.32f), glm::vec3(0.32f, 0.42f, 0.52f), rnd.unit());
    const glm::vec3 centre = f.at(0.0f, 0.0f, depth * 0.5f);
    const float a0 = -width * 0.5f, a1 = width * 0.5f;
    // No collider is added for these towers, unlike the buildings in the streets; they are scenery
    // to look at from a distance.
    box(b.both(centre), f, a0, a1, 0.0f, height, 0.0f, depth,
        BoxPaint{rgba(wall), rgba(kRoof), rgba(kRoof)});
    struct Face {
        glm::vec3 origin, axis, out;
        float width;
    };
    const Face faces[] = {{f.at(a0, 0, 0), f.along, -f.across, width},
                          {f.at(a1, 0, 0), f.across, f.along, depth},
                          {f.at(a0, 0, depth), -f.across, -f.along, depth}};
    const glm::vec3 warm(1.0f, 0.80f, 0.48f);
    for (const Face& face : faces) {
        // Whole storeys are painted as one or two long bands to keep the quad count low. A 25 m
        // face has two bands of 12 m, with half a metre of wall left at each end.
        const int pieces = face.width > 18.0f ? 2 : 1;
        const float piece = (face.width - 1.0f) / static_cast<float>(pieces);
        // Bands 1.8 m high every 3.6 m, stopping short of the roof: a 22 m tower gets five, the
        // last starting at 17.4 m.
        for (float y = 3.0f; y + 2.0f < height; y += 3.6f)
            for (int k = 0; k < pieces; ++k) {
                float u0 = 0.5f + piece * static_cast<float>(k), u1 = u0 + piece;
                glm::vec3 o = face.origin + face.out * 0.1f;
                glm::vec3 p0 = o + face.axis * u0 + glm::vec3(0, y, 0);
                glm::vec3 p1 = o + face.axis * u0 + glm::vec3(0, y + 1.8f, 0);
                glm::vec3 p2 = o + face.axis * u1 + glm::vec3(0, y + 1.8f, 0);
                glm::vec3 p3 = o + face.axis * u1 + glm::vec3(0, y, 0);
                b.day(centre).quad(p0, p1, p2, p3, rgba(glass), face.out);
                if (rnd.chance(0.3f)) {
                    const glm::vec4 lit = rgba(warm * rnd.range(0.8f, 1.0f));
                    b.glow(centre).quad(p0, p1, p2, p3, lit, face.out);
                    if (b.litAtDusk()) b.duskQuad(centre, p0, p1, p2, p3, lit, face.out);
                } else
                    b.night(centre).quad(p0, p1, p2, p3, rgba(glass * 0.35f), face.out);
            }
    }
}

// A jersey barrier segment on the verge, its foot following the skirt.
void barrier(Builder& b, const Sample& f, float side, float groundY, int index) {
    // `side` is -1 for left and 1 for right, so `lat` is a signed distance along the road's right
    // vector.
    float lat = side * (track::wallOffset(f) + 0.35f);
    // Sunk 10 cm below the skirt at its centre, so that no gap shows under the foot where the
    // slope varies.
    float foot = track::skirtHeight(f, lat, groundY) - 0.1f;
    Frame fr = frameFor(f.pos + f.right * lat, f.tangent);
    fr.origin.y = foot;
    // One in six is red, counted by the index that the caller raises for each barrier placed.
    glm::vec4 c = rgba(index % 6 == 0 ? glm::vec3(0.80f, 0.22f, 0.16f) : kConcrete * 1.12f);
    // 3.9 m long to suit a placing step of about 4 m, which leaves a narrow joint between
    // neighbours. The collider below is 7 cm thicker on each face than what is drawn.
    box(b.both(fr.origin), fr, -1.95f, 1.95f, 0.0f, 0.95f, -0.25f, 0.25f,
        BoxPaint{c, rgba(kConcrete), c});
    solidBox(b.solid, fr, -1.95f, 1.95f, 0.0f, 0.95f, -0.32f, 0.32f);
}

// A street lamp: pole on the verge, arm out over the verge, head at the arm's end.
void lamp(Builder& b, const Sample& f, float side, float groundY) {
    float lat = side * (track::wallOffset(f) + 1.4f);
    float foot = track::skirtHeight(f, lat, groundY) - 0.2f;
    // Frame with `across` pointing at the road.
    glm::vec3 base = f.pos + f.right * lat;
    base.y = foot;
    // Built by hand because `across` has to turn round with the side: the arm, the head and the
    // light are all placed at positive `across`, and so hang towards the road from either verge.
    Frame fr{base, f.tangent, -side * f.right};
    const float top = 8.6f, reach = 2.2f;
    glm::vec4 pole = rgba(kSteel);
    box(b.both(base), fr, -0.14f, 0.14f, 0.0f, top, -0.14f, 0.14f, pole);
    box(b.both(base), fr, -0.3f, 0.3f, 0.0f, 0.5f, -0.3f, 0.3f, rgba(kDarkConcrete));
    box(b.both(base), fr, -0.07f, 0.07f, top - 0.25f, top - 0.1f, 0.0f, reach, pole);
    box(b.both(base), fr, -0.3f, 0.3f, top - 0.35f, top - 0.1f, reach - 0.2f, reach + 0.45f, pole);
    // The lens under the head.
    auto p = [&](float a, float c) { return fr.at(a, top - 0.37f, c); };
    glm::vec3 l0 = p(-0.26f, reach - 0.15f), l1 = p(0.26f, reach - 0.15f),
              l2 = p(0.26f, reach + 0.4f), l3 = p(-0.26f, reach + 0.4f);
    // Three versions of the light: a dull lens by day, a bright face with a glowing box round it
    // at night, and the box alone for an evening, where it encloses the day lens and hides it.
    b.day(base).quad(l0, l1, l2, l3, rgba(kLampLens), {0, -1, 0});
    b.glow(base).quad(l0, l1, l2, l3, rgba(kLampLit), {0, -1, 0});
    box(b.glow(base), fr, -0.22f, 0.22f, top - 0.55f, top - 0.36f, reach - 0.1f, reach + 0.35f,
        rgba(kLampLit));
    box(b.dusk(base), fr, -0.22f, 0.22f, top - 0.55f, top - 0.36f, reach - 0.1f, reach + 0.35f,
        rgba(kLampLit));
    solidBox(b.solid, fr, -0.2f, 0.2f, 0.0f, top, -0.2f, 0.2f);
    // At 7.7 m, below the glowing box whose underside is at 8.05 m, so the light source is not
    // inside the lamp's own geometry.
    b.lamps.push_back(fr.at(0.0f, top - 0.9f, reach + 0.1f));
}

// A stack of shipping containers, ribbed long sides, `levels` high.
void containerStack(Builder& b, Random& rnd, const Frame& f, float length, int levels) {
    static const glm::vec3 colours[] = {
        {0.70f, 0.16f, 0.12f}, {0.12f, 0.30f, 0.62f}, {0.15f, 0.45f, 0.25f}, {0.85f, 0.45f, 0.10f},
        {0.55f, 0.38f, 0.22f}, {0.62f, 0.64f, 0.66f}, {0.85f, 0.75f, 0.20f}, {0.20f, 0.55f, 0.60f}};
    // w is half the width, so a container is 2.44 m across; h is the pitch of the levels.
    const float h = 2.6f, w = 1.22f;
    for (int lv = 0; lv < levels; ++lv) {
        glm::vec3 col = colours[rnd.pick(8)] * rnd.range(0.85f, 1.1f);
        // A 4 cm gap separates the levels: the lowest ends at 2.58 m and the next begins at 2.62
        // m, so the faces between them do not coincide.
        float y0 = static_cast<float>(lv) * h + 0.02f, y1 = y0 + h - 0.04f;
        float a0 = -length * 0.5f, a1 = length * 0.5f;
        Mesh& m = b.both(f.origin);
        // A 12.2 m container has 8 ribs a side, in alternating shades that suggest the corrugation
        // without any extra depth.
        const int ribs = std::max(4, static_cast<int>(length / 1.5f));
        for (int k = 0; k < ribs; ++k) {
            float u0 = a0 + length * static_cast<float>(k) / static_cast<float>(ribs);
            float u1 = a0 + length * static_cast<float>(k + 1) / static_cast<float>(ribs);
            glm::vec4 c = rgba(col * (k % 2 == 0 ? 1.0f : 0.82f));
            m.quad(f.at(u0, y0, w), f.at(u1, y0, w), f.at(u1, y1, w), f.at(u0, y1, w), c, f.across);
            m.quad(f.at(u1, y0, -w), f.at(u0, y0, -w), f.at(u0, y1, -w), f.at(u1, y1, -w), c,
                   -f.across);
        }
        glm::vec4 end = rgba(col * 0.7f), top = rgba(col * 0.9f);
        m.quad(f.at(a1, y0, -w), f.at(a1, y1, -w), f.at(a1, y1, w), f.at(a1, y0, w), end, f.along);
        m.quad(f.at(a0, y0, w), f.at(a0, y1, w), f.at(a0, y1, -w), f.at(a0, y0, -w), end, -f.along);
        m.quad(f.at(a0, y1, -w), f.at(a0, y1, w), f.at(a1, y1, w), f.at(a1, y1, -w), top,
               {0, 1, 0});
    }
    // One box for the whole stack, gaps and ribs ignored, since the drawn sides are flat.
    solidBox(b.solid, f, -length * 0.5f, length * 0.5f, 0.0f, static_cast<float>(levels) * h, -w,
             w);
}

// A fence: posts and three rails from a to b.
void fence(Builder& b, glm::vec3 a, glm::vec3 c, float groundY) {
    glm::vec3 d = c - a;
    // Both ends are brought to ground level before measuring, so a height difference in the
    // arguments does not lengthen the fence. Pieces under a metre are dropped, which also keeps a
    // zero direction away from frameFor.
    d.y = 0.0f;
    float len = glm::length(d);
    if (len < 1.0f) return;
    a.y = groundY;
    Frame f = frameFor(a, d);
    glm::vec4 post = rgba(glm::vec3(0.36f, 0.40f, 0.38f));
    Mesh& m = b.both(a + d * 0.5f);
    // Counts the gaps, so one more post than this is set: 12 m gives 2 gaps of 6 m and posts at 0,
    // 6 and 12. Under 4.5 m it is zero and a single post stands at the start; the max below keeps
    // the division valid for that case.
    int posts = static_cast<int>(len / 4.5f);
    for (int k = 0; k <= posts; ++k) {
        float u = len * static_cast<float>(k) / static_cast<float>(std::max(1, posts));
        box(m, f, u - 0.06f, u + 0.06f, 0.0f, 2.2f, -0.06f, 0.06f, post);
    }
    for (float y : {0.25f, 1.15f, 2.1f}) box(m, f, 0.0f, len, y, y + 0.07f, -0.035f, 0.035f, post);
    // The wire mesh as a faint band of close uprights' shade, both sides.
    glm::vec4 wire = rgba(glm::vec3(0.46f, 0.50f, 0.48f));
    // The same four corners are given twice with opposite outward directions, so there is a face
    // for viewers on either side.
    for (float side : {-1.0f, 1.0f})
        m.quad(f.at(0, 0.32f, 0.0f), f.at(0, 2.1f, 0.0f), f.at(len, 2.1f, 0.0f),
               f.at(len, 0.32f, 0.0f), wire, side * f.across);
    solidBox(b.solid, f, 0.0f, len, 0.0f, 2.2f, -0.08f, 0.08f);
}

// The rail bridge over the avenue: a deck on piers beyond the road's walls, parapets,
// a girder band, a parked train, and two lamps under the deck at night.
void railBridge(Builder& b, const SampledLine& line, float s, float groundY) {
    const Sample f = line.at(s);
    Frame fr = frameFor(f.pos, f.right);  // along the bridge = across the road
    fr.origin.y = groundY;
    const float road = f.pos.y;
    const float deck0 = road + 7.2f, deck1 = deck0 + 1.3f;
    // Measured from the middle, so the bridge is 140 m long. The whole of it is stored in the area
    // of its middle point.
    const float span = 70.0f, halfW = 4.8f;
    Mesh& m = b.both(fr.origin);
    glm::vec4 concrete = rgba(kConcrete), girder = rgba(glm::vec3(0.20f, 0.34f, 0.48f));
    // Only the piers and the abutments go into the collider; the deck, the parapets and the train
    // are drawn but not solid.
    box(m, fr, -span, span, deck0, deck1, -halfW, halfW,
        BoxPaint{concrete, rgba(kDarkConcrete), rgba(kDarkConcrete * 0.8f)}, true);
    box(m, fr, -span, span, deck0 + 0.25f, deck1 - 0.2f, -halfW - 0.1f, -halfW, girder);
    box(m, fr, -span, span, deck0 + 0.25f, deck1 - 0.2f, halfW, halfW + 0.1f, girder);
    for (float side : {-1.0f, 1.0f})
        box(m, fr, -span, span, deck1, deck1 + 1.1f, side * halfW - 0.2f, side * halfW + 0.2f,
            concrete);
    // Piers: a pair beyond each wall, then every 22 m out to the ends.
    const float first = track::wallOffset(f) + track::kWallThickness + 2.5f;
    for (float side : {-1.0f, 1.0f})
        for (float at = first; at < span; at += 22.0f) {
            float a = side * at;
            box(m, fr, a - 0.9f, a + 0.9f, groundY, deck0, -halfW + 0.6f, halfW - 0.6f,
                rgba(kConcrete * 0.9f));
            solidBox(b.solid, fr, a - 0.9f, a + 0.9f, groundY, deck0, -halfW + 0.6f, halfW - 0.6f);
        }
    // Abutments at the ends, down to the ground.
    for (float side : {-1.0f, 1.0f}) {
        // Fills the last 6 m at each end, from 64 to 70 m out on either side.
        float a0 = side > 0.0f ? span - 6.0f : -span, a1 = side > 0.0f ? span : -span + 6.0f;
        box(m, fr, a0, a1, groundY, deck0, -halfW, halfW, rgba(kConcrete * 0.85f));
        solidBox(b.solid, fr, a0, a1, groundY, deck0, -halfW, halfW);
    }
    // Rails and a train standing on them.
    for (float c : {-1.7f, -0.9f, 0.9f, 1.7f})
        box(m, fr, -span, span, deck1, deck1 + 0.18f, c - 0.06f, c + 0.06f, rgba(kSteel));
    const glm::vec3 cars[] = {{0.85f, 0.85f, 0.82f}, {0.75f, 0.15f, 0.12f}, {0.85f, 0.85f, 0.82f}};
    for (int k = 0; k < 3; ++k) {
        // Cars 20 m long at a pitch of 21 m: they stand at -38 to -18, -17 to 3 and 4 to 24, with
        // a metre between them.
        float a0 = -38.0f + static_cast<float>(k) * 21.0f;
        box(m, fr, a0, a0 + 20.0f, deck1 + 0.6f, deck1 + 4.1f, -1.5f, 1.5f,
            BoxPaint{rgba(cars[k]), rgba(kSteel), rgba(kSteel)});
        // The window band is 5 cm wider than the body on both sides, so it shows in front of the
        // car's colour and needs no cut-out.
        box(m, fr, a0 + 0.5f, a0 + 19.5f, deck1 + 2.4f, deck1 + 3.3f, -1.55f, 1.55f,
            rgba(glm::vec3(0.12f, 0.16f, 0.20f)));
    }
    // Lights under the deck, over the verges either side.
    for (float side : {-1.0f, 1.0f}) {
        // One metre beyond the kerbs, measured from the road's width under the bridge, so the
        // lamps hang over the verge and not over the lane.
        float a = side * (f.halfWidth + track::kKerbWidth + 1.0f);
        box(b.both(fr.origin), fr, a - 0.5f, a + 0.5f, deck0 - 0.15f, deck0, -0.3f, 0.3f,
            rgba(kSteel));
        b.lamps.push_back(fr.at(a, deck0 - 0.6f, 0.0f));
        glm::vec3 l0 = fr.at(a - 0.45f, deck0 - 0.16f, -0.25f),
                  l1 = fr.at(a + 0.45f, deck0 - 0.16f, -0.25f),
                  l2 = fr.at(a + 0.45f, deck0 - 0.16f, 0.25f),
                  l3 = fr.at(a - 0.45f, deck0 - 0.16f, 0.25f);
        b.glow(fr.origin).quad(l0, l1, l2, l3, rgba(kLampLit), {0, -1, 0});
        b.day(fr.origin).quad(l0, l1, l2, l3, rgba(kLampLens), {0, -1, 0});
        b.duskQuad(fr.origin, l0, l1, l2, l3, rgba(kLampLit), {0, -1, 0});
    }
}

// A quayside gantry crane: four legs astride a rail, a cross beam, a boom out over
// the water (along +x) and a cab.
void crane(Builder& b, glm::vec3 at, float groundY) {
    // `along` is +x, so boom positions are distances towards the water. Set 12 m inland by its
    // caller, the crane has its boom tip, 48 m out, 36 m past the quay.
    Frame fr = frameFor({at.x, groundY, at.z}, {1, 0, 0});  // along = out over the water
    Mesh& m = b.both(fr.origin);
    glm::vec4 red = rgba(glm::vec3(0.78f, 0.20f, 0.12f)), white = rgba(glm::vec3(0.88f));
    for (float a : {-6.0f, 6.0f})
        for (float c : {-5.0f, 5.0f}) {
            box(m, fr, a - 0.6f, a + 0.6f, 0.0f, 30.0f, c - 0.6f, c + 0.6f, red);
            // Only the legs are solid; the beams and the boom begin at 27 m or higher.
            solidBox(b.solid, fr, a - 0.6f, a + 0.6f, 0.0f, 30.0f, c - 0.6f, c + 0.6f);
        }
    for (float c : {-5.0f, 5.0f}) box(m, fr, -6.6f, 6.6f, 27.0f, 29.0f, c - 0.7f, c + 0.7f, white);
    for (float a : {-6.0f, 6.0f}) box(m, fr, a - 0.7f, a + 0.7f, 28.0f, 30.0f, -5.6f, 5.6f, red);
    box(m, fr, -14.0f, 48.0f, 30.0f, 32.2f, -1.4f, 1.4f, white);
    box(m, fr, -14.0f, -7.0f, 32.2f, 35.0f, -2.5f, 2.5f, rgba(kDarkConcrete));
    box(m, fr, 4.0f, 7.0f, 27.5f, 30.0f, -1.2f, 1.2f, rgba(glm::vec3(0.85f, 0.75f, 0.2f)));
    box(m, fr, -1.0f, 1.0f, 32.2f, 42.0f, -1.0f, 1.0f, red);
}

// The paved ground out to the edge of the world: pavements by the road, car parks
// and yards further out, the harbour basin east of the quay.
Mesh ground(const Clearance& clear, const SampledLine& line, float groundY, float waterX) {
    Mesh m;
    const glm::vec4 bounds = track::lineBounds(line);
    const float minX = bounds.x, minZ = bounds.y, maxX = bounds.z, maxZ = bounds.w;
    const float margin = track::kGroundMargin + 60.0f;
    // The ground has its own 20 m tiles, unrelated to the 2 m cells of Clearance. Their start is
    // rounded down to a multiple of 20, so tile borders fall on round world coordinates.
    constexpr float kCell = 20.0f;
    const float x0 = std::floor((minX - margin) / kCell) * kCell;
    const float z0 = std::floor((minZ - margin) / kCell) * kCell;
    const int nx = static_cast<int>(std::ceil((maxX + margin - x0) / kCell));
    const int nz = static_cast<int>(std::ceil((maxZ + margin - z0) / kCell));
    // A stream of its own, so the number of ground tiles has no effect on how the buildings are
    // drawn.
    Random rnd(77);
    const float y = groundY + 0.01f;
    for (int j = 0; j < nz; ++j)
        for (int i = 0; i < nx; ++i) {
            float ax = x0 + static_cast<float>(i) * kCell, az = z0 + static_cast<float>(j) * kCell;
            glm::vec2 mid(ax + kCell * 0.5f, az + kCell * 0.5f);
            float c = clear.at(mid);
            glm::vec3 col;
            float v = rnd.range(-0.05f, 0.05f);
            // A tile takes one colour by its centre. The tests run in order: water first, then
            // pavement near the road, then the two kinds of yard. The water is the same flat plane
            // as the land, told apart by colour alone.
            if (mid.x > waterX) {
                col = glm::vec3(0.10f, 0.20f, 0.24f) * (1.0f + v);
            } else if (c < 34.0f) {
                col = glm::vec3(0.50f, 0.49f, 0.46f) * (1.0f + v);  // pavement
            } else if ((i / 3 + j / 2) % 3 == 0) {
                col = glm::vec3(0.26f, 0.26f, 0.27f) * (1.0f + 2.0f * v);  // car park
            } else {
                col = glm::vec3(0.40f, 0.39f, 0.36f) * (1.0f + 2.0f * v);  // yard concrete
            }
            m.quad({ax, y, az}, {ax, y, az + kCell}, {ax + kCell, y, az + kCell},
                   {ax + kCell, y, az}, rgba(col), {0, 1, 0});
        }
    // The quay's edge along the water.
    Frame edge = frameFor({waterX, groundY, z0}, {0, 0, 1});
    box(m, edge, 0.0f, static_cast<float>(nz) * kCell, 0.0f, 0.35f, -0.6f, 0.0f,
        rgba(kConcrete * 1.1f));
    return m;
}

// Brings a distance along the lap into the range from 0 to the length. fmod keeps the sign of its
// input, so -4 on a 1000 m lap stays -4 until the length is added to give 996. The length must be
// above zero.
float wrap(float s, float length) {
    float w = std::fmod(s, length);
    return w < 0.0f ? w + length : w;
}

// What the scenery file places (data/scenery/modern.scenery).
struct Placements {
    // The bridge's distance along the lap, and the full length, measured across the road, of the
    // strip that is reserved under it.
    float bridgeS = 0.0f, bridgeClear = 0.0f;
    std::vector<glm::vec4> yards;  // min x, min z, max x, max z
    std::vector<float> cranes;     // z on the harbour's edge
};

Placements readPlacements(const SceneryFile& f) {
    Placements out;
    constexpr float kFar = 5000.0f;
    // A separate flag, because 0 is a permitted position and so cannot mean that no bridge has
    // been given.
    bool bridge = false;
    for (const SceneryRow& r : f.rows()) {
        if (r.kind == "bridge") {
            f.arity(r, 2, 2);
            if (bridge) f.fail(r, "there is one bridge");
            bridge = true;
            out.bridgeS = f.number(r, 0, 0.0f, 100000.0f);
            out.bridgeClear = f.number(r, 1, 0.0f, 1000.0f);
        } else if (r.kind == "yard") {
            f.arity(r, 4, 4);
            glm::vec4 y(f.number(r, 0, -kFar, kFar), f.number(r, 1, -kFar, kFar),
                        f.number(r, 2, -kFar, kFar), f.number(r, 3, -kFar, kFar));
            // Both sizes must be above zero, so a yard with swapped corners or no width is
            // reported with its row.
            if (y.z <= y.x || y.w <= y.y) f.fail(r, "X1 Z1 must lie beyond X0 Z0");
            out.yards.push_back(y);
        } else if (r.kind == "crane") {
            f.arity(r, 1, 1);
            out.cranes.push_back(f.number(r, 0, -kFar, kFar));
        } else {
            f.fail(r, "unknown placement (bridge, yard or crane)");
        }
    }
    if (!bridge)
        throw SceneryFileError("scenery " + f.file().string() + ": no bridge ('bridge S CLEAR')");
    return out;
}

// The placements, read once; a faulty file is reported by every call.
const Placements& placements() {
    return shippedPlacements<Placements>("modern", readPlacements);
}

// The surroundings, laid out a layer at a time; the steps run in the order below, each
// drawing from the one random stream where it did before.
class World {
  public:
    // Members are set in the order in which they are declared, so line_ has to stay ahead of
    // clear_, which reads it. The geometry and the placements are held by reference and must
    // outlive this object.
    World(const TrackGeometry& geo, const Placements& places)
        : geo_(geo), line_(geo.line), groundY_(geo.def.groundY), places_(places), clear_(line_) {
        float minX = INFINITY, maxX = -INFINITY;
        for (const Sample& f : line_.samples) {
            minX = std::min(minX, f.pos.x);
            maxX = std::max(maxX, f.pos.x);
        }
        // The harbour: east of the quay, the farthest east stretch of the line.
        waterX_ = maxX + 40.0f;
    }

    // The bridge, yards and cranes come first because they have fixed places and claim their
    // ground; the buildings then take what is left. Barriers and lamps look at the distance to the
    // road only. finish() empties the builder, so this is called once per object.
    Built build() {
        putUpBridge();
        for (const glm::vec4& yard : places_.yards) layContainerYard(yard);
        putUpCranes();
        lineTheStreets();
        setBarriers();
        putUpStreetLamps();
        raiseSkyline();
        return b_.finish(ground(clear_, line_, groundY_, waterX_));
    }

  private:
    // The rail bridge, and the stretch round it kept clear of anything tall.
    void putUpBridge() {
        Sample f = line_.at(places_.bridgeS);
        // Half sizes: half the clear length across the road and 8 m along it each way, so a 16 m
        // wide strip is reserved. Buildings ask fits() and so stay out of it.
        clear_.claim({f.pos.x, f.pos.z}, glm::vec2(f.right.x, f.right.z),
                     {places_.bridgeClear * 0.5f, 8.0f});
        railBridge(b_, line_, places_.bridgeS, groundY_);
    }

    // A container yard inside the quay: rows of stacks two wide, lanes between them
    // for the straddle carriers, and a fence round it where it does not come near the
    // road.
    void layContainerYard(const glm::vec4& box) {
        const glm::vec2 yardLo(box.x, box.y), yardHi(box.z, box.w);
        for (float x = yardLo.x + 8.0f; x + 8.0f < yardHi.x; x += 11.0f) {
            for (float z = yardLo.y + 10.0f; z + 10.0f < yardHi.y; z += 14.5f) {
                for (float dx : {0.0f, 2.55f}) {
                    glm::vec2 c(x + dx, z + 6.5f);
                    // Containers keep 8 m from the kerbs. This test comes before the random gap,
                    // so a spot with no room draws nothing from the stream.
                    if (!clear_.fits(c, {0, 1}, {6.3f, 1.25f}, 8.0f)) continue;
                    if (rnd_.chance(0.12f)) continue;  // gaps in the rows
                    clear_.claim(c, {0, 1}, {6.3f, 1.25f});
                    // One to three containers high.
                    int levels = 1 + rnd_.pick(3);
                    containerStack(b_, rnd_, frameFor({c.x, groundY_, c.y}, {0, 0, 1}), 12.2f,
                                   levels);
                }
            }
        }
        const glm::vec3 p[4] = {{yardLo.x - 4.0f, 0, yardLo.y - 4.0f},
                                {yardHi.x + 2.0f, 0, yardLo.y - 4.0f},
                                {yardHi.x + 2.0f, 0, yardHi.y + 2.0f},
                                {yardLo.x - 4.0f, 0, yardHi.y + 2.0f}};
        // The modulo joins the last corner to the first and closes the outline.
        for (int k = 0; k < 4; ++k) {
            glm::vec3 a = p[k], c = p[(k + 1) % 4];
            // Rounding down makes the sections 12 m or longer: a 100 m side has 8 of 12.5 m, and
            // the one with q = 4 is left out as the gate. A side under 12 m has no sections, so
            // the divisions by `steps` below are not reached.
            const int steps = static_cast<int>(glm::length(c - a) / 12.0f);
            for (int q = 0; q < steps; ++q) {
                glm::vec3 u = glm::mix(a, c, static_cast<float>(q) / static_cast<float>(steps));
                glm::vec3 v = glm::mix(a, c, static_cast<float>(q + 1) / static_cast<float>(steps));
                if (q == steps / 2) continue;  // a gate
                // Both ends are tested, and a section with either end within 6 m of the kerbs is
                // left out, so the fence breaks off where the road comes by.
                if (clear_.at({u.x, u.z}) < 6.0f || clear_.at({v.x, v.z}) < 6.0f) continue;
                fence(b_, u, v, groundY_);
            }
        }
    }

    // The cranes on the harbour's edge.
    void putUpCranes() {
        for (float z : places_.cranes) {
            glm::vec2 c(waterX_ - 12.0f, z);
            if (clear_.at(c) < 12.0f) continue;
            crane(b_, {c.x, groundY_, c.y}, groundY_);
            // Covers the legs, which reach 6.6 m along x and 5.6 m along z from the centre, so
            // that no building is set between them.
            clear_.claim(c, {1, 0}, {8.0f, 7.0f});
        }
    }

    // Buildings in rows along both sides of the line: towers downtown (west and north
    // west), flats to the north east, warehouses to the south and inside the loop.
    static Style styleAt(glm::vec2 p, bool inside) {
        if (p.y < -130.0f || (inside && p.y < 40.0f)) return Style::Warehouse;
        if (inside) return p.x < 200.0f ? Style::Flats : Style::Warehouse;
        if (p.x < 60.0f || (p.y > 250.0f && p.x < 280.0f)) return Style::Tower;
        return Style::Flats;
    }
    void lineTheStreets() {
        for (float side : {-1.0f, 1.0f}) {
            for (int row = 0; row < 3; ++row) {
                // Each row starts 7 m further on than the one before, so that fronts in different
                // rows do not begin in step.
                float s = static_cast<float>(row) * 7.0f;
                while (s < line_.length) {
                    Sample f = line_.at(s);
                    float width = rnd_.range(14.0f, 28.0f), depth = rnd_.range(12.0f, 22.0f);
                    // The first row stands 3 to 11 m beyond the skirt and each further row 30 m
                    // deeper. That exceeds the greatest depth of towers and flats, 22 m.
                    float setback = track::kSkirtWidth + 3.0f + rnd_.range(0.0f, 8.0f) +
                                    static_cast<float>(row) * 30.0f;
                    glm::vec3 out = side * f.right;
                    glm::vec3 front = f.pos + out * (f.halfWidth + track::kKerbWidth + setback);
                    glm::vec2 c2(front.x + out.x * depth * 0.5f, front.z + out.z * depth * 0.5f);
                    glm::vec2 axis = glm::normalize(glm::vec2(f.tangent.x, f.tangent.z));
                    // The right-hand side of the direction of travel is taken as the inside of the
                    // loop.
                    bool inside = side > 0.0f;
                    Style style = styleAt(c2, inside);
                    if (style == Style::Warehouse) {
                        // Warehouses are larger, so their size is drawn again and the centre moved
                        // to match the new depth. The style is not looked up a second time for the
                        // new centre.
                        width = rnd_.range(30.0f, 50.0f);
                        depth = rnd_.range(20.0f, 30.0f);
                        c2 = glm::vec2(front.x + out.x * depth * 0.5f,
                                       front.z + out.z * depth * 0.5f);
                    }
                    if (c2.x > waterX_ - 30.0f ||
                        !clear_.fits(c2, axis, {width * 0.5f + 1.5f, depth * 0.5f + 1.5f},
                                     track::kSkirtWidth + 1.0f)) {
                        // With no room here, the search moves 5 m along and draws a new size, so a
                        // smaller building may fit in a short gap. Advancing on this path also
                        // ensures that the loop ends.
                        s += 5.0f;
                        continue;
                    }
                    // Claims the same footprint that was tested, with 1.5 m to spare all round.
                    // Near the end of the lap this is what stops a building from landing on those
                    // set at its beginning.
                    clear_.claim(c2, axis, {width * 0.5f + 1.5f, depth * 0.5f + 1.5f});
                    float height = 0.0f;
                    switch (style) {
                        case Style::Tower:
                            // Towers grow by 14 m per row so that those behind show over those in
                            // front: 18 to 34 m in the first row, 46 to 62 m in the third, and one
                            // in four is 20 m higher still.
                            height = rnd_.range(18.0f, 34.0f) + static_cast<float>(row) * 14.0f +
                                     (rnd_.chance(0.25f) ? 20.0f : 0.0f);
                            break;
                        case Style::Flats:
                            height = rnd_.range(10.0f, 22.0f) + static_cast<float>(row) * 4.0f;
                            break;
                        case Style::Warehouse:
                            height = rnd_.range(7.0f, 11.0f);
                            break;
                    }
                    // The frame's `across` points away from the road, its origin at the
                    // middle of the face to the road.
                    Frame fr{{front.x, groundY_, front.z}, -side * f.tangent, out};
                    // The road's right vector can tilt with the banking, so it is levelled, and
                    // `along` is worked out again from it to keep walls upright and corners
                    // square.
                    fr.across.y = 0.0f;
                    fr.across = glm::normalize(fr.across);
                    fr.along = glm::normalize(glm::vec3(fr.across.z, 0.0f, -fr.across.x));
                    building(b_, rnd_, fr, width, depth, height, style, row == 0);
                    s += width + rnd_.range(3.0f, 8.0f);
                }
            }
        }
    }

    // Jersey barriers along the verges where no wall stands, on the straights.
    void setBarriers() {
        const SampledLine& line = line_;
        const std::size_t n = line.size();
        // Turns 4 m into a number of samples, at least one so that the loop advances: with samples
        // 1 m apart, every fourth one is used.
        const int every = std::max(1, static_cast<int>(std::lround(4.0f / line.spacing)));
        int index = 0;
        for (std::size_t i = 0; i < n; i += static_cast<std::size_t>(every)) {
            const Sample& f = line[i];
            // Straights only, and long enough for a run of a few segments.
            bool straight = true;
            for (int d = -8; d <= 8; ++d)
                straight =
                    straight &&
                    std::abs(
                        line[i + n + static_cast<std::size_t>(d + static_cast<int>(n))].curvature) <
                        1.0f / 150.0f;
            // Straight means that the bend radius is above 150 m at all 17 samples from 8 before
            // to 8 after.
            if (!straight) continue;
            for (int sideIndex = 0; sideIndex < 2; ++sideIndex) {
                const auto& mask = sideIndex == 0 ? geo_.walls.left : geo_.walls.right;
                float side = sideIndex == 0 ? -1.0f : 1.0f;
                bool walled = false;
                // A wall within three samples either way rules the spot out, so barriers stop
                // short of a wall's end. Adding n twice keeps the unsigned index from going below
                // zero at the start line: i = 1, d = -3 and n = 500 give 998, which wraps to 498.
                for (int d = -3; d <= 3; ++d)
                    walled = walled ||
                             mask[(i + n + static_cast<std::size_t>(d + static_cast<int>(n))) % n];
                if (walled) continue;
                glm::vec3 p = f.pos + f.right * side * (track::wallOffset(f) + 0.35f);
                // Clear of every other stretch of road too (the field reads low by a
                // cell and a half: this keeps the barrier's line, 2 m off the kerbs).
                if (clear_.at({p.x, p.z}) < 0.4f) continue;
                // The index goes up only for barriers that are really placed, over both sides
                // together, so gaps do not upset the count of coloured ones.
                barrier(b_, f, side, groundY_, index++);
            }
        }
    }

    // Street lamps, alternating sides every 44 m, the pole behind the barrier line.
    void putUpStreetLamps() {
        int k = 0;
        // k advances even when a lamp is skipped, so the side depends on the place along the lap
        // and not on how many lamps stand before it. The last 20 m are left free, because the
        // lap's first lamp follows 10 m after the start.
        for (float s = 10.0f; s + 20.0f < line_.length; s += 44.0f, ++k) {
            float side = k % 2 == 0 ? -1.0f : 1.0f;
            // The bridge test works across the start line. With the bridge at 5 m on a 1000 m lap
            // and a lamp at 995 m, the sum is 1020, wraps to 20, and less 30 gives -10, which is
            // within 14 m and so is skipped.
            Sample f = line_.at(s);
            // Not under the bridge deck.
            if (std::abs(wrap(s - places_.bridgeS + 30.0f, line_.length) - 30.0f) < 14.0f) continue;
            glm::vec3 p = f.pos + f.right * side * (track::wallOffset(f) + 1.4f);
            // If another stretch of road is too near on the chosen side, the lamp moves to the
            // opposite verge. The position is then worked out and tested once more, and the lamp
            // is dropped if neither side has room.
            if (clear_.at({p.x, p.z}) < 1.4f) side = -side;
            p = f.pos + f.right * side * (track::wallOffset(f) + 1.4f);
            if (clear_.at({p.x, p.z}) < 1.4f) continue;
            lamp(b_, f, side, groundY_);
        }
    }

    // The skyline beyond the world's edge wall, north, west and south (the harbour
    // opens to the east).
    void raiseSkyline() {
        const float groundY = groundY_;
        float lx = INFINITY, hx = -INFINITY, lz = INFINITY, hz = -INFINITY;
        for (const Sample& f : line_.samples) {
            // The outer edge of the skirt, so the bounds taken here include the width of the road
            // and not just its centre line.
            float reach = f.halfWidth + track::kKerbWidth + track::kSkirtWidth;
            lx = std::min(lx, f.pos.x - reach);
            hx = std::max(hx, f.pos.x + reach);
            lz = std::min(lz, f.pos.z - reach);
            hz = std::max(hz, f.pos.z + reach);
        }
        const float m = track::kGroundMargin - 5.0f + 6.0f;  // beyond the edge wall
        lx -= m;
        lz -= m;
        hz += m;
        struct Edge {
            glm::vec3 from, along, out;
            float length;
        };
        // Each entry has a starting corner, a direction to walk and a direction away from the
        // circuit. The rows at high and low z stop 20 m short of the water, and the side at high x
        // has no row at all.
        const Edge edges[] = {
            {{lx, groundY, hz}, {1, 0, 0}, {0, 0, 1}, waterX_ - 20.0f - lx},
            {{lx, groundY, lz}, {0, 0, 1}, {-1, 0, 0}, hz - lz},
            {{lx, groundY, lz}, {1, 0, 0}, {0, 0, -1}, waterX_ - 20.0f - lx},
        };
        for (const Edge& e : edges) {
            // Towers are set one after another by their own widths with 2 to 10 m between them, so
            // they cannot overlap within a row and the clearance grid is not consulted.
            for (float u = 10.0f; u + 10.0f < e.length;) {
                float width = rnd_.range(16.0f, 30.0f), depth = rnd_.range(14.0f, 24.0f);
                float setback = rnd_.range(0.0f, 25.0f);
                glm::vec3 origin = e.from + e.along * (u + width * 0.5f) + e.out * setback;
                // `across` points away from the circuit, which turns the windowed front towards
                // it. The tower is centred on its origin, so it does not matter which way `along`
                // runs.
                Frame fr{origin, glm::normalize(glm::cross(glm::vec3(0, 1, 0), e.out)), e.out};
                skylineTower(b_, rnd_, fr, width, depth, rnd_.range(22.0f, 70.0f));
                u += width + rnd_.range(2.0f, 10.0f);
            }
        }
    }

    const TrackGeometry& geo_;
    const SampledLine& line_;
    const float groundY_;
    const Placements& places_;
    // Holds what has been claimed so far as well as the distance to the road, so it changes with
    // each step.
    Clearance clear_;
    Builder b_;
    // The fixed seed gives the same city on each run. Adding, removing or reordering a single draw
    // in any step changes everything placed after it.
    Random rnd_{2024};
    // World x of the quay's edge, 40 m east of the line's easternmost point. The ground colours,
    // the cranes, the buildings and the skyline all measure from it.
    float waterX_ = 0.0f;
};

Built build(const TrackGeometry& geo) {
    return World(geo, placements()).build();
}

// The key is the geometry's address and entries are never removed, so a circuit must stay at its
// address, unchanged, once its scenery is built. The lock is held during the build, so a second
// caller waits for the result and does not build it again.
const Built& built(const TrackGeometry& geo) {
    static std::mutex lock;
    static std::map<const TrackGeometry*, std::unique_ptr<Built>> cache;
    std::lock_guard<std::mutex> guard(lock);
    auto& slot = cache[&geo];
    // If the placements cannot be read, the exception leaves the slot empty and the next call
    // tries again. The unique_ptr keeps the result in place, so the returned reference survives
    // later additions to the map.
    if (!slot) slot = std::make_unique<Built>(build(geo));
    return *slot;
}

// Adds one drawn object that shares ownership of its mesh, so loading the scene again creates new
// objects but no new geometry.
void view(eng::Scene& s, eng::GameObject& parent, const std::string& name,
          std::shared_ptr<const RenderMesh> mesh, const char* material) {
    eng::GameObject& o = s.create(name, &parent);
    auto& v = o.add<MeshView>();
    v.mesh = std::move(mesh);
    v.material = material;
}

}  // namespace

// Reading the placements is enough to find a fault, so this can be called without a scene or a
// circuit. buildModernScenery does not catch the same error, so asking here first gives a message
// instead of an exception.
std::string modernSceneryProblem() {
    try {
        placements();
    } catch (const SceneryFileError& e) {
        return e.what();
    }
    return {};
}

void buildModernScenery(eng::Scene& s, eng::GameObject& envDay, eng::GameObject& envNight,
                        const track::TrackGeometry& circuit) {
    // A reference into the cache; the first call for a circuit pays for the whole build and later
    // ones just create objects.
    const Built& b = built(circuit);
    for (bool night : {false, true}) {
        eng::GameObject& env = night ? envNight : envDay;
        view(s, env, "Ground", b.ground, "painted");
        const auto& blocks = night ? b.night : b.day;
        for (std::size_t i = 0; i < blocks.size(); ++i)
            view(s, env, "Block" + std::to_string(i + 1), blocks[i], "painted");
        eng::GameObject& solid = s.create("Solid", &env);
        solid.layer = eng::layers::Default;
        // Both environments use the same collision mesh, so what can be hit does not differ
        // between day and night.
        solid.add<eng::MeshCollider>().mesh = b.solid;
        if (night) {
            for (std::size_t i = 0; i < b.glow.size(); ++i)
                view(s, env, "Glow" + std::to_string(i + 1), b.glow[i], "painted_glow");
        } else {
            // Raced under the night sky the day's streets are an evening's: lamps on
            // and some windows lit.
            eng::GameObject& dusk = s.create("Dusk", &env);
            // The evening glow sits under an object of its own so that this one component governs
            // all of it, while the day meshes beside it are unaffected.
            dusk.add<LitUnderNightSky>();
            for (std::size_t i = 0; i < b.dusk.size(); ++i)
                view(s, dusk, "DuskGlow" + std::to_string(i + 1), b.dusk[i], "painted_glow");
        }
        // Both environments get the full set of lamps, because the day one may also be raced under
        // the night sky; nightOnly marks them as lights for the dark.
        eng::GameObject& lamps = s.create("Lamps", &env);
        for (std::size_t i = 0; i < b.lamps.size(); ++i) {
            eng::GameObject& o = s.create("Lamp" + std::to_string(i + 1), &lamps);
            o.setPosition(b.lamps[i]);
            auto& light = o.add<eng::Light>();
            light.type = eng::Light::Type::Point;
            light.color = {1.0f, 0.82f, 0.56f};
            light.intensity = 2.0f;
            light.range = 30.0f;
            light.nightOnly = true;
            // The lamp heads are already part of the meshes, so the light is told not to draw a
            // body.
            light.drawBody = false;
        }
    }
}

}  // namespace content

/*
 * Turns the sampled centre line into triangle meshes for the road and kerbs, the terrain, the
 * walls and the ramp wedges, and pairs a mesh with a plain copy for physics. Each builder computes
 * cross sections along the line, joins neighbouring ones with quads in a MeshBuilder, and takes
 * the mesh from finish(), which derives the normals. The pieces meet because they share their
 * heights: kerbTop gives both the kerb's outer edge and the terrain's first ring, and skirtHeight
 * shapes the skirt and sets the wall feet. Terrain and walls therefore need the same groundY.
 * Around the lap, index n wraps to sample 0, so code that runs to n must handle the seam itself.
 */
#include "content/track/track_mesh.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace content::track {

namespace {

// A small builder: vertices with colour and surface, quads wound to face a side.
struct MeshBuilder {
    RenderMesh m;

    // Appends to five parallel arrays that must stay the same length, and returns the shared
    // index. The normal starts at zero because finish() sums into it. Triangles that reuse a
    // vertex are shaded smoothly across it; separate vertices at the same place keep a hard edge.
    uint32_t vertex(const glm::vec3& p, const glm::vec4& c, SurfaceId s, const glm::vec2& uv) {
        m.positions.push_back(p);
        m.normals.emplace_back(0.0f);
        m.colors.push_back(c);
        m.uvs.push_back(uv);
        m.surfaces.push_back(s);
        return static_cast<uint32_t>(m.positions.size() - 1);
    }

    // The caller need not know the winding: if the cross product points away from `facing`, two
    // corners are swapped. `facing` can be rough and of any length, since only the sign of the dot
    // product counts.
    void triangle(uint32_t a, uint32_t b, uint32_t c, const glm::vec3& facing) {
        glm::vec3 n = glm::cross(m.positions[b] - m.positions[a], m.positions[c] - m.positions[a]);
        if (glm::dot(n, facing) < 0.0f) std::swap(b, c);
        m.indices.insert(m.indices.end(), {a, b, c});
    }

    // a-b one edge, c-d the next edge along (a next to c, b next to d).
    void quad(uint32_t a, uint32_t b, uint32_t c, uint32_t d, const glm::vec3& facing) {
        // Both triangles share the diagonal b-c, so the corners go in strip order. Passing them in
        // order round the outline would make the triangles overlap and leave part of the quad
        // open.
        triangle(a, c, b, facing);
        triangle(b, c, d, facing);
    }

    // Area-weighted vertex normals from the triangles.
    RenderMesh finish() {
        for (std::size_t i = 0; i + 2 < m.indices.size(); i += 3) {
            uint32_t a = m.indices[i], b = m.indices[i + 1], c = m.indices[i + 2];
            glm::vec3 n =
                glm::cross(m.positions[b] - m.positions[a], m.positions[c] - m.positions[a]);
            // The cross product is left unnormalised on purpose: its length is twice the
            // triangle's area, which is what gives large triangles more weight.
            m.normals[a] += n;
            m.normals[b] += n;
            m.normals[c] += n;
        }
        for (glm::vec3& n : m.normals) {
            float len = glm::length(n);
            // A vertex with no triangles, or whose triangles cancel out, has no direction to
            // normalise, so it points straight up instead of dividing by nearly zero.
            n = len > 1e-9f ? n / len : glm::vec3(0, 1, 0);
        }
        // A member is not moved implicitly on return, so without std::move the whole mesh would be
        // copied. The builder has given up its mesh afterwards, so call finish() once, last.
        return std::move(m);
    }
};

// A repeatable small variation per index, so flat colours read as ground.
float jitter(uint32_t i) {
    // Unsigned multiplication wraps by definition, so the same index gives the same value on every
    // run. The low 16 bits are scaled to -0.5..0.5; index 0 gives exactly -0.5.
    uint32_t h = i * 2654435761u;
    h ^= h >> 15;
    h *= 2246822519u;
    h ^= h >> 13;
    return static_cast<float>(h & 0xffffu) / 65535.0f - 0.5f;
}

// Brightens or darkens by a fraction and clamps each channel to 0..1, with alpha 1. The road
// passes 0.08 times a jitter of at most 0.5, so asphalt's 0.20 stays between 0.192 and 0.208.
glm::vec4 tint(const glm::vec3& c, float amount) {
    return glm::vec4(glm::clamp(c * (1.0f + amount), glm::vec3(0.0f), glm::vec3(1.0f)), 1.0f);
}

glm::vec3 surfaceColor(Surface s) {
    switch (s) {
        case Surface::Asphalt:
            return {0.20f, 0.20f, 0.22f};
        case Surface::Dirt:
            return {0.50f, 0.36f, 0.22f};
        case Surface::Mud:
            return {0.30f, 0.21f, 0.13f};
        case Surface::Grass:
            return {0.32f, 0.46f, 0.22f};
        case Surface::Concrete:
            return {0.40f, 0.40f, 0.39f};
    }
    // Reached only by a value outside the enumerators. With no default case, a compiler can still
    // warn when a new surface is not handled above.
    return {0.2f, 0.2f, 0.2f};
}

SurfaceId surfaceId(Surface s) {
    switch (s) {
        case Surface::Asphalt:
            return SurfaceId::Asphalt;
        case Surface::Dirt:
            return SurfaceId::Dirt;
        case Surface::Mud:
            return SurfaceId::Mud;
        case Surface::Grass:
            return SurfaceId::Grass;
        case Surface::Concrete:  // grips and sounds like asphalt
            return SurfaceId::Asphalt;
    }
    return SurfaceId::Asphalt;
}

const glm::vec3 kGrass{0.25f, 0.42f, 0.17f};
const glm::vec3 kVerge{0.36f, 0.40f, 0.20f};
const glm::vec3 kKerbRed{0.72f, 0.10f, 0.08f};
const glm::vec3 kKerbWhite{0.90f, 0.90f, 0.88f};
const glm::vec3 kConcrete{0.62f, 0.62f, 0.60f};
const glm::vec3 kRampWood{0.62f, 0.45f, 0.24f};
const glm::vec3 kRampStripe{0.85f, 0.72f, 0.10f};

// Eases from 0 to 1 with a flat slope at both ends, and holds the end values outside that range.
// For example 0.25 gives 0.0625 * 2.5 = 0.156, and 0.5 gives 0.5.
float smooth01(float u) {
    u = std::clamp(u, 0.0f, 1.0f);
    return u * u * (3.0f - 2.0f * u);
}

// How far the skirt may reach on the inside of a bend before its rings cross.
float skirtScale(const Sample& f, float side) {
    // Positive curvature turns right: the inside is the right side (+1).
    if (f.curvature * side <= 0.0f) return 1.0f;
    // Lines square to the road meet at the bend's centre, 1/curvature away, so the skirt stops at
    // 85% of that radius. With a 40 m radius and the kerb's outer edge 9 m out, 34 - 9 = 25 m are
    // left.
    float reach = 0.85f / std::abs(f.curvature) - (f.halfWidth + kKerbWidth);
    // In a very tight bend the reach can be zero or negative. The floor of 0.05 keeps the width
    // positive, which skirtHeight relies on when it divides by it.
    return std::clamp(reach / kSkirtWidth, 0.05f, 1.0f);
}

// `side` must be -1 or +1. The banked road plane is carried on to the kerb's outer edge and the
// raise added there, so both kerbs follow the bank.
float kerbTop(const Sample& f, float side) {
    return SampledLine::surfaceHeight(f, side * (f.halfWidth + kKerbWidth)) + kKerbRaise;
}

// Distances outward from the kerb's outer edge, before skirtScale shrinks them. They must
// increase, and the last must be kSkirtWidth so that the skirt comes down to the ground height.
constexpr std::array<float, 5> kRings = {0.0f, 2.0f, 6.0f, 12.0f, kSkirtWidth};

// Adds an axis-aligned box with flat faces.
void box(MeshBuilder& b, const glm::vec3& lo, const glm::vec3& hi, const glm::vec3& color) {
    const glm::vec3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    glm::vec3 centre = (lo + hi) * 0.5f, half = (hi - lo) * 0.5f;
    for (int a = 0; a < 3; ++a) {
        for (float sgn : {-1.0f, 1.0f}) {
            glm::vec3 n = axes[a] * sgn;
            // The other two axes in cyclic order span the face; for the Y faces, u is Z and v is
            // X.
            glm::vec3 u = axes[(a + 1) % 3], v = axes[(a + 2) % 3];
            glm::vec3 c = centre + n * half[a];
            // The dot product with a unit axis picks out the half extent along it. Texture
            // coordinates of half that value repeat every 4 m, as on the track walls.
            float hu = glm::dot(half, u), hv = glm::dot(half, v);
            uint32_t i0 = b.vertex(c - u * hu - v * hv, tint(color, 0.0f), SurfaceId::Wall, {0, 0});
            uint32_t i1 =
                b.vertex(c + u * hu - v * hv, tint(color, 0.0f), SurfaceId::Wall, {hu * 0.5f, 0});
            uint32_t i2 =
                b.vertex(c - u * hu + v * hv, tint(color, 0.0f), SurfaceId::Wall, {0, hv * 0.5f});
            uint32_t i3 = b.vertex(c + u * hu + v * hv, tint(color, 0.0f), SurfaceId::Wall,
                                   {hu * 0.5f, hv * 0.5f});
            // The four vertices belong to this face alone, so finish() gives it one flat normal
            // instead of rounding the box's edges.
            b.quad(i0, i1, i2, i3, n);
        }
    }
}

}  // namespace

// Gives the height at a lateral offset: the banked surface as far as the kerb's outer edge, then
// an eased fall from the kerb top to groundY. Halfway across the skirt the height is midway
// between the two, and beyond it stays at groundY.
float skirtHeight(const Sample& f, float lateral, float groundY) {
    float side = lateral < 0.0f ? -1.0f : 1.0f;
    float edge = f.halfWidth + kKerbWidth;
    float out = std::abs(lateral) - edge;
    // The kerb's raise is not included here, even exactly at the edge, so the height steps up just
    // outside it. Callers that need the edge itself must use kerbTop.
    if (out <= 0.0f) return SampledLine::surfaceHeight(f, lateral);
    float width = kSkirtWidth * skirtScale(f, side);
    return glm::mix(kerbTop(f, side), groundY, smooth01(out / width));
}

RenderMesh buildRoadMesh(const SampledLine& line) {
    MeshBuilder b;
    const std::size_t n = line.size();
    // Indexing an empty line would take a remainder by zero.
    if (n == 0) return b.finish();  // no line, no road
    // Road: three vertices across (left edge, centre, right edge) per sample, the first
    // repeated at the end so the texture runs on round the lap.
    std::vector<std::array<uint32_t, 3>> across(n + 1);
    for (std::size_t i = 0; i <= n; ++i) {
        const Sample& f = line[i];
        // The texture repeats every 10 m. The repeated first sample has s = 0, so the lap length
        // stands in for it; otherwise the last strip would run the whole lap's texture backwards.
        float v = (i == n ? line.length : f.s) / 10.0f;
        // Taking i % n gives the repeated section the same shade as the first, so no colour step
        // shows at the seam.
        glm::vec4 c = tint(surfaceColor(f.surface), 0.08f * jitter(static_cast<uint32_t>(i % n)));
        SurfaceId sid = surfaceId(f.surface);
        for (int k = 0; k < 3; ++k) {
            float lat = static_cast<float>(k - 1) * f.halfWidth;
            across[i][static_cast<std::size_t>(k)] = b.vertex(
                SampledLine::surfacePoint(f, lat), c, sid, {0.5f * static_cast<float>(k), v});
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        // Only used to choose the winding, so the near sample's normal is good enough for the
        // whole strip.
        glm::vec3 up = SampledLine::surfaceUp(line[i]);
        for (std::size_t k = 0; k < 2; ++k)
            b.quad(across[i][k], across[i][k + 1], across[i + 1][k], across[i + 1][k + 1], up);
    }
    // Kerbs: a raised strip either side; red and white on asphalt, a verge elsewhere.
    for (std::size_t i = 0; i < n; ++i) {
        const Sample& f0 = line[i];
        const Sample& f1 = line[i + 1];
        bool asphalt = f0.surface == Surface::Asphalt || f0.surface == Surface::Concrete;
        // Colours change every two segments: 0 and 1 are red, 2 and 3 white. At the default 2 m
        // sampling that makes bands of about 4 m.
        glm::vec3 col = asphalt ? ((i / 2) % 2 == 0 ? kKerbRed : kKerbWhite)
                                : surfaceColor(f0.surface) * 0.8f + kVerge * 0.2f;
        SurfaceId sid = asphalt ? SurfaceId::Kerb : SurfaceId::Verge;
        float v0 = f0.s / 10.0f, v1 = (i + 1 == n ? line.length : f1.s) / 10.0f;
        for (float side : {-1.0f, 1.0f}) {
            auto inner = [&](const Sample& f) {
                return SampledLine::surfacePoint(f, side * f.halfWidth);
            };
            auto outer = [&](const Sample& f) {
                glm::vec3 p = SampledLine::surfacePoint(f, side * (f.halfWidth + kKerbWidth));
                // Only the height is replaced, so the outer edge lines up with the terrain's first
                // ring while the inner edge stays level with the road.
                p.y = kerbTop(f, side);
                return p;
            };
            glm::vec4 c = tint(col, 0.0f);
            // Each segment gets its own four vertices. Sharing them with the next would blend red
            // into white where the bands meet.
            uint32_t a = b.vertex(inner(f0), c, sid, {0.0f, v0});
            uint32_t o = b.vertex(outer(f0), c, sid, {1.0f, v0});
            uint32_t a1 = b.vertex(inner(f1), c, sid, {0.0f, v1});
            uint32_t o1 = b.vertex(outer(f1), c, sid, {1.0f, v1});
            b.quad(a, o, a1, o1, SampledLine::surfaceUp(f0));
        }
    }
    return b.finish();
}

RenderMesh buildTerrainMesh(const SampledLine& line, float groundY) {
    MeshBuilder b;
    const std::size_t n = line.size();
    // Starting from infinities lets the first vertex set all four bounds. They grow with the skirt
    // vertices of both sides and then size the ground plane, so the skirts must come first.
    float minX = INFINITY, maxX = -INFINITY, minZ = INFINITY, maxZ = -INFINITY;
    for (float side : {-1.0f, 1.0f}) {
        std::vector<std::array<uint32_t, kRings.size()>> rings(n + 1);
        for (std::size_t i = 0; i <= n; ++i) {
            const Sample& f = line[i];
            float scale = skirtScale(f, side);
            float base = f.halfWidth + kKerbWidth;
            for (std::size_t r = 0; r < kRings.size(); ++r) {
                float lat = side * (base + kRings[r] * scale);
                glm::vec3 p = f.pos + f.right * lat;
                // Ring 0 lies right on the kerb's outer edge, where skirtHeight would return the
                // height without the raise and open a gap below the kerb.
                p.y = r == 0 ? kerbTop(f, side) : skirtHeight(f, lat, groundY);
                // The blend uses the unscaled ring distance, so a skirt squeezed inside a bend
                // still runs through the full range of colours. Doubling it below reaches plain
                // grass halfway out.
                float blend = kRings[r] / kSkirtWidth;
                glm::vec3 col = glm::mix(kVerge, kGrass, smooth01(blend * 2.0f));
                // The factor 7 exceeds the number of rings, so every vertex on a side gets its own
                // index, while i % n keeps the seam's shades equal.
                glm::vec4 c = tint(col, 0.12f * jitter(static_cast<uint32_t>((i % n) * 7 + r)));
                rings[i][r] = b.vertex(p, c, r < 2 ? SurfaceId::Verge : SurfaceId::Ground,
                                       {p.x / 4.0f, p.z / 4.0f});
                minX = std::min(minX, p.x);
                maxX = std::max(maxX, p.x);
                minZ = std::min(minZ, p.z);
                maxZ = std::max(maxZ, p.z);
            }
        }
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t r = 0; r + 1 < kRings.size(); ++r)
                b.quad(rings[i][r], rings[i][r + 1], rings[i + 1][r], rings[i + 1][r + 1],
                       glm::vec3(0, 1, 0));
    }

    // The ground plane under and around everything, a little below the skirt's edge.
    constexpr float kCell = 25.0f;
    // Snaps the corner down to a multiple of the cell size: -130 becomes floor(-5.2) * 25 = -150.
    float x0 = std::floor((minX - kGroundMargin) / kCell) * kCell;
    float z0 = std::floor((minZ - kGroundMargin) / kCell) * kCell;
    // Rounding up makes the last cell reach the far margin or pass it: from -150 to 130 is 11.2
    // cells, so 12 are laid and the plane ends at 150.
    int nx = static_cast<int>(std::ceil((maxX + kGroundMargin - x0) / kCell));
    int nz = static_cast<int>(std::ceil((maxZ + kGroundMargin - z0) / kCell));
    std::vector<uint32_t> grid;
    grid.reserve(static_cast<std::size_t>((nx + 1) * (nz + 1)));
    for (int j = 0; j <= nz; ++j)
        for (int i = 0; i <= nx; ++i) {
            // The skirt ends at groundY, so the plane lies 5 cm lower; two surfaces at the same
            // height would flicker against each other.
            glm::vec3 p(x0 + static_cast<float>(i) * kCell, groundY - 0.05f,
                        z0 + static_cast<float>(j) * kCell);
            grid.push_back(
                b.vertex(p, tint(kGrass, 0.15f * jitter(static_cast<uint32_t>(j * 977 + i))),
                         SurfaceId::Ground, {p.x / 4.0f, p.z / 4.0f}));
        }
    // Relies on the fill order above: rows of nx + 1 corners, with i running fastest.
    auto at = [&](int i, int j) { return grid[static_cast<std::size_t>(j * (nx + 1) + i)]; };
    for (int j = 0; j < nz; ++j)
        for (int i = 0; i < nx; ++i)
            b.quad(at(i, j), at(i + 1, j), at(i, j + 1), at(i + 1, j + 1), glm::vec3(0, 1, 0));
    return b.finish();
}

// Packs a horizontal box as x = min X, y = min Z, z = max X, w = max Z. Each sample is widened by
// the full skirt in all four directions, whatever its heading and skirtScale. An empty line leaves
// the infinities inverted.
glm::vec4 lineBounds(const SampledLine& line) {
    glm::vec4 box{INFINITY, INFINITY, -INFINITY, -INFINITY};
    for (const Sample& f : line.samples) {
        const float reach = f.halfWidth + kKerbWidth + kSkirtWidth;
        box.x = std::min(box.x, f.pos.x - reach);
        box.y = std::min(box.y, f.pos.z - reach);
        box.z = std::max(box.z, f.pos.x + reach);
        box.w = std::max(box.w, f.pos.z + reach);
    }
    return box;
}

// Builds the side walls flagged in the mask, then a wall round the whole world. The outer wall is
// added even when no sample is flagged.
RenderMesh buildWallMesh(const SampledLine& line, const WallMask& mask, float groundY) {
    MeshBuilder b;
    const std::size_t n = line.size();
    const glm::vec4 bounds = lineBounds(line);
    const float minX = bounds.x, minZ = bounds.y, maxX = bounds.z, maxZ = bounds.w;
    for (int sideIndex = 0; sideIndex < 2; ++sideIndex) {
        const std::vector<uint8_t>& on = sideIndex == 0 ? mask.left : mask.right;
        // The mask holds one flag per sample. A side whose mask has another size, an empty one
        // included, gets no walls and is never indexed out of range.
        if (on.size() != n) continue;
        float side = sideIndex == 0 ? -1.0f : 1.0f;
        auto corners = [&](const Sample& f) {
            float in = side * wallOffset(f), out = side * (wallOffset(f) + kWallThickness);
            float hin = skirtHeight(f, in, groundY), hout = skirtHeight(f, out, groundY);
            // The top is level across the wall and measured from the higher foot, so neither side
            // is lower than kWallHeight. The feet go 0.4 m below the terrain to leave no gap on
            // uneven ground.
            float top = std::max(hin, hout) + kWallHeight;
            glm::vec3 pin = f.pos + f.right * in, pout = f.pos + f.right * out;
            // The order is inner foot, inner top, outer top, outer foot; the `faces` table and the
            // end caps index into it.
            return std::array<glm::vec3, 4>{
                glm::vec3(pin.x, hin - 0.4f, pin.z), glm::vec3(pin.x, top, pin.z),
                glm::vec3(pout.x, top, pout.z), glm::vec3(pout.x, hout - 0.4f, pout.z)};
        };
        for (std::size_t i = 0; i < n; ++i) {
            // A piece of wall needs both its samples flagged, so a single flagged sample builds
            // nothing.
            if (!on[i] || !on[(i + 1) % n]) continue;
            const Sample& f0 = line[i];
            const Sample& f1 = line[i + 1];
            auto c0 = corners(f0), c1 = corners(f1);
            glm::vec3 toRoad = -side * f0.right;
            glm::vec3 stripe = (i / 2) % 2 == 0 ? kKerbRed : kKerbWhite;
            glm::vec4 face = tint(stripe, 0.0f), top = tint(kConcrete, 0.0f);
            float u0 = f0.s / 4.0f, u1 = (i + 1 == n ? line.length : f1.s) / 4.0f;
            // Inside face, top, outside face: each its own vertices for flat shading.
            const int faces[3][2] = {{0, 1}, {1, 2}, {2, 3}};
            const glm::vec3 facing[3] = {toRoad, glm::vec3(0, 1, 0), -toRoad};
            for (int k = 0; k < 3; ++k) {
                glm::vec4 c = k == 0 ? face : top;
                uint32_t a = b.vertex(c0[static_cast<std::size_t>(faces[k][0])], c, SurfaceId::Wall,
                                      {u0, 0});
                uint32_t bb = b.vertex(c0[static_cast<std::size_t>(faces[k][1])], c,
                                       SurfaceId::Wall, {u0, 1});
                uint32_t cc = b.vertex(c1[static_cast<std::size_t>(faces[k][0])], c,
                                       SurfaceId::Wall, {u1, 0});
                uint32_t d = b.vertex(c1[static_cast<std::size_t>(faces[k][1])], c, SurfaceId::Wall,
                                      {u1, 1});
                b.quad(a, bb, cc, d, facing[k]);
            }
            // End caps where a run starts or stops.
            for (int end = 0; end < 2; ++end) {
                std::size_t edge = end == 0 ? i : (i + 1) % n;
                // Looks one sample past the segment's end; adding n before subtracting 1 keeps the
                // unsigned index from wrapping below zero. With samples 4 to 6 flagged, segment 4
                // sees 3 unflagged and caps sample 4, and segment 5 sees 7 unflagged and caps
                // sample 6.
                std::size_t beyond = end == 0 ? (i + n - 1) % n : (i + 2) % n;
                if (on[beyond]) continue;
                const auto& c = end == 0 ? c0 : c1;
                glm::vec3 out = (end == 0 ? -1.0f : 1.0f) * line[edge].tangent;
                glm::vec4 col = tint(kConcrete, 0.0f);
                uint32_t p0 = b.vertex(c[0], col, SurfaceId::Wall, {0, 0});
                uint32_t p1 = b.vertex(c[1], col, SurfaceId::Wall, {0, 1});
                uint32_t p3 = b.vertex(c[3], col, SurfaceId::Wall, {1, 0});
                uint32_t p2 = b.vertex(c[2], col, SurfaceId::Wall, {1, 1});
                // p3 goes before p2 because quad() takes two parallel edges, not the outline.
                b.quad(p0, p1, p3, p2, out);
            }
        }
    }
    // A wall round the ground plane, so nobody drives off the world.
    float x0 = minX - kGroundMargin + 5.0f, x1 = maxX + kGroundMargin - 5.0f;
    float z0 = minZ - kGroundMargin + 5.0f, z1 = maxZ + kGroundMargin - 5.0f;
    float y0 = groundY - 0.5f, y1 = groundY + kWorldWallHeight;
    // The first two boxes run 1 m past both ends and the other two fit between them, so the
    // corners are closed without overlapping.
    box(b, {x0 - 1.0f, y0, z0 - 1.0f}, {x1 + 1.0f, y1, z0}, kConcrete);
    box(b, {x0 - 1.0f, y0, z1}, {x1 + 1.0f, y1, z1 + 1.0f}, kConcrete);
    box(b, {x0 - 1.0f, y0, z0}, {x0, y1, z1}, kConcrete);
    box(b, {x1, y0, z0}, {x1 + 1.0f, y1, z1}, kConcrete);
    return b.finish();
}

// Builds a wedge that rises from a toe at toeS to a lip `length` metres further in the driving
// direction. `sign` must be +1 for forward or -1 for backward: with toeS 100, length 10 and sign
// -1 the lip is at 90. The road is sampled again at every section, so the wedge follows its curve,
// slope and bank.
RenderMesh buildWedgeMesh(const SampledLine& line, float toeS, float sign, float length,
                          float height, float halfWidth, bool striped) {
    MeshBuilder b;
    // Sections are at most half a metre apart, with at least two steps: 10 m gives 20 steps, 0.8 m
    // gives 2.
    const int steps = std::max(2, static_cast<int>(std::ceil(length / 0.5f)));
    struct Section {
        std::array<glm::vec3, 4>
            p;  // top left, top right, bottom left, bottom right (driving frame)
        glm::vec3 up, right, forward;
    };
    std::vector<Section> sec(static_cast<std::size_t>(steps + 1));
    for (int k = 0; k <= steps; ++k) {
        float f = static_cast<float>(k) / static_cast<float>(steps);
        Sample s = line.at(toeS + sign * f * length);
        glm::vec3 right = sign * s.right;
        // The extra 3 cm keep the toe from lying flush with the road and flickering. Halfway up a
        // 1.4 m ramp the rise is 0.73 m.
        float rise = f * height + 0.03f;
        // Offsets are in the driver's frame. With sign -1, the driver's left at -halfWidth becomes
        // +halfWidth on the line, which is the forward right.
        auto lat = [&](float l) { return SampledLine::surfacePoint(s, sign * l); };
        Section& q = sec[static_cast<std::size_t>(k)];
        q.p[0] = lat(-halfWidth) + glm::vec3(0, rise, 0);
        q.p[1] = lat(halfWidth) + glm::vec3(0, rise, 0);
        // The bottom is sunk 0.3 m below the road, so no gap shows under the sides.
        q.p[2] = lat(-halfWidth) - glm::vec3(0, 0.3f, 0);
        q.p[3] = lat(halfWidth) - glm::vec3(0, 0.3f, 0);
        q.up = SampledLine::surfaceUp(s);
        q.right = right;
        q.forward = sign * s.tangent;
    }
    for (int k = 0; k < steps; ++k) {
        const Section& a = sec[static_cast<std::size_t>(k)];
        const Section& c = sec[static_cast<std::size_t>(k + 1)];
        float v0 = static_cast<float>(k) * length / static_cast<float>(steps);
        float v1 = static_cast<float>(k + 1) * length / static_cast<float>(steps);
        // Striped wedges change colour every two steps, while plain ones get one stripe step in
        // four, starting at the toe.
        bool band = striped ? (k / 2) % 2 == 0 : k % 4 == 0;
        glm::vec4 topCol = tint(band ? kRampStripe : kRampWood, 0.0f);
        if (striped) topCol = tint(band ? kKerbRed : kKerbWhite, 0.0f);
        glm::vec4 sideCol = tint(kRampWood * 0.7f, 0.0f);
        // Top.
        b.quad(b.vertex(a.p[0], topCol, SurfaceId::Ramp, {0, v0}),
               b.vertex(a.p[1], topCol, SurfaceId::Ramp, {1, v0}),
               b.vertex(c.p[0], topCol, SurfaceId::Ramp, {0, v1}),
               b.vertex(c.p[1], topCol, SurfaceId::Ramp, {1, v1}), a.up);
        // Sides.
        for (int s = 0; s < 2; ++s) {
            // Section corners 0 and 1 are the top left and right, and adding 2 gives the bottom
            // corner on the same side.
            std::size_t t = static_cast<std::size_t>(s), bot = static_cast<std::size_t>(2 + s);
            glm::vec3 out = (s == 0 ? -1.0f : 1.0f) * a.right;
            b.quad(b.vertex(a.p[bot], sideCol, SurfaceId::Ramp, {v0, 0}),
                   b.vertex(a.p[t], sideCol, SurfaceId::Ramp, {v0, 1}),
                   b.vertex(c.p[bot], sideCol, SurfaceId::Ramp, {v1, 0}),
                   b.vertex(c.p[t], sideCol, SurfaceId::Ramp, {v1, 1}), out);
        }
    }
    // The lip face at the high end and the thin toe at the low end.
    const Section& toe = sec.front();
    const Section& lip = sec.back();
    glm::vec4 lipCol = tint(striped ? kKerbWhite : kRampStripe, 0.0f);
    // Closes the high end from below the road up to the lip, facing the way the car leaves.
    b.quad(b.vertex(lip.p[2], lipCol, SurfaceId::Ramp, {0, 0}),
           b.vertex(lip.p[3], lipCol, SurfaceId::Ramp, {1, 0}),
           b.vertex(lip.p[0], lipCol, SurfaceId::Ramp, {0, 1}),
           b.vertex(lip.p[1], lipCol, SurfaceId::Ramp, {1, 1}), lip.forward);
    glm::vec4 toeCol = tint(kRampWood, 0.0f);
    // The toe face is 0.33 m high, of which only the top 3 cm stand above the road.
    b.quad(b.vertex(toe.p[2], toeCol, SurfaceId::Ramp, {0, 0}),
           b.vertex(toe.p[3], toeCol, SurfaceId::Ramp, {1, 0}),
           b.vertex(toe.p[0], toeCol, SurfaceId::Ramp, {0, 1}),
           b.vertex(toe.p[1], toeCol, SurfaceId::Ramp, {1, 1}), -toe.forward);
    return b.finish();
}

// Copies positions and indices unchanged and drops the rest, so a triangle or vertex index means
// the same in both meshes. Surface ids stay with the render mesh only.
eng::TriangleMesh physicsMesh(const RenderMesh& mesh) {
    eng::TriangleMesh out;
    out.vertices = mesh.positions;
    out.indices = mesh.indices;
    return out;
}

MeshPair share(RenderMesh mesh) {
    MeshPair p;
    // The physics copy must be made first, because the next line moves the mesh's contents away.
    p.physics = std::make_shared<const eng::TriangleMesh>(physicsMesh(mesh));
    p.render = std::make_shared<const RenderMesh>(std::move(mesh));
    return p;
}

}  // namespace content::track

#include "content/track/track_builder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "drive/waypoints.h"
#include "engine/math.h"
#include "engine/object.h"
#include "engine/physics.h"
#include "engine/scene.h"

namespace content::track {

namespace {

constexpr float kPassRadius = 40.0f;     // a waypoint counts within this, horizontally
constexpr float kWaypointMargin = 2.0f;  // kept clear beyond the pass radius
constexpr float kMinWaypointGap = 42.0f;
constexpr float kMaxWaypointGap = 78.0f;
// The last waypoint, metres before the finish: close to it, so that the stretch from
// there across the finish and the grid to waypoint 0 stays within kMaxWaypointGap.
constexpr float kLastWaypointBefore = 2.0f;
// Waypoint 0 keeps this beyond the pass radius from every grid spot.
constexpr float kGridWaypointMargin = 0.5f;
// How far along the line a waypoint may first come within reach: on a straight it is
// the pass radius; where the line doubles back near it the reach starts earlier and
// the count would run ahead of the racer.
constexpr float kMaxApproach = 50.0f;
constexpr float kFinishDepth = 4.0f;
constexpr float kFinishHeight = 7.0f;
constexpr float kCheckpointDepth = 3.0f;
constexpr float kCheckpointHeight = 12.0f;
constexpr float kCheckpointExtra = 4.0f;  // beyond the walls' line, for cut corners
constexpr float kGridLateral = 3.5f;
constexpr float kMinGridGap = 12.0f, kMaxGridGap = 40.0f;
// Spot to spot along the road, alternately left and right: no rival stands between
// the player and the chase camera 6.5 m behind it (the next one on the player's side
// is 2 x 4 m back, its nose behind the camera; the one on the other side is 7 m
// across, out of the view). Deeper would push waypoint 0, which must be 40 m clear
// of every spot, more than kMaxWaypointGap past the last waypoint.
constexpr float kGridSpacing = 4.0f;
constexpr float kGridDepth = 4.0f * kGridSpacing;  // rear spot to front spot
constexpr float kStartWalls = 35.0f;               // walls beyond each grid's front

// Placing the AI line compares every sample of the line with every other, so the lap
// has a length limit (the game's circuits are under 2 km). The line runs through every
// point, so it is at least as long as the polygon they make: that is checked before
// sampling, which takes memory in proportion to it.
constexpr float kMaxLapLength = 10000.0f;

struct Fail {
    std::string message;
};

[[noreturn]] void fail(int line, const std::string& message) {
    throw Fail{line > 0 ? "line " + std::to_string(line) + ": " + message : message};
}

std::string metres(float v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", static_cast<double>(v));
    return buf;
}

float horizontal2(const glm::vec3& a, const glm::vec3& b) {
    float dx = a.x - b.x, dz = a.z - b.z;
    return dx * dx + dz * dz;
}
float horizontal(const glm::vec3& a, const glm::vec3& b) {
    return std::sqrt(horizontal2(a, b));
}

// Points on the ground (x and z) bucketed in square cells at least `reach` wide, so
// every point within `reach` of another lies in the 3 x 3 cells around it.
class NearGrid {
  public:
    NearGrid(const std::vector<glm::vec3>& points, float reach)
        : cell_(std::max(reach, 0.01f) * 1.01f + 0.01f) {
        lo_ = hi_ = points.empty() ? glm::vec2(0.0f) : glm::vec2(points[0].x, points[0].z);
        for (const glm::vec3& v : points) {
            lo_ = glm::min(lo_, glm::vec2(v.x, v.z));
            hi_ = glm::max(hi_, glm::vec2(v.x, v.z));
        }
        w_ = cellOf(hi_.x - lo_.x) + 1;
        h_ = cellOf(hi_.y - lo_.y) + 1;
        start_.assign(w_ * h_ + 1, 0);
        for (const glm::vec3& v : points) ++start_[index(v) + 1];
        for (std::size_t c = 1; c < start_.size(); ++c) start_[c] += start_[c - 1];
        items_.assign(points.size(), 0);
        std::vector<std::size_t> fill(start_.begin(), start_.end() - 1);
        for (std::size_t i = 0; i < points.size(); ++i) items_[fill[index(points[i])]++] = i;
    }

    // Calls `visit` with every point index in the cells around `at`.
    template <class Visit>
    void around(const glm::vec3& at, Visit&& visit) const {
        const std::size_t cx = cellOf(at.x - lo_.x), cz = cellOf(at.z - lo_.y);
        for (std::size_t z = cz > 0 ? cz - 1 : 0; z <= std::min(cz + 1, h_ - 1); ++z)
            for (std::size_t x = cx > 0 ? cx - 1 : 0; x <= std::min(cx + 1, w_ - 1); ++x)
                for (std::size_t k = start_[z * w_ + x]; k < start_[z * w_ + x + 1]; ++k)
                    visit(items_[k]);
    }

  private:
    std::size_t cellOf(float d) const {
        return static_cast<std::size_t>(std::max(0.0f, std::floor(d / cell_)));
    }
    std::size_t index(const glm::vec3& v) const {
        return cellOf(v.z - lo_.y) * w_ + cellOf(v.x - lo_.x);
    }

    float cell_;
    glm::vec2 lo_{0.0f}, hi_{0.0f};
    std::size_t w_ = 1, h_ = 1;
    std::vector<std::size_t> start_;  // each cell's first item; one more at the end
    std::vector<std::size_t> items_;
};

float wrapTo(float v, float length) {
    float w = std::fmod(v, length);
    if (w < 0.0f) w += length;
    return w >= length ? 0.0f : w;
}

bool serves(Directions d, Direction dir) {
    return d == Directions::Both || (d == Directions::Forward) == (dir == Direction::Forward);
}

const char* directionName(Direction d) {
    return d == Direction::Forward ? "forward" : "backward";
}

void validate(const TrackDef& def, const SampledLine& line) {
    const float length = line.length;
    auto onLap = [&](float s, int srcLine, const std::string& what) {
        if (s >= length)
            fail(srcLine, what + " at " + metres(s) + " m is past the end of the lap (" +
                              metres(length) + " m)");
    };
    onLap(def.finishS, def.finishLine, "finish");
    onLap(def.gridS, def.gridLine, "grid");
    for (const CheckpointDef& c : def.checkpoints) onLap(c.s, c.line, "checkpoint");
    for (const RampDef& r : def.ramps) onLap(r.s, r.line, "ramp");
    for (const WallDef& w : def.walls) {
        onLap(w.from, w.line, "wall start");
        onLap(w.to, w.line, "wall end");
    }
    float gap = wrapTo(def.gridS - def.finishS, length);
    if (gap < kMinGridGap || gap > kMaxGridGap)
        fail(def.gridLine, "the grid must lie " + metres(kMinGridGap) + " to " +
                               metres(kMaxGridGap) + " m past the finish (it is " + metres(gap) +
                               " m)");

    for (const Sample& f : line.samples) {
        const ControlPoint& from = def.points[static_cast<std::size_t>(f.point)];
        float edge = f.halfWidth + kKerbWidth;
        float low =
            std::min(SampledLine::surfaceHeight(f, -edge), SampledLine::surfaceHeight(f, edge));
        if (low < def.groundY + 0.05f)
            fail(from.line, "the road dips below the ground plane near " + metres(f.s) +
                                " m (edge at " + metres(low) + " m, ground at " +
                                metres(def.groundY) + " m)");
        if (std::abs(f.curvature) * edge > 0.9f)
            fail(from.line, "the line bends too tightly for the road near " + metres(f.s) +
                                " m (radius " + metres(1.0f / std::abs(f.curvature)) +
                                " m for a half-width of " + metres(f.halfWidth) + " m)");
    }
}

WallMask wallMask(const TrackDef& def, const SampledLine& line) {
    const std::size_t n = line.size();
    WallMask m;
    m.left.assign(n, 0);
    m.right.assign(n, 0);
    auto markRange = [&](float from, float to, bool left, bool right) {
        float span = wrapTo(to - from, line.length);
        for (std::size_t i = 0; i < n; ++i) {
            if (wrapTo(line[i].s - from, line.length) > span) continue;
            if (left) m.left[i] = 1;
            if (right) m.right[i] = 1;
        }
    };
    // The outside of tight bends, a little beyond where the bend is tight.
    if (def.cornerWallRadius > 0.0f) {
        const float limit = 1.0f / def.cornerWallRadius;
        const std::size_t grow = static_cast<std::size_t>(std::lround(16.0f / line.spacing));
        std::vector<uint8_t> left(n, 0), right(n, 0);
        for (std::size_t i = 0; i < n; ++i) {
            float k = line[i].curvature;
            if (std::abs(k) < limit) continue;
            std::vector<uint8_t>& side = k > 0.0f ? left : right;  // turning right: outside is left
            for (std::size_t d = 0; d <= 2 * grow; ++d) side[(i + n + d - grow) % n] = 1;
        }
        for (std::size_t i = 0; i < n; ++i) {
            m.left[i] |= left[i];
            m.right[i] |= right[i];
        }
    }
    for (const WallDef& w : def.walls) markRange(w.from, w.to, w.left, w.right);
    // Both grids and the finish between them sit in a walled channel.
    float gap = wrapTo(def.gridS - def.finishS, line.length);
    float reach = gap + kGridDepth + kStartWalls;
    markRange(wrapTo(def.finishS - reach, line.length), wrapTo(def.finishS + reach, line.length),
              true, true);
    return m;
}

// The AI line for one direction: waypoint 0 the first sample ahead of the grid and
// beyond the pass radius of every spot, the last just before the finish, and in
// between the spacing closest to the target (a shortest path over the samples) such
// that no other stretch of road comes within reach of a waypoint, each comes within
// reach no earlier than a straight approach would, and none is in reach before the
// one ahead of it has been counted.
std::vector<glm::vec3> placeWaypoints(const TrackDef& def, const SampledLine& line,
                                      const DirectionLayout& lay) {
    const std::size_t n = line.size();
    std::vector<glm::vec3> p(n);
    std::vector<float> a(n), edge(n);
    std::size_t first;
    if (lay.sign > 0.0f) {
        first = static_cast<std::size_t>(std::ceil(lay.finishS / line.spacing)) % n;
    } else {
        first = static_cast<std::size_t>(std::floor(lay.finishS / line.spacing)) % n;
    }
    for (std::size_t q = 0; q < n; ++q) {
        std::size_t i = lay.sign > 0.0f ? (first + q) % n : (first + n - q) % n;
        p[q] = line[i].pos;
        a[q] = q == 0 ? 0.0f : lay.lapDistance(line[i].s);
        edge[q] = line[i].halfWidth + kKerbWidth;
    }

    float front = 0.0f;
    for (const Pose& spot : lay.grid)
        front = std::max(front, lay.lapDistance(line.samples[line.nearest(spot.position)].s));
    const float clear = kPassRadius + kWaypointMargin;
    std::size_t q0 = n;
    for (std::size_t q = 0; q < n && q0 == n; ++q) {
        if (a[q] <= front) continue;
        bool far = true;
        for (const Pose& spot : lay.grid)
            far = far && horizontal(p[q], spot.position) > kPassRadius + kGridWaypointMargin;
        if (far) q0 = q;
    }
    std::size_t qEnd = 0, qEndMin = n;
    for (std::size_t q = 0; q < n; ++q) {
        if (a[q] <= lay.lapLength - kLastWaypointBefore) qEnd = q;
        if (qEndMin == n && a[q] >= lay.lapLength - 2.0f * kLastWaypointBefore) qEndMin = q;
    }
    if (q0 >= qEnd) fail(def.gridLine, "the lap is too short for an AI line");

    // A racer can count waypoint j only after counting the one before, i, which it
    // does somewhere in reach of i. So from where the road first comes within reach of
    // i until j's own approach, nothing may come within reach of j. Runs are the
    // contiguous stretches ending at a candidate that are within reach of it: by the
    // centre line (cRun) and by the road's edges with the margin (eRun); `late` is the
    // last sample before eRun that comes within reach of the candidate anyway.
    const float r2 = kPassRadius * kPassRadius;
    auto near = [&](std::size_t q, std::size_t j) {
        float reach = clear + edge[q];
        return horizontal2(p[q], p[j]) <= reach * reach;
    };
    constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
    std::vector<std::size_t> cRun(n, 0), eRun(n, 0), late(n, kNone);
    // Stricter still: the only road in reach of a waypoint is the stretch through it,
    // so no parallel leg, hairpin or crossing earlier or later in the lap comes near.
    std::vector<uint8_t> isolated(n, 0);
    // Only samples in the cells around a candidate can be in its reach: a grid over
    // the ground a little coarser than the widest reach.
    const NearGrid grid(p, clear + *std::max_element(edge.begin(), edge.end()));
    for (std::size_t j = q0; j <= qEnd; ++j) {
        // The stretch through j in reach of it, as steps ahead and behind.
        std::size_t ahead = 0, behind = 0;
        while (ahead + 1 < n && near((j + ahead + 1) % n, j)) ++ahead;
        while (behind + 1 < n && near((j + n - behind - 1) % n, j)) ++behind;
        bool alone = true;
        grid.around(p[j], [&](std::size_t q) {
            const bool inRun = (q + n - j) % n <= ahead || (j + n - q) % n <= behind;
            if (!inRun && near(q, j)) alone = false;
        });
        isolated[j] = alone ? 1 : 0;
    }
    for (std::size_t j = q0; j <= qEnd; ++j) {
        std::size_t r = j;
        while (r > 0 && horizontal2(p[r - 1], p[j]) <= r2) --r;
        cRun[j] = r;
        std::size_t e = j;
        while (e > 0 && near(e - 1, j)) --e;
        eRun[j] = e;
        // The last sample before e in reach of j.
        grid.around(p[j], [&](std::size_t q) {
            if (q < e && near(q, j) && (late[j] == kNone || q > late[j])) late[j] = q;
        });
    }

    const float target = def.waypointSpacing;
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> best(n, inf);
    std::vector<std::size_t> from(n, n);
    best[q0] = 0.0;
    std::size_t reached = q0;
    for (std::size_t j = q0 + 1; j <= qEnd; ++j) {
        if (!isolated[j] || a[j] - a[cRun[j]] > kMaxApproach) continue;
        // The previous waypoint lies before j's approach, where j is out of reach.
        for (std::size_t i = cRun[j]; i-- > q0;) {
            float gap = a[j] - a[i];
            if (gap > kMaxWaypointGap) break;
            if (gap < kMinWaypointGap || best[i] == inf) continue;
            if (late[j] != kNone && late[j] >= eRun[i]) continue;
            double cost = best[i] + static_cast<double>((gap - target) * (gap - target));
            if (cost < best[j]) {
                best[j] = cost;
                from[j] = i;
            }
        }
        if (best[j] < inf) reached = j;
    }
    // The last one just before the finish, and close enough round to waypoint 0.
    std::size_t last = n;
    double lastCost = inf;
    for (std::size_t j = qEndMin; j <= qEnd; ++j) {
        float wrapGap = lay.lapLength - a[j] + a[q0];
        if (best[j] == inf || wrapGap > kMaxWaypointGap) continue;
        double cost = best[j] + static_cast<double>((wrapGap - target) * (wrapGap - target));
        if (cost < lastCost) {
            lastCost = cost;
            last = j;
        }
    }
    if (last == n) {
        if (reached >= qEndMin)
            fail(def.gridLine, "the grid is too far past the finish for the AI line (more than " +
                                   metres(kMaxWaypointGap) +
                                   " m from the last waypoint round to the first)");
        fail(0, std::string("no AI line fits in the ") + directionName(lay.direction) +
                    " direction: beyond " + metres(lay.lineS(a[reached])) +
                    " m the road comes within " + metres(clear) +
                    " m of another stretch, or the waypoints cannot be spaced " +
                    metres(kMinWaypointGap) + " to " + metres(kMaxWaypointGap) + " m apart");
    }

    std::vector<glm::vec3> out;
    for (std::size_t j = last; j != n; j = from[j]) out.push_back(p[j]);
    std::reverse(out.begin(), out.end());
    return out;
}

DirectionLayout layoutFor(const TrackDef& def, const SampledLine& line, Direction dir) {
    DirectionLayout lay;
    lay.direction = dir;
    lay.sign = dir == Direction::Forward ? 1.0f : -1.0f;
    lay.finishS = def.finishS;
    lay.lapLength = line.length;
    const float sign = lay.sign;
    const float gap = wrapTo(def.gridS - def.finishS, line.length);
    auto frame = [&](float a) { return line.at(lay.lineS(a)); };
    auto upright = [&](const Sample& f) {
        return eng::mathx::lookRotation(sign * f.tangent, glm::vec3(0, 1, 0));
    };

    // Grid: staggered left and right, kGridSpacing apart, the player at the front; the
    // rear spot `gap` metres past the finish.
    float lateral = std::min(kGridLateral, 0.45f * frame(gap).halfWidth);
    for (std::size_t k = 0; k < lay.grid.size(); ++k) {
        Sample f = frame(gap + kGridDepth - static_cast<float>(k) * kGridSpacing);
        float side = k % 2 == 0 ? -1.0f : 1.0f;  // driver's left, right, left...
        glm::vec3 up = SampledLine::surfaceUp(f);
        lay.grid[k].position =
            SampledLine::surfacePoint(f, sign * side * lateral) + up * kSpawnClearance;
        lay.grid[k].rotation = eng::mathx::lookRotation(sign * SampledLine::surfaceForward(f), up);
    }

    Sample fin = frame(0.0f);
    lay.finish.pose = {fin.pos, upright(fin)};
    lay.finish.size = {2.0f * wallOffset(fin), kFinishHeight, kFinishDepth};
    lay.finish.center = {0.0f, kFinishHeight * 0.5f - 1.0f, 0.0f};
    lay.finish.s = def.finishS;

    // Nothing but the grid between the finish and the front of the grid.
    auto inGridZone = [&](float a, float halfLength) {
        return a + halfLength > lay.lapLength - kFinishDepth ||
               a - halfLength < gap + kGridDepth + 4.0f;
    };
    for (const CheckpointDef& c : def.checkpoints) {
        if (!serves(c.directions, dir)) continue;
        float a = lay.lapDistance(c.s);
        if (inGridZone(a, kCheckpointDepth))
            fail(c.line, "checkpoint at " + metres(c.s) + " m overlaps the finish or the " +
                             directionName(dir) + " grid");
        Sample f = line.at(c.s);
        Gate g;
        g.pose = {f.pos, upright(f)};
        g.size = {2.0f * (wallOffset(f) + kCheckpointExtra), kCheckpointHeight, kCheckpointDepth};
        g.center = {0.0f, kCheckpointHeight * 0.5f - 3.0f, 0.0f};
        g.s = c.s;
        lay.checkpoints.push_back(g);
    }
    std::sort(lay.checkpoints.begin(), lay.checkpoints.end(), [&](const Gate& x, const Gate& y) {
        return lay.lapDistance(x.s) < lay.lapDistance(y.s);
    });
    if (lay.checkpoints.empty())
        fail(0, std::string("no checkpoint serves the ") + directionName(dir) + " direction");

    // The one-way kicker from just past the finish to just behind the grid.
    Wedge& k = lay.gridBarrier;
    float toeA = kFinishDepth * 0.5f + 0.5f, lipA = gap - 3.5f;
    k.toeS = lay.lineS(toeA);
    k.lipS = lay.lineS(lipA);
    k.length = lipA - toeA;
    k.height = def.gridBarrierHeight;
    k.halfWidth = wallOffset(frame(gap)) + 0.3f;
    k.mesh = share(buildWedgeMesh(line, k.toeS, sign, k.length, k.height, k.halfWidth, true));

    for (const RampDef& r : def.ramps) {
        if (!serves(r.directions, dir)) continue;
        float a = lay.lapDistance(r.s);
        if (inGridZone(a, r.length * 0.5f))
            fail(r.line, "ramp at " + metres(r.s) + " m overlaps the finish or the " +
                             directionName(dir) + " grid");
        Wedge w;
        w.toeS = line.wrap(r.s - sign * r.length * 0.5f);
        w.lipS = line.wrap(r.s + sign * r.length * 0.5f);
        w.length = r.length;
        w.height = r.height;
        w.halfWidth = line.at(r.s).halfWidth + kKerbWidth;
        w.mesh = share(buildWedgeMesh(line, w.toeS, sign, w.length, w.height, w.halfWidth, false));
        lay.ramps.push_back(std::move(w));
    }

    // Pickups and obstacles: on the road, clear of the finish and of the stretch past
    // the grid where the field is still bunched up.
    for (const ItemDef& it : def.items) {
        if (!serves(it.directions, dir)) continue;
        for (int i = 0; i < it.count; ++i) {
            float s = line.wrap(it.s + static_cast<float>(i) * it.spacing);
            std::string what = std::string(itemCommand(it.kind)) + " at " + metres(s) + " m";
            float a = lay.lapDistance(s);
            if (a < gap + kGridDepth + kGridClearance || a > lay.lapLength - kFinishDepth)
                fail(it.line, what + " is in the finish or within " + metres(kGridClearance) +
                                  " m past the " + directionName(dir) + " grid");
            Sample f = line.at(s);
            if (std::abs(it.lateral) > f.halfWidth - 0.5f)
                fail(it.line, what + " is off the road (" + metres(it.lateral) +
                                  " m from the centre, half-width " + metres(f.halfWidth) + " m)");
            glm::vec3 up = SampledLine::surfaceUp(f);
            PlacedItem p;
            p.kind = it.kind;
            p.pose.position = SampledLine::surfacePoint(f, it.lateral) +
                              up * (isPickup(it.kind) ? kPickupHeight : 0.0f);
            p.pose.rotation = eng::mathx::lookRotation(sign * SampledLine::surfaceForward(f), up);
            p.s = s;
            p.line = it.line;
            for (int l = 0; l < kLayoutCount; ++l)
                if (it.layouts & (1u << l)) lay.items[static_cast<std::size_t>(l)].push_back(p);
        }
    }
    for (auto& items : lay.items)
        std::stable_sort(items.begin(), items.end(), [&](const PlacedItem& x, const PlacedItem& y) {
            return lay.lapDistance(x.s) < lay.lapDistance(y.s);
        });

    lay.waypoints = placeWaypoints(def, line, lay);
    return lay;
}

eng::GameObject& meshObject(eng::Scene& s, eng::GameObject& parent, const std::string& name,
                            const MeshPair& mesh, int layer, const std::string& material) {
    eng::GameObject& o = s.create(name, &parent);
    o.layer = layer;
    o.add<eng::MeshCollider>().mesh = mesh.physics;
    auto& view = o.add<MeshView>();
    view.mesh = mesh.render;
    view.material = material;
    return o;
}

// A solid block under the whole ground plane and past the world's edge. The ground
// meshes are thin sheets: a quad that lands from high up, fast, can pass through one
// in a physics step and fall out of the world. The block's top lies just under the
// ground plane, so the wheels still stand on the meshes, and anything that goes
// through them is pushed back up from inside the block.
void bedrock(eng::Scene& s, eng::GameObject& circuit, const TrackGeometry& geo) {
    const glm::vec4 bounds = lineBounds(geo.line);
    const float reach = kGroundMargin + kBedrockOverhang;
    const glm::vec3 lo(bounds.x - reach, geo.def.groundY - kBedrockDepth - kBedrockBelow,
                       bounds.y - reach);
    const glm::vec3 hi(bounds.z + reach, geo.def.groundY - kBedrockBelow, bounds.w + reach);
    eng::GameObject& o = s.create("Bedrock", &circuit);
    o.layer = eng::layers::Ground;
    o.setPosition((lo + hi) * 0.5f);
    o.add<eng::BoxCollider>().size = hi - lo;
}

void trigger(eng::GameObject& o, const Gate& g) {
    o.layer = eng::layers::Trigger;
    o.setPosition(g.pose.position);
    o.setRotation(g.pose.rotation);
    auto& box = o.add<eng::BoxCollider>();
    box.isTrigger = true;
    box.size = g.size;
    box.center = g.center;
}

// What an obstacle looks like (the box its mesh fills, base on the road) and what it
// weighs: barrels and cones are loose (a quad knocks them aside), rocks are fixed.
struct ObstacleShape {
    glm::vec3 box;
    float mass = 0.0f;  // 0: fixed
};
ObstacleShape obstacleShape(ItemKind k) {
    switch (k) {
        case ItemKind::Barrel:
            return {{0.6f, 0.9f, 0.6f}, 25.0f};
        case ItemKind::Rock:
            return {{1.4f, 0.9f, 1.2f}, 0.0f};
        case ItemKind::Cone:
            return {{0.45f, 0.7f, 0.45f}, 3.0f};
        default:
            return {{1.0f, 1.0f, 1.0f}, 0.0f};
    }
}

// A rock blocks with a ball half sunk into the road, its top at the stone's top: a
// wheel that meets it rides up its side or glances off instead of catching an edge.
float rockRadius(const glm::vec3& box) {
    return 0.5f * std::max(box.x, box.z) + 0.05f;
}

// A closed ring mesh of `segments` sides about the y axis, from radius r0 at y0 to r1
// at y1 (r1 = 0 makes a cone), with caps where the radius is not 0.
void addFrustum(RenderMesh& m, float r0, float y0, float r1, float y1, int segments,
                const glm::vec4& color, SurfaceId surface) {
    constexpr float kTwoPi = 6.28318530718f;
    auto vertex = [&](const glm::vec3& p, const glm::vec3& n, const glm::vec2& uv) {
        m.positions.push_back(p);
        m.normals.push_back(n);
        m.colors.push_back(color);
        m.uvs.push_back(uv);
        m.surfaces.push_back(surface);
        return static_cast<uint32_t>(m.positions.size() - 1);
    };
    const float slope = (r0 - r1) / (y1 - y0);
    for (int i = 0; i < segments; ++i) {
        float a0 = kTwoPi * static_cast<float>(i) / static_cast<float>(segments);
        float a1 = kTwoPi * static_cast<float>(i + 1) / static_cast<float>(segments);
        glm::vec3 d0(std::sin(a0), 0.0f, std::cos(a0)), d1(std::sin(a1), 0.0f, std::cos(a1));
        glm::vec3 n0 = glm::normalize(d0 + glm::vec3(0, slope, 0));
        glm::vec3 n1 = glm::normalize(d1 + glm::vec3(0, slope, 0));
        float u0 = static_cast<float>(i) / static_cast<float>(segments);
        float u1 = static_cast<float>(i + 1) / static_cast<float>(segments);
        uint32_t b0 = vertex(d0 * r0 + glm::vec3(0, y0, 0), n0, {u0, 0});
        uint32_t b1 = vertex(d1 * r0 + glm::vec3(0, y0, 0), n1, {u1, 0});
        uint32_t t0 = vertex(d0 * r1 + glm::vec3(0, y1, 0), n0, {u0, 1});
        uint32_t t1 = vertex(d1 * r1 + glm::vec3(0, y1, 0), n1, {u1, 1});
        m.indices.insert(m.indices.end(), {b0, b1, t1, b0, t1, t0});
        if (r1 > 0.0f) {
            uint32_t c = vertex({0, y1, 0}, {0, 1, 0}, {0.5f, 0.5f});
            uint32_t e0 = vertex(d0 * r1 + glm::vec3(0, y1, 0), {0, 1, 0}, {u0, 1});
            uint32_t e1 = vertex(d1 * r1 + glm::vec3(0, y1, 0), {0, 1, 0}, {u1, 1});
            m.indices.insert(m.indices.end(), {c, e0, e1});
        }
        if (r0 > 0.0f) {
            uint32_t c = vertex({0, y0, 0}, {0, -1, 0}, {0.5f, 0.5f});
            uint32_t e0 = vertex(d0 * r0 + glm::vec3(0, y0, 0), {0, -1, 0}, {u0, 0});
            uint32_t e1 = vertex(d1 * r0 + glm::vec3(0, y0, 0), {0, -1, 0}, {u1, 0});
            m.indices.insert(m.indices.end(), {c, e1, e0});
        }
    }
}

// A lumpy eight-faced stone filling the box `size` (base at y 0).
RenderMesh rockMesh(const glm::vec3& size, const glm::vec4& color) {
    RenderMesh m;
    const glm::vec3 h = size * 0.5f;
    const glm::vec3 top(0.1f * h.x, size.y, -0.15f * h.z), bottom(0, 0, 0);
    const glm::vec3 ring[4] = {{h.x, 0.45f * size.y, 0.1f * h.z},
                               {-0.1f * h.x, 0.55f * size.y, h.z},
                               {-h.x, 0.4f * size.y, -0.05f * h.z},
                               {0.05f * h.x, 0.5f * size.y, -h.z}};
    auto face = [&](const glm::vec3& a, const glm::vec3& b, const glm::vec3& c) {
        glm::vec3 n = glm::normalize(glm::cross(b - a, c - a));
        for (const glm::vec3& p : {a, b, c}) {
            m.positions.push_back(p);
            m.normals.push_back(n);
            m.colors.push_back(color);
            m.uvs.push_back({p.x + p.z, p.y});
            m.surfaces.push_back(SurfaceId::Wall);
            m.indices.push_back(static_cast<uint32_t>(m.positions.size() - 1));
        }
    };
    for (int i = 0; i < 4; ++i) {
        const glm::vec3& a = ring[i];
        const glm::vec3& b = ring[(i + 1) % 4];
        face(a, b, top);
        face(b, a, bottom);
    }
    return m;
}

std::shared_ptr<const RenderMesh> buildItemMesh(ItemKind k) {
    RenderMesh m;
    switch (k) {
        case ItemKind::Coin:  // a gold disc standing on edge, facing the riders
            addFrustum(m, 0.45f, -0.06f, 0.45f, 0.06f, 20, {1.0f, 0.78f, 0.1f, 1.0f},
                       SurfaceId::Wall);
            for (glm::vec3& p : m.positions) p = {p.x, p.z, p.y};
            for (glm::vec3& n : m.normals) n = {n.x, n.z, n.y};
            // The swap of y and z mirrors the mesh; turn the triangles back round.
            for (std::size_t i = 0; i + 2 < m.indices.size(); i += 3)
                std::swap(m.indices[i + 1], m.indices[i + 2]);
            break;
        case ItemKind::Nos:
        case ItemKind::NosYellow: {  // a bottle: body, shoulder and neck
            glm::vec4 c = k == ItemKind::Nos ? glm::vec4(0.1f, 0.35f, 1.0f, 1.0f)
                                             : glm::vec4(1.0f, 0.8f, 0.05f, 1.0f);
            addFrustum(m, 0.22f, -0.45f, 0.22f, 0.2f, 14, c, SurfaceId::Wall);
            addFrustum(m, 0.22f, 0.2f, 0.08f, 0.35f, 14, c, SurfaceId::Wall);
            addFrustum(m, 0.08f, 0.35f, 0.08f, 0.5f, 10, {0.8f, 0.8f, 0.8f, 1.0f}, SurfaceId::Wall);
            break;
        }
        case ItemKind::Barrel: {
            glm::vec3 b = obstacleShape(k).box;
            addFrustum(m, 0.5f * b.x, 0.0f, 0.5f * b.x, b.y, 16, {0.75f, 0.2f, 0.1f, 1.0f},
                       SurfaceId::Wall);
            break;
        }
        case ItemKind::Rock:
            m = rockMesh(obstacleShape(k).box, {0.45f, 0.42f, 0.38f, 1.0f});
            break;
        case ItemKind::Cone: {
            glm::vec3 b = obstacleShape(k).box;
            addFrustum(m, 0.5f * b.x, 0.0f, 0.0f, b.y, 14, {1.0f, 0.45f, 0.05f, 1.0f},
                       SurfaceId::Wall);
            break;
        }
    }
    return std::make_shared<const RenderMesh>(std::move(m));
}

// One mesh per kind, shared by every scene load.
std::shared_ptr<const RenderMesh> itemMesh(ItemKind k) {
    static const std::array<std::shared_ptr<const RenderMesh>, 6> meshes = [] {
        std::array<std::shared_ptr<const RenderMesh>, 6> out;
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = buildItemMesh(static_cast<ItemKind>(i));
        return out;
    }();
    return meshes[static_cast<std::size_t>(k)];
}

std::string itemMaterial(ItemKind k) {
    return (isPickup(k) ? "pickup_" : "obstacle_") + std::string(itemCommand(k));
}

}  // namespace

std::string_view itemName(ItemKind k) {
    switch (k) {
        case ItemKind::Coin:
            return "Coin";
        case ItemKind::Nos:
            return "Nos";
        case ItemKind::NosYellow:
            return "NosYellow";
        case ItemKind::Barrel:
            return "Barrel";
        case ItemKind::Rock:
            return "Rock";
        case ItemKind::Cone:
            return "Cone";
    }
    return "Coin";
}

std::string_view itemTag(ItemKind k) {
    return isPickup(k) ? itemCommand(k) : std::string_view("damage");
}

void buildLayouts(eng::Scene& s, const std::vector<eng::GameObject*>& layouts,
                  const TrackGeometry& geo, Direction direction) {
    const DirectionLayout& lay = geo.layout(direction);
    for (std::size_t l = 0; l < layouts.size() && l < lay.items.size(); ++l) {
        if (!layouts[l]) continue;
        std::array<int, 6> numbers{};
        for (const PlacedItem& it : lay.items[l]) {
            int n = ++numbers[static_cast<std::size_t>(it.kind)];
            eng::GameObject& o =
                s.create(std::string(itemName(it.kind)) + std::to_string(n), layouts[l]);
            o.tag = std::string(itemTag(it.kind));
            o.setPosition(it.pose.position);
            o.setRotation(it.pose.rotation);
            if (isPickup(it.kind)) {
                o.layer = eng::layers::Trigger;
                auto& sphere = o.add<eng::SphereCollider>();
                sphere.isTrigger = true;
                sphere.radius = kPickupRadius;
            } else {
                o.layer = eng::layers::Obstacle;
                const ObstacleShape shape = obstacleShape(it.kind);
                if (shape.mass > 0.0f) {
                    auto& body = o.add<eng::RigidBody>();
                    body.mass = shape.mass;
                    // Low for a barrel (it rocks and rolls), lower still for a cone.
                    body.centerOfMass = {
                        0.0f, shape.box.y * (it.kind == ItemKind::Cone ? 0.3f : 0.45f), 0.0f};
                    body.friction = 0.5f;
                    body.restitution = 0.1f;
                    body.angularDrag = 0.3f;
                    body.setDrag(0.2f);
                    auto& box = o.add<eng::BoxCollider>();
                    box.size = shape.box;
                    box.center = {0.0f, 0.5f * box.size.y, 0.0f};
                    auto& loose = o.add<LooseObstacle>();
                    loose.floorY = geo.def.groundY - kLooseFallDepth;
                } else {
                    auto& ball = o.add<eng::SphereCollider>();
                    ball.radius = rockRadius(shape.box);
                    ball.center = {0.0f, shape.box.y - ball.radius, 0.0f};
                }
            }
            auto& view = o.add<MeshView>();
            view.mesh = itemMesh(it.kind);
            view.material = itemMaterial(it.kind);
        }
    }
}

void LooseObstacle::Start() {
    home = gameObject().position();
}

void LooseObstacle::FixedUpdate() {
    const glm::vec3 p = gameObject().position();
    const float dx = p.x - home.x, dz = p.z - home.z;
    const bool lost = !std::isfinite(p.x + p.y + p.z) || p.y < floorY ||
                      dx * dx + dz * dz > kLooseStrayDistance * kLooseStrayDistance;
    if (lost) gameObject().setActive(false);
}

float DirectionLayout::lapDistance(float s) const {
    return wrapTo(sign * (s - finishS), lapLength);
}
float DirectionLayout::lineS(float a) const {
    return wrapTo(finishS + sign * a, lapLength);
}

GeometryResult buildGeometry(TrackDef def) {
    GeometryResult result;
    auto g = std::make_shared<TrackGeometry>();
    g->def = std::move(def);
    try {
        if (g->def.points.size() < 4) fail(0, "track needs at least 4 points");
        double polygon = 0.0;
        for (std::size_t i = 0; i < g->def.points.size(); ++i) {
            const ControlPoint& a = g->def.points[i];
            const ControlPoint& b = g->def.points[(i + 1) % g->def.points.size()];
            polygon += std::hypot(static_cast<double>(b.x - a.x), static_cast<double>(b.y - a.y),
                                  static_cast<double>(b.z - a.z));
        }
        if (polygon > static_cast<double>(kMaxLapLength))
            fail(0, "the points make a lap of at least " + metres(static_cast<float>(polygon)) +
                        " m (at most " + metres(kMaxLapLength) + " m)");
        g->line = sampleLine(g->def);
        if (g->line.length > kMaxLapLength)
            fail(0, "the lap is " + metres(g->line.length) + " m long (at most " +
                        metres(kMaxLapLength) + " m)");
        validate(g->def, g->line);
        g->walls = wallMask(g->def, g->line);
        g->road = share(buildRoadMesh(g->line));
        g->terrain = share(buildTerrainMesh(g->line, g->def.groundY));
        g->wallMesh = share(buildWallMesh(g->line, g->walls, g->def.groundY));
        g->forward = layoutFor(g->def, g->line, Direction::Forward);
        g->backward = layoutFor(g->def, g->line, Direction::Backward);
    } catch (const Fail& f) {
        result.error = g->def.name + ": " + f.message;
        return result;
    }
    result.geometry = std::move(g);
    return result;
}

GeometryResult loadTrack(std::string_view text) {
    ParseResult parsed = parseTrack(text);
    if (!parsed.ok()) {
        GeometryResult r;
        r.error = parsed.error;
        return r;
    }
    return buildGeometry(std::move(*parsed.track));
}

void buildTrack(eng::Scene& s, eng::GameObject& dir, const TrackGeometry& geo,
                Direction direction) {
    const DirectionLayout& lay = geo.layout(direction);

    eng::GameObject& circuit = s.create("Circuit", &dir);
    meshObject(s, circuit, "Road", geo.road, eng::layers::Ground, "track_road");
    // The skirts and the ground plane lie under the road and under any landscape an
    // environment lays over the circuit: that ground is drawn first.
    eng::GameObject& terrain =
        meshObject(s, circuit, "Terrain", geo.terrain, eng::layers::Ground, "track_terrain");
    if (auto* view = terrain.get<MeshView>()) view->underlay = true;
    meshObject(s, circuit, "Walls", geo.wallMesh, eng::layers::Default, "track_wall");
    bedrock(s, circuit, geo);

    meshObject(s, dir, "GridBarrier", lay.gridBarrier.mesh, eng::layers::Ground, "track_barrier");
    for (std::size_t i = 0; i < lay.ramps.size(); ++i)
        meshObject(s, dir, "Ramp" + std::to_string(i + 1), lay.ramps[i].mesh, eng::layers::Ground,
                   "track_ramp");

    s.create("Waypoints", &dir).add<drive::WaypointContainer>().points = lay.waypoints;

    for (std::size_t k = 0; k < lay.grid.size(); ++k) {
        eng::GameObject& spot = s.create(kGridSpotNames[k], &dir);
        spot.setPosition(lay.grid[k].position);
        spot.setRotation(lay.grid[k].rotation);
    }

    eng::GameObject* finish = nullptr;
    for (eng::GameObject* c : dir.children())
        if (c->name() == "FinishLine") finish = c;
    if (!finish) {
        finish = &s.create("FinishLine", &dir);
        finish->tag = "Finish";
    }
    trigger(*finish, lay.finish);

    eng::GameObject& group = s.create("Checkpoints", &dir);
    for (std::size_t i = 0; i < lay.checkpoints.size(); ++i)
        trigger(s.create("Checkpoint" + std::to_string(i + 1), &group), lay.checkpoints[i]);
}

}  // namespace content::track

// Circuit data: any text either parses into a definition that keeps the format's
// promises (at least four points, none doubled, every number finite and in its range,
// the finish, grid and a checkpoint given, features within their limits) or gives an
// error naming a line that is in the text. What parses is then built: the geometry
// either comes out whole and finite, with mesh indices inside their meshes, or is
// refused with a message.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "content/track/track_builder.h"
#include "content/track/track_def.h"
#include "fuzz_check.h"

namespace {

using namespace content::track;

bool finite(const glm::vec3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Both bounds are inclusive, and NaN or infinity fails whatever the bounds are.
bool in(float v, float lo, float hi) {
    return std::isfinite(v) && v >= lo && v <= hi;
}

// A message starting "line N: " names a line of the text.
void checkMessage(std::string_view message, int lines) {
    FUZZ_CHECK(!message.empty());
    // A message without a line number is acceptable as long as it says something, so the function
    // returns here and below without a failure.
    if (message.rfind("line ", 0) != 0) return;
    const std::string head(message.substr(5, 12));
    const char* digits = head.c_str();
    // strtol would skip spaces and accept a sign, so the first character has to be a digit before
    // the text counts as a line number.
    if (*digits < '0' || *digits > '9') return;
    const long n = std::strtol(digits, nullptr, 10);
    FUZZ_CHECK(n >= 1 && n <= lines);
}

void checkDefinition(const TrackDef& d, int lines) {
    FUZZ_CHECK(d.points.size() >= 4 && d.points.size() <= kMaxPoints);
    FUZZ_CHECK(!d.name.empty() && d.name.size() <= 64);
    // Printable ASCII without the space. Bytes from 0x80 up fail whether char is signed (negative,
    // below 0x21) or unsigned (above 0x7e).
    for (const char c : d.name) FUZZ_CHECK(c >= 0x21 && c < 0x7f);
    FUZZ_CHECK(in(d.groundY, -1000.0f, 1000.0f));
    for (std::size_t i = 0; i < d.points.size(); ++i) {
        const ControlPoint& p = d.points[i];
        FUZZ_CHECK(in(p.x, -20000.0f, 20000.0f) && in(p.z, -20000.0f, 20000.0f));
        FUZZ_CHECK(in(p.y, -1000.0f, 1000.0f));
        FUZZ_CHECK(in(p.halfWidth, 2.0f, 40.0f) && in(p.bankDegrees, -30.0f, 30.0f));
        FUZZ_CHECK(p.line >= 1 && p.line <= lines);
        // The circuit is a closed loop, so the last point is also measured against the first: with
        // four points, i = 3 gives next = 0. Height is left out of the distance, so two points one
        // above the other count as doubled.
        const ControlPoint& next = d.points[(i + 1) % d.points.size()];
        FUZZ_CHECK(std::hypot(next.x - p.x, next.z - p.z) >= 1.0f);  // none doubled
    }
    // A line number within the text is the sign that the finish, and below it the grid, was really
    // given.
    FUZZ_CHECK(d.finishLine >= 1 && d.finishLine <= lines && in(d.finishS, 0.0f, 100000.0f));
    FUZZ_CHECK(d.gridLine >= 1 && d.gridLine <= lines && in(d.gridS, 0.0f, 100000.0f));
    FUZZ_CHECK(!d.checkpoints.empty() && d.checkpoints.size() <= kMaxFeatures);
    for (const CheckpointDef& c : d.checkpoints) FUZZ_CHECK(in(c.s, 0.0f, 100000.0f));
    FUZZ_CHECK(d.ramps.size() <= kMaxFeatures && d.walls.size() <= kMaxFeatures);
    for (const RampDef& r : d.ramps)
        FUZZ_CHECK(in(r.s, 0.0f, 100000.0f) && in(r.length, 2.0f, 60.0f) &&
                   in(r.height, 0.1f, 6.0f));
    // A wall has to stand on at least one side. The order of from and to is not restricted here.
    for (const WallDef& w : d.walls)
        FUZZ_CHECK(in(w.from, 0.0f, 100000.0f) && in(w.to, 0.0f, 100000.0f) && (w.left || w.right));
    FUZZ_CHECK(d.items.size() <= kMaxFeatures);
    for (const ItemDef& it : d.items) {
        FUZZ_CHECK(in(it.s, 0.0f, 100000.0f) && in(it.lateral, -40.0f, 40.0f));
        FUZZ_CHECK(it.count >= 1 && it.count <= kMaxRow && in(it.spacing, 0.5f, 100.0f));
        // An item must belong to at least one layout, and the mask rejects bits outside the known
        // ones. If kAllLayouts were 0b1111, 0b0101 would pass, while 0 and 0b10000 would fail.
        FUZZ_CHECK(it.layouts != 0 && (it.layouts & ~kAllLayouts) == 0);
    }
    FUZZ_CHECK(in(d.cornerWallRadius, 0.0f, 1000.0f));
    FUZZ_CHECK(in(d.gridBarrierHeight, 1.0f, 4.0f));
    FUZZ_CHECK(in(d.waypointSpacing, 42.0f, 78.0f));
}

// Either half of the pair may be absent and is then skipped. Indices come in threes, one triangle
// each, and an index equal to the vertex count is already outside.
void checkMesh(const MeshPair& m) {
    if (m.render) {
        const auto& r = *m.render;
        FUZZ_CHECK(r.indices.size() % 3 == 0);
        for (const glm::vec3& p : r.positions) FUZZ_CHECK(finite(p));
        for (const glm::vec3& n : r.normals) FUZZ_CHECK(finite(n));
        for (const uint32_t i : r.indices) FUZZ_CHECK(i < r.positions.size());
    }
    if (m.physics) {
        const auto& p = *m.physics;
        FUZZ_CHECK(p.indices.size() % 3 == 0);
        for (const glm::vec3& v : p.vertices) FUZZ_CHECK(finite(v));
        for (const uint32_t i : p.indices) FUZZ_CHECK(i < p.vertices.size());
    }
}

void checkPose(const Pose& p) {
    FUZZ_CHECK(finite(p.position));
    FUZZ_CHECK(std::isfinite(p.rotation.w) && std::isfinite(p.rotation.x) &&
               std::isfinite(p.rotation.y) && std::isfinite(p.rotation.z));
}

// Called once for each driving direction with the same sampled line, whose length checkGeometry
// has already found positive and finite.
void checkLayout(const DirectionLayout& lay, const SampledLine& line) {
    FUZZ_CHECK(lay.lapLength > 0.0f && std::isfinite(lay.lapLength));
    FUZZ_CHECK(!lay.waypoints.empty());
    for (const glm::vec3& w : lay.waypoints) FUZZ_CHECK(finite(w));
    for (const Pose& g : lay.grid) checkPose(g);
    checkPose(lay.finish.pose);
    FUZZ_CHECK(!lay.checkpoints.empty());
    for (const Gate& g : lay.checkpoints) checkPose(g.pose);
    checkMesh(lay.gridBarrier.mesh);
    for (const Wedge& w : lay.ramps) checkMesh(w.mesh);
    for (const auto& items : lay.items)
        for (const PlacedItem& it : items) checkPose(it.pose);
    // Tries the start, the middle and a place just short of the end. Lap distance has to wrap to 0
    // before reaching lapLength: on a lap of 1000, 999.9 is valid and 1000 is not.
    for (const float s : {0.0f, line.length * 0.5f, line.length * 0.999f}) {
        const float a = lay.lapDistance(s);
        FUZZ_CHECK(a >= 0.0f && a < lay.lapLength);
    }
}

// The geometry carries a definition from loadTrack's own parse, so it is first matched against the
// one parseTrack gave. The line is checked before the layouts, which use its length.
void checkGeometry(const TrackGeometry& g, const TrackDef& parsed) {
    FUZZ_CHECK(g.def.points.size() == parsed.points.size() && g.def.name == parsed.name);
    const SampledLine& line = g.line;
    FUZZ_CHECK(line.size() >= 8 && std::isfinite(line.length) && line.length > 0.0f);
    FUZZ_CHECK(std::isfinite(line.spacing) && line.spacing > 0.0f);
    for (const Sample& s : line.samples) {
        FUZZ_CHECK(finite(s.pos) && finite(s.tangent) && finite(s.right));
        // Tangents lie flat, with y exactly 0, and have unit length within 0.001: 1.0005 passes
        // and 1.002 fails. Steepness is held apart, in slope.
        FUZZ_CHECK(std::fabs(glm::length(s.tangent) - 1.0f) < 1e-3f && s.tangent.y == 0.0f);
        FUZZ_CHECK(std::isfinite(s.slope) && std::isfinite(s.curvature));
        // The end of the loop is the same place as s = 0, so a sample at s equal to the length
        // would repeat the first one.
        FUZZ_CHECK(s.s >= 0.0f && s.s < line.length);
    }
    // Walls are stored per sample, so each side needs as many entries as the line has samples.
    FUZZ_CHECK(g.walls.left.size() == line.size() && g.walls.right.size() == line.size());
    checkMesh(g.road);
    checkMesh(g.terrain);
    checkMesh(g.wallMesh);
    checkLayout(g.forward, line);
    checkLayout(g.backward, line);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const int lines = fuzz::lineCount(text);
    const ParseResult parsed = parseTrack(text);
    const ParseResult again = parseTrack(text);
    FUZZ_CHECK(parsed.ok() == again.ok() && parsed.error == again.error);
    if (!parsed.ok()) {
        checkMessage(parsed.error, lines);
        return 0;
    }
    FUZZ_CHECK(parsed.error.empty());
    // Reading both tracks is allowed only now: parsed is known to be ok, and again was found to
    // agree with it.
    FUZZ_CHECK(again.track->points.size() == parsed.track->points.size());
    checkDefinition(*parsed.track, lines);

    // loadTrack starts again from the text. A definition that parses may still be refused when it
    // is built, which is a valid outcome if the message is sound.
    const GeometryResult built = loadTrack(text);
    if (!built.ok()) {
        const std::string prefix = parsed.track->name + ": ";
        if (built.error.rfind(prefix, 0) == 0)
            checkMessage(std::string_view(built.error).substr(prefix.size()), lines);
        else
            checkMessage(built.error, lines);
        return 0;
    }
    checkGeometry(*built.geometry, *parsed.track);
    return 0;
}

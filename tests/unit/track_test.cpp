// The track format, the smoothed line, and the test circuit checked against the race
// rules: the AI line's pass radius, the grid past the finish, checkpoints clear of the
// grid, a jump that flies, and meshes the physics and the renderer can take.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "content/track/green_circuit.h"
#include "content/track/modern_circuit.h"
#include "content/track/test_circuit.h"
#include "content/track/track_builder.h"
#include "content/track/track_def.h"
#include "drive/chase_camera.h"
#include "drive/quads.h"

namespace {

using namespace content::track;

constexpr float kRadius = 40.0f;  // the waypoint pass radius, horizontal

// Height is left out, so a racer in the air over a jump is as close to a waypoint as one on the
// road below.
float horizontal(const glm::vec3& a, const glm::vec3& b) {
    return std::hypot(a.x - b.x, a.z - b.z);
}

// A small valid loop, 4 points, with a line for each feature; lines are numbered.
std::string loop(const std::string& extra = "") {
    return "track loop\n"                      // 1
           "point -80 -150 0.5 8 0 asphalt\n"  // 2
           "point -80 150 0.5 8 0 dirt\n"      // 3
           "point 80 150 0.5 8 0 mud\n"        // 4
           "point 80 -150 0.5 8 0 grass\n"     // 5
           "finish 100\n"                      // 6
           "grid 116\n"                        // 7
           "checkpoint 300\n" +                // 8
           extra;
}

TEST(TrackFormat, ReadsEveryCommand) {
    // The extra lines also vary the layout of the text: a CRLF ending, leading spaces, a trailing
    // # comment and a blank line must all be accepted.
    ParseResult r =
        parseTrack(loop("ground -0.5\r\n"
                        "  ramp 400 10 1.4 forward   # a jump\n"
                        "\n"
                        "checkpoint 500 backward\n"
                        "wall 10 40 left\n"
                        "corner-walls 60\n"
                        "grid-barrier 2\n"
                        "waypoint-spacing 60\n"));
    ASSERT_TRUE(r.ok()) << r.error;
    // The definition lives inside the result, so r has to outlive this reference.
    const TrackDef& d = *r.track;
    EXPECT_EQ(d.name, "loop");
    ASSERT_EQ(d.points.size(), 4u);
    EXPECT_EQ(d.points[1].surface, Surface::Dirt);
    EXPECT_EQ(d.points[3].surface, Surface::Grass);
    EXPECT_FLOAT_EQ(d.points[2].x, 80.0f);
    EXPECT_FLOAT_EQ(d.points[2].z, 150.0f);
    EXPECT_EQ(d.points[2].line, 4);
    EXPECT_FLOAT_EQ(d.groundY, -0.5f);
    EXPECT_FLOAT_EQ(d.finishS, 100.0f);
    EXPECT_FLOAT_EQ(d.gridS, 116.0f);
    ASSERT_EQ(d.ramps.size(), 1u);
    EXPECT_EQ(d.ramps[0].directions, Directions::Forward);
    EXPECT_FLOAT_EQ(d.ramps[0].height, 1.4f);
    // The fixture already has a checkpoint at 300, so the one added here is the second, in text
    // order.
    ASSERT_EQ(d.checkpoints.size(), 2u);
    EXPECT_EQ(d.checkpoints[1].directions, Directions::Backward);
    ASSERT_EQ(d.walls.size(), 1u);
    // Naming one side sets only that flag.
    EXPECT_TRUE(d.walls[0].left);
    EXPECT_FALSE(d.walls[0].right);
    EXPECT_FLOAT_EQ(d.cornerWallRadius, 60.0f);
    EXPECT_FLOAT_EQ(d.gridBarrierHeight, 2.0f);
    EXPECT_FLOAT_EQ(d.waypointSpacing, 60.0f);
}

TEST(TrackFormat, ReadsPickupsAndObstacles) {
    ParseResult r =
        parseTrack(loop("coin 300\n"
                        "nos 400 -2.5 3 6 013 forward\n"
                        "rock 500 1 2 4 all backward\n"
                        "nosyellow 600 0 1 5 2\n"));
    ASSERT_TRUE(r.ok()) << r.error;
    const std::vector<ItemDef>& items = r.track->items;
    ASSERT_EQ(items.size(), 4u);
    // The short coin line gives nothing but its position, so the following checks pin the
    // defaults: centred, a single item, every layout, both directions.
    EXPECT_EQ(items[0].kind, ItemKind::Coin);
    EXPECT_EQ(items[0].lateral, 0.0f);
    EXPECT_EQ(items[0].count, 1);
    EXPECT_EQ(items[0].layouts, kAllLayouts);
    EXPECT_EQ(items[0].directions, Directions::Both);
    EXPECT_EQ(items[0].line, 9);
    EXPECT_EQ(items[1].kind, ItemKind::Nos);
    EXPECT_EQ(items[1].s, 400.0f);
    EXPECT_EQ(items[1].lateral, -2.5f);
    EXPECT_EQ(items[1].count, 3);
    EXPECT_EQ(items[1].spacing, 6.0f);
    // Each digit names a layout and sets its bit, so "013" becomes 1 + 2 + 8 = 0b1011, and the
    // single digit "2" below becomes 0b0100.
    EXPECT_EQ(items[1].layouts, 0b1011);
    EXPECT_EQ(items[1].directions, Directions::Forward);
    EXPECT_EQ(items[2].kind, ItemKind::Rock);
    EXPECT_EQ(items[2].layouts, kAllLayouts);
    EXPECT_EQ(items[2].directions, Directions::Backward);
    EXPECT_EQ(items[3].kind, ItemKind::NosYellow);
    EXPECT_EQ(items[3].layouts, 0b0100);
}

TEST(TrackLayouts, PlaceRowsOnTheRoadPerLayoutAndDirection) {
    // loadTrack goes on from parsing to geometry. The barrel names layout 3 and no direction, so
    // it appears both ways; the three coins name layouts 0 and 2 but only forward, so layout 1
    // stays empty.
    GeometryResult r =
        loadTrack(loop("barrel 400 -3 1 5 3\n"
                       "coin 300 2 3 10 02 forward\n"));
    ASSERT_TRUE(r.ok()) << r.error;
    const TrackGeometry& g = *r.geometry;
    for (Direction d : {Direction::Forward, Direction::Backward}) {
        SCOPED_TRACE(d == Direction::Forward ? "forward" : "backward");
        const DirectionLayout& lay = g.layout(d);
        EXPECT_TRUE(lay.items[1].empty());
        ASSERT_EQ(lay.items[3].size(), 1u);
        EXPECT_EQ(lay.items[3][0].kind, ItemKind::Barrel);
        // Obstacles stand on the road: the same spot whichever way the loop is raced.
        Sample at = g.line.at(400.0f);
        glm::vec3 onRoad = SampledLine::surfacePoint(at, -3.0f);
        // The lateral offset is measured against the line's own right side, not the driver's, so
        // -3 gives the same spot in both directions.
        EXPECT_LT(glm::length(lay.items[3][0].pose.position - onRoad), 1e-3f);
        EXPECT_EQ(lay.items[2].size(), d == Direction::Forward ? 3u : 0u);
    }
    // The coin row: layouts 0 and 2, 10 m apart, 2 m right of the line, 1 m up.
    const DirectionLayout& fwd = g.forward;
    ASSERT_EQ(fwd.items[0].size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const PlacedItem& c = fwd.items[0][i];
        EXPECT_EQ(c.kind, ItemKind::Coin);
        EXPECT_NEAR(c.s, 300.0f + 10.0f * static_cast<float>(i), 1e-3f);
        Sample at = g.line.at(c.s);
        // The lift follows the road's surface normal instead of world up, so on a banked stretch
        // the coin keeps its distance from the surface.
        glm::vec3 want = SampledLine::surfacePoint(at, 2.0f) + SampledLine::surfaceUp(at) * 1.0f;
        EXPECT_LT(glm::length(c.pose.position - want), 1e-3f) << i;
        // An item's local +Z axis points along the road.
        EXPECT_GT(glm::dot(c.pose.rotation * glm::vec3(0, 0, 1), at.tangent), 0.99f);
    }
}

TEST(TrackFormat, BadInputGivesTheLineAndTheReason) {
    std::string manyPoints;
    for (std::size_t i = 0; i <= kMaxPoints; ++i)
        manyPoints += "point " + std::to_string(i * 2) + " 0 1 8 0 asphalt\n";
    // message is only searched for within the error, so a row may give just the start of a long
    // one.
    struct Case {
        std::string text;
        std::string message;
    };
    // Most rows append one bad line to the valid loop, so that line is the only cause of failure.
    // The point at -150.5 lies 0.5 m from the fourth corner at -150; 1e999 is too large for a
    // floating-point number and counts as not finite; a control byte is shown escaped in the
    // message.
    const Case cases[] = {
        {loop("point 0 x1 0 8 0 asphalt\n"), "line 9: point: Z 'x1' is not a number"},
        {loop("point 0 1.5m 0 8 0 asphalt\n"), "line 9: point: Z '1.5m' is not a number"},
        {loop("point 0 0 0 8 nan asphalt\n"), "line 9: point: BANK 'nan' is not a finite number"},
        {loop("point inf 0 0 8 0 asphalt\n"), "line 9: point: X 'inf' is not a finite number"},
        {loop("checkpoint 1e999\n"), "line 9: checkpoint: S '1e999' is not a finite number"},
        {loop("point 0 0 0 50 0 asphalt\n"),
         "line 9: point: HALFWIDTH 50 is out of range (2 to 40)"},
        {loop("point 0 0 0 8 0\n"),
         "line 9: point: needs 6 values (X Z Y HALFWIDTH BANK SURFACE), got 5"},
        {loop("point 0 0 0 8 0 ice\n"), "line 9: point: unknown surface 'ice'"},
        {loop("point 80 -150.5 0.5 8 0 asphalt\n"),
         "line 9: point: closer than 1 m to the point on line 5"},
        {loop("pont 0 0 0 8 0 asphalt\n"), "line 9: unknown command 'pont'"},
        {loop("finish 20\n"), "line 9: finish: given twice (first on line 6)"},
        {loop("ramp 100 10 1.4 sideways\n"), "line 9: ramp: unknown direction 'sideways'"},
        {loop("wall 0 10 middle\n"), "line 9: wall: unknown side 'middle'"},
        {loop("chec\x01kpoint 5\n"), "line 9: unknown command 'chec\\x01kpoint'"},
        {loop("coin\n"), "line 9: coin: needs 1 to 6 values (S [LATERAL] [COUNT] [SPACING]"},
        {loop("nos 300\n"), "line 9: nos: needs 2 to 6 values (S LATERAL"},
        {loop("rock 300 0 1 5 0 both extra\n"), "line 9: rock: needs 2 to 6 values"},
        {loop("coin 300 0 2.5\n"), "line 9: coin: COUNT 2.5 is not a whole number"},
        {loop("coin 300 0 0\n"), "line 9: coin: COUNT 0 is out of range (1 to 40)"},
        {loop("barrel 300 x\n"), "line 9: barrel: LATERAL 'x' is not a number"},
        {loop("cone 300 0 1 5 04\n"), "line 9: cone: layouts '04' must be digits 0 to 3"},
        {loop("cone 300 0 1 5 1a\n"), "line 9: cone: layouts '1a' must be digits 0 to 3"},
        {loop("cone 300 0 1 5 010\n"), "line 9: cone: layouts '010' names layout 0 twice"},
        {loop("nosyellow 300 0 1 5 all sideways\n"),
         "line 9: nosyellow: unknown direction 'sideways'"},
        {"point 0 0 1 8 0 asphalt\npoint 0 100 1 8 0 asphalt\npoint 50 50 1 8 0 asphalt\n"
         "finish 0\ngrid 20\ncheckpoint 50\n",
         "track needs at least 4 points, got 3"},
        {"point 0 0 1 8 0 asphalt\npoint 0 100 1 8 0 asphalt\npoint 100 100 1 8 0 asphalt\n"
         "point 100 0 1 8 0 asphalt\ngrid 20\ncheckpoint 50\n",
         "track has no finish line"},
        {manyPoints, "line 4097: point: too many points (at most 4096)"},
        {std::string(kMaxTextBytes + 1, '#'), "track text is 1048577 bytes (at most 1048576)"},
    };
    for (const Case& c : cases) {
        // The trace is cut to 200 characters because one case is over a mebibyte of text.
        SCOPED_TRACE(c.text.substr(0, 200));
        // Only the parser runs here, so a row cannot fail on a rule about geometry.
        ParseResult r = parseTrack(c.text);
        EXPECT_FALSE(r.ok());
        EXPECT_NE(r.error.find(c.message), std::string::npos) << "got: " << r.error;
    }
}

TEST(TrackFormat, DefinitionsThatDoNotFitTheirLineAreRefused) {
    struct Case {
        std::string text;
        std::string message;
    };
    // These texts parse, and fail only once positions are compared with the line. Raced backward,
    // distance past the finish at 100 is 100 - S: the cones at 0, 10 and 20 m are 100, 90 and 80 m
    // past it, and the second is the first one refused. A valid first item in some rows shows that
    // the error names the offending line and not simply the first. The rock at 7.6 m is inside the
    // 8 m half-width and still refused, so items need some room to the edge.
    const Case cases[] = {
        {loop("checkpoint 5000\n"), "line 9: checkpoint at 5000.0 m is past the end of the lap"},
        {loop("ramp 200 10 1.4\nramp 9000 10 1.4\n"), "line 10: ramp at 9000.0 m is past the end"},
        {loop("checkpoint 110\n"),
         "line 9: checkpoint at 110.0 m overlaps the finish or the forward grid"},
        {loop("checkpoint 98 forward\n"),
         "line 9: checkpoint at 98.0 m overlaps the finish or the forward grid"},
        {loop("checkpoint 80\n"),
         "line 9: checkpoint at 80.0 m overlaps the finish or the backward grid"},
        {loop("ground 0.6\n"), "line 2: the road dips below the ground plane near 0.0 m"},
        // The start straight stays clear 60 m past the front of each grid it is raced from.
        {loop("coin 300\ncoin 185\n"),
         "line 10: coin at 185.0 m is in the finish or within 60.0 m past the forward grid"},
        {loop("barrel 20 0 1 5 all forward\nbarrel 20 0\n"),
         "line 10: barrel at 20.0 m is in the finish or within 60.0 m past the backward grid"},
        {loop("nos 99 0 1 5 all backward\n"), "nos at 99.0 m is in the finish"},
        {loop("cone 0 0 3 10 all backward\n"),  // a row running into the grid's stretch
         "line 9: cone at 10.0 m is in the finish or within 60.0 m past the backward grid"},
        {loop("rock 300 7.6\n"),
         "line 9: rock at 300.0 m is off the road (7.6 m from the centre, half-width 8.0 m)"},
        {"point 0 0 1 8 0 asphalt\npoint 0 300 1 8 0 asphalt\npoint 8 300 1 8 0 asphalt\n"
         "point 8 0 1 8 0 asphalt\nfinish 100\ngrid 116\ncheckpoint 200\n",
         "bends too tightly for the road"},
        // Two long legs 30 m apart: no waypoint on one leg is out of reach of the other.
        {"point 0 -300 1 6 0 asphalt\npoint 0 0 1 6 0 asphalt\npoint 0 300 1 6 0 asphalt\n"
         "point 30 300 1 6 0 asphalt\npoint 30 0 1 6 0 asphalt\npoint 30 -300 1 6 0 asphalt\n"
         "finish 100\ngrid 116\ncheckpoint 200\ncorner-walls 0\n",
         "no AI line fits in the forward direction"},
        // Corners far apart but within the format's limits: refused before anything is
        // built, as a lap that long took minutes (and a zig-zag of them gigabytes).
        {"point -20000 -20000 1 8 0 asphalt\npoint -20000 20000 1 8 0 asphalt\n"
         "point 20000 20000 1 8 0 asphalt\npoint 20000 -20000 1 8 0 asphalt\n"
         "finish 100\ngrid 116\ncheckpoint 200\n",
         "the points make a lap of at least 160000.0 m (at most 10000.0 m)"},
        // Points just inside the limit, but the line rounding the corners runs past it.
        {"point -1249 -1249 1 8 0 asphalt\npoint -1249 1249 1 8 0 asphalt\n"
         "point 1249 1249 1 8 0 asphalt\npoint 1249 -1249 1 8 0 asphalt\n"
         "finish 100\ngrid 116\ncheckpoint 200\n",
         "the lap is 10501.1 m long (at most 10000.0 m)"},
    };
    // Each text goes through the full load, and the expected message serves as the trace because
    // several texts share the same opening lines.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        GeometryResult r = loadTrack(c.text);
        EXPECT_FALSE(r.ok());
        EXPECT_NE(r.error.find(c.message), std::string::npos) << "got: " << r.error;
    }
    std::string grid = loop();
    grid.replace(grid.find("grid 116"), 8, "grid 105");
    GeometryResult r = loadTrack(grid);
    EXPECT_NE(
        r.error.find("line 7: the grid must lie 12.0 to 40.0 m past the finish (it is 5.0 m)"),
        std::string::npos)
        << r.error;
}

TEST(TrackLine, IsClosedEvenAndThroughItsPoints) {
    const TrackGeometry& g = testCircuit();
    const SampledLine& line = g.line;
    EXPECT_GT(line.length, 1400.0f);
    EXPECT_LT(line.length, 1800.0f);
    EXPECT_NEAR(line.spacing, 2.0f, 0.05f);
    // A closed line has as many intervals as samples, so spacing times the count gives the whole
    // lap, including the stretch from the last sample back to the first.
    EXPECT_NEAR(line.spacing * static_cast<float>(line.size()), line.length, 1e-2f);
    for (std::size_t i = 0; i < line.size(); ++i) {
        // The last sample joins the first like any other pair.
        float chord = glm::length(line[i + 1].pos - line[i].pos);
        // A straight chord is never longer than the curve it spans, so bends may shorten it a
        // little, while the upper limit leaves room only for rounding. ASSERT stops at the first
        // bad sample instead of reporting hundreds.
        ASSERT_GT(chord, 0.97f * line.spacing) << "after sample " << i;
        ASSERT_LT(chord, 1.001f * line.spacing) << "after sample " << i;
        ASSERT_NEAR(glm::length(line[i].tangent), 1.0f, 1e-4f);
        // Tangents are kept horizontal even on slopes, which is why the step below loses its Y
        // before the two are compared.
        ASSERT_EQ(line[i].tangent.y, 0.0f);
        // Tangents follow the samples.
        glm::vec3 step = line[i + 1].pos - line[i].pos;
        ASSERT_GT(glm::dot(glm::normalize(glm::vec3(step.x, 0, step.z)), line[i].tangent), 0.99f);
    }
    for (const ControlPoint& c : g.def.points) {
        const Sample& s = line[line.nearest({c.x, c.y, c.z})];
        // With samples 2 m apart, a point on the line is at most 1 m from the nearest one; the
        // rest is tolerance.
        EXPECT_LT(horizontal(s.pos, {c.x, 0, c.z}), 1.05f) << "point on line " << c.line;
        EXPECT_NEAR(s.pos.y, c.y, 0.1f) << "point on line " << c.line;
    }
}

// Runs each test below once per driving direction. Members initialise in order, so g must stay
// declared before lay, which is looked up through it.
class TestCircuitDirections : public ::testing::TestWithParam<Direction> {
  protected:
    const TrackGeometry& g = testCircuit();
    const DirectionLayout& lay = g.layout(GetParam());
    // Distance driven from the finish in this direction. The position snaps to the nearest sample
    // first, so the result can be about 1 m off along the road.
    float lap(const glm::vec3& p) const { return lay.lapDistance(g.line[g.line.nearest(p)].s); }
    // Samples of the line in driving order from the finish.
    std::vector<const Sample*> drivingOrder() const {
        std::vector<const Sample*> out;
        for (const Sample& s : g.line.samples) out.push_back(&s);
        // Sorting by lap distance puts the finish first and, for the backward race, reverses the
        // samples. The pointers refer into the circuit's own samples, so they stay valid after the
        // return.
        std::sort(out.begin(), out.end(), [&](const Sample* a, const Sample* b) {
            return lay.lapDistance(a->s) < lay.lapDistance(b->s);
        });
        return out;
    }
};

TEST_P(TestCircuitDirections, WaypointsFollowThePassRules) {
    const std::vector<glm::vec3>& wp = lay.waypoints;
    ASSERT_GE(wp.size(), 20u);
    // The foremost grid spot, as the greatest lap distance of any of them.
    float front = 0.0f;
    for (const Pose& spot : lay.grid) front = std::max(front, lap(spot.position));

    // Waypoint 0 is the first ahead of the whole grid and out of reach of every spot.
    EXPECT_GT(lap(wp[0]), front);
    for (const Pose& spot : lay.grid) EXPECT_GT(horizontal(wp[0], spot.position), kRadius);
    // The last comes just before the finish.
    EXPECT_GT(lap(wp.back()), lay.lapLength - 15.0f);

    std::vector<float> at;
    for (const glm::vec3& w : wp) {
        EXPECT_LT(horizontal(w, g.line[g.line.nearest(w)].pos), 0.01f)
            << "waypoints sit on the line";
        EXPECT_LE(g.line[g.line.nearest(w)].halfWidth, 15.0f)
            << "every line on the road passes in reach";
        at.push_back(lap(w));
    }
    for (std::size_t k = 0; k < wp.size(); ++k) {
        // The gap after the last waypoint crosses the finish, so a full lap is added to the first
        // one's distance. On a 1600 m lap with waypoints at 1580 and 50 m, the gap is 1650 - 1580
        // = 70 m.
        float next = k + 1 < wp.size() ? at[k + 1] : at[0] + lay.lapLength;
        EXPECT_GE(next - at[k], 40.0f) << "after waypoint " << k;
        EXPECT_LE(next - at[k], 80.0f) << "after waypoint " << k;
    }

    // Waypoint k is tested only once k-1 is counted, which happens on entering k-1's
    // reach: from there to k's own approach the line stays out of k's reach.
    std::vector<const Sample*> order = drivingOrder();
    for (std::size_t k = 1; k < wp.size(); ++k) {
        // The first sample from the finish that is within reach of the previous waypoint. The
        // search ends because waypoints sit on the line, as checked above.
        std::size_t entry = 0;
        while (horizontal(order[entry]->pos, wp[k - 1]) > kRadius) ++entry;
        // Walks back from the end of the lap to waypoint k, then on through the unbroken run of
        // samples within its reach, stopping at the first sample of that run.
        std::size_t approach = g.line.size() - 1;
        while (lay.lapDistance(order[approach]->s) > at[k]) --approach;
        while (approach > 0 && horizontal(order[approach - 1]->pos, wp[k]) <= kRadius) --approach;
        // The approach to k must begin beyond waypoint k-1 itself, or k could be counted before
        // the racer has driven past its predecessor.
        EXPECT_GT(lay.lapDistance(order[approach]->s), at[k - 1]) << "waypoint " << k;
        EXPECT_LE(at[k] - lay.lapDistance(order[approach]->s), 50.0f)
            << "waypoint " << k << " comes in reach long before the racer gets there";
        // Between the two indices waypoint k must be out of reach throughout. A sample in reach
        // here would let a racer count k from another part of the track and skip the road between.
        for (std::size_t q = entry; q < approach; ++q)
            ASSERT_GT(horizontal(order[q]->pos, wp[k]), kRadius)
                << "waypoint " << k << " is in reach at " << order[q]->s << " m";
    }

    // And on this circuit no other stretch comes near any waypoint at all: the only
    // road in reach is the stretch either side of it along the line.
    for (std::size_t k = 0; k < wp.size(); ++k) {
        std::size_t i = g.line.nearest(wp[k]), n = g.line.size();
        // Subtracting the half-width asks whether the near edge of the road is in reach, not just
        // its centre. Indexes past the last sample wrap round, which the two walks below rely on.
        auto inReach = [&](std::size_t q) {
            return horizontal(g.line[q].pos, wp[k]) - g.line[q].halfWidth <= kRadius;
        };
        std::vector<bool> neighbour(n, false);
        // Marks the stretch joined to the waypoint, ahead and then behind, until the road leaves
        // its reach. The bound on d ends the walk after one lap, and adding n before subtracting d
        // keeps the unsigned index from going below zero.
        for (std::size_t d = 0; d < n && inReach(i + d); ++d) neighbour[(i + d) % n] = true;
        for (std::size_t d = 0; d < n && inReach(i + n - d); ++d) neighbour[(i + n - d) % n] = true;
        // Anything not joined to the waypoint must be out of reach, such as a parallel leg or the
        // far side of a hairpin.
        for (std::size_t q = 0; q < n; ++q) {
            if (!neighbour[q]) {
                ASSERT_FALSE(inReach(q))
                    << "waypoint " << k << " and the stretch at " << g.line[q].s << " m";
            }
        }
    }
}

// Moves the point into the gate's own frame, where the box is axis-aligned: take off the position,
// undo the rotation, then take off the box centre, which is given in that frame. The margin widens
// every side, so a 10 m side with a margin of 1.5 reaches 6.5 m from the centre. A point exactly
// on a face counts as outside.
bool insideBox(const Gate& gate, const glm::vec3& p, float margin) {
    glm::vec3 local = glm::inverse(gate.pose.rotation) * (p - gate.pose.position) - gate.center;
    glm::vec3 half = gate.size * 0.5f + glm::vec3(margin);
    return std::abs(local.x) < half.x && std::abs(local.y) < half.y && std::abs(local.z) < half.z;
}

TEST_P(TestCircuitDirections, GridLiesJustPastTheFinishBehindTheBarrier) {
    const float quad = 1.5f;  // half a quad's length, roughly
    float finishFront = lay.finish.size.z * 0.5f;
    // Each starts at the opposite end of the lap, so the first spot replaces both.
    float rear = lay.lapLength, front = 0.0f;
    for (std::size_t k = 0; k < lay.grid.size(); ++k) {
        const Pose& spot = lay.grid[k];
        SCOPED_TRACE(kGridSpotNames[k]);
        float a = lap(spot.position);
        rear = std::min(rear, a);
        front = std::max(front, a);
        // The whole quad, not only its centre, must be past the finish volume, so that it cannot
        // start the race already touching it.
        EXPECT_GT(a, finishFront + quad);
        EXPECT_LT(a, 40.0f);
        EXPECT_FALSE(insideBox(lay.finish, spot.position, quad));
        for (const Gate& c : lay.checkpoints) EXPECT_FALSE(insideBox(c, spot.position, quad));
        // Facing the way the race goes, level on the road.
        Sample f = g.line.at(g.line[g.line.nearest(spot.position)].s);
        glm::vec3 ahead = spot.rotation * glm::vec3(0, 0, 1);
        // sign turns the line's tangent to the driving direction, so one check serves both races.
        EXPECT_GT(glm::dot(ahead, lay.sign * f.tangent), 0.99f);
        // Height is compared with the road at the spot's own lateral offset, as on a banked road
        // the surface there differs from the centre line.
        EXPECT_NEAR(spot.position.y -
                        SampledLine::surfaceHeight(f, glm::dot(spot.position - f.pos, f.right)),
                    kSpawnClearance, 0.05f);
        // Spots apart from each other.
        for (std::size_t j = 0; j < k; ++j)
            EXPECT_GT(glm::distance(spot.position, lay.grid[j].position), 4.0f);
    }
    // Exact equality works because front was taken from the same function on the same spot.
    EXPECT_EQ(lap(lay.grid[0].position), front) << "the player starts at the front";

    // The kicker: its toe past the finish volume, its lip behind the rear row, as wide as
    // the walls either side and tall enough that a quad cannot reverse over it.
    const Wedge& k = lay.gridBarrier;
    EXPECT_GT(lay.lapDistance(k.toeS), finishFront);
    EXPECT_LT(lay.lapDistance(k.lipS), rear - quad);
    EXPECT_GE(k.height, 1.2f);
    Sample at = g.line.at(k.lipS);
    EXPECT_GE(k.halfWidth, wallOffset(at));
    for (std::size_t i = 0; i < g.line.size(); ++i) {
        float a = lay.lapDistance(g.line[i].s);
        // The two conditions join across the finish, covering the stretch from 20 m before it to
        // 20 m past the foremost spot.
        if (a < front + 20.0f || a > lay.lapLength - 20.0f) {
            EXPECT_TRUE(g.walls.left[i] && g.walls.right[i])
                << "the start is walled in at " << g.line[i].s;
        }
    }
}

TEST_P(TestCircuitDirections, CheckpointsSpanTheRoadInDrivingOrder) {
    ASSERT_GE(lay.checkpoints.size(), 6u);
    float front = 0.0f;
    for (const Pose& spot : lay.grid) front = std::max(front, lap(spot.position));
    // The first checkpoint is measured from the front of the grid, and each later one from the
    // checkpoint before it.
    float prev = front;
    for (std::size_t i = 0; i < lay.checkpoints.size(); ++i) {
        const Gate& c = lay.checkpoints[i];
        SCOPED_TRACE("checkpoint " + std::to_string(i + 1));
        float a = lay.lapDistance(c.s);
        EXPECT_GT(a, prev);
        // Within about 10 s of the grid for the first, 10-15 s apart after.
        EXPECT_LT(a - prev, i == 0 ? 100.0f : 350.0f);
        prev = a;
        Sample f = g.line.at(c.s);
        // Tries both outer kerb edges and the middle, near the ground and 6 m up, so a quad cannot
        // miss the gate by driving wide or by flying over it.
        for (float lateral : {-1.0f, 0.0f, 1.0f}) {
            float reach = lateral * (f.halfWidth + content::track::kKerbWidth);
            glm::vec3 road = SampledLine::surfacePoint(f, reach);
            EXPECT_TRUE(insideBox(c, road + glm::vec3(0, 0.5f, 0), 0.0f))
                << "a quad on the road at " << reach;
            EXPECT_TRUE(insideBox(c, road + glm::vec3(0, 6.0f, 0), 0.0f))
                << "a quad in a jump at " << reach;
        }
    }
    EXPECT_LT(lay.lapLength - prev, 120.0f)
        << "the last checkpoint comes shortly before the finish";
    // The finish volume gets the same kind of test, 4 m up at both edges of the road, without the
    // kerbs.
    Sample f = g.line.at(lay.finish.s);
    for (float lateral : {-1.0f, 1.0f})
        EXPECT_TRUE(
            insideBox(lay.finish,
                      SampledLine::surfacePoint(f, lateral * f.halfWidth) + glm::vec3(0, 4, 0), 0));
}

TEST_P(TestCircuitDirections, TheJumpFliesForOverASecondAt25MetresASecond) {
    ASSERT_EQ(lay.ramps.size(), 1u);
    const Wedge& w = lay.ramps[0];
    EXPECT_GE(w.height, 1.2f);
    EXPECT_LE(w.height, 1.6f);
    EXPECT_GT(lay.lapDistance(w.lipS), lay.lapDistance(w.toeS)) << "it rises the way the race goes";
    Sample toe = g.line.at(w.toeS), lip = g.line.at(w.lipS);
    // The slope counts any rise of the road beneath the ramp as well as the ramp's own height.
    float slope = (lip.pos.y + w.height - toe.pos.y) / w.length;
    // Splits 25 m/s along the slope. A 1.4 m ramp 10 m long on level road has slope 0.14, which
    // gives about 24.8 m/s forward and 3.5 m/s up.
    glm::vec2 v = glm::vec2(1.0f, slope) * (25.0f / std::sqrt(1.0f + slope * slope));
    glm::vec2 p(0.0f, lip.pos.y + w.height);  // along the road, height
    float t = 0.0f;
    constexpr float dt = 0.001f;
    // Steps a point without drag from the lip until it meets the road's centre line. sign makes
    // p.x count in the driving direction, and the 5 s limit ends the loop if it never lands.
    while (t < 5.0f && p.y > g.line.at(w.lipS + lay.sign * p.x).pos.y) {
        v.y -= 9.81f * dt;
        p += v * dt;
        t += dt;
    }
    EXPECT_GT(t, 1.0f);
    EXPECT_LT(t, 2.0f);
    // It lands on a straight, with room to settle.
    for (float d = 0.0f; d < p.x + 40.0f; d += 2.0f)
        EXPECT_LT(std::abs(g.line.at(w.lipS + lay.sign * d).curvature), 1.0f / 200.0f)
            << d << " m past the lip";
}

INSTANTIATE_TEST_SUITE_P(Track, TestCircuitDirections,
                         ::testing::Values(Direction::Forward, Direction::Backward),
                         [](const auto& param) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names; without a name function the two runs would be told apart by
                             // index.
                             return param.param == Direction::Forward ? "Forward" : "Backward";
                         });

// Every circuit's grids: five spots staggered left and right down the road with the
// player in front, no rival standing between the player and the chase camera, and the
// grid's rules kept (past the finish, behind the barrier, clear of every gate, out of
// reach of waypoint 0, the first checkpoint shortly after it).
TEST(StartGrid, IsStaggeredAndClearOfTheChaseCameraOnEveryCircuit) {
    const float camera = drive::ChaseCamera().distance;
    const float quad = 1.5f;  // half a quad's length, roughly
    float nose = 0.0f;        // the longest quad's, from its centre
    // Half the wheelbase plus a wheel radius is how far a quad reaches ahead of its centre; the
    // longest one sets the limit for every spot.
    for (const drive::QuadSpec& q : drive::kQuadSpecs)
        nose = std::max(nose, 0.5f * q.wheelBase + q.wheelRadius);
    const std::pair<const char*, const TrackGeometry*> circuits[] = {
        {"test", &testCircuit()}, {"modern", &modernCircuit()}, {"green", &greenCircuit()}};
    for (const auto& [name, geo] : circuits) {
        for (Direction d : {Direction::Forward, Direction::Backward}) {
            const TrackGeometry& g = *geo;
            const DirectionLayout& lay = g.layout(d);
            SCOPED_TRACE(std::string(name) + (d == Direction::Forward ? " forward" : " backward"));
            auto lap = [&](const glm::vec3& p) {
                return lay.lapDistance(g.line[g.line.nearest(p)].s);
            };
            auto lateral = [&](const glm::vec3& p) {
                const Sample& f = g.line[g.line.nearest(p)];
                // Offset to the driver's right: sign flips the line's own right side when racing
                // backward.
                return lay.sign * glm::dot(p - f.pos, f.right);
            };
            const glm::vec3 player = lay.grid[0].position;
            for (std::size_t k = 1; k < lay.grid.size(); ++k) {
                const glm::vec3 spot = lay.grid[k].position;
                SCOPED_TRACE(kGridSpotNames[k]);
                // Positive when this spot is behind the previous one, so the check also fixes the
                // order of the grid from front to back.
                const float step = lap(lay.grid[k - 1].position) - lap(spot);
                EXPECT_GE(step, 3.9f) << "behind the spot before it";
                // The product is negative only if the two spots lie on opposite sides; one on the
                // centre line would fail.
                EXPECT_LT(lateral(spot) * lateral(lay.grid[k - 1].position), 0.0f)
                    << "on the other side from the spot before it";
                const float behind = lap(player) - lap(spot);
                const float across = std::abs(lateral(spot) - lateral(player));
                // A rival is out of view if its nose is still behind the camera or if it stands
                // well to one side. With a nose of 1.2 m, a rival 8 m behind reaches to 6.8 m,
                // which has to exceed the camera's distance.
                EXPECT_TRUE(behind - nose > camera || across > 5.0f)
                    << "in the camera's view at the start: " << behind << " m behind the player, "
                    << across << " m across";
            }
            // The last spot is the rearmost, because the loop above has each spot behind the one
            // before it.
            const float rear = lap(lay.grid.back().position);
            EXPECT_GT(rear, lay.finish.size.z * 0.5f + quad) << "past the finish volume";
            EXPECT_LT(lay.lapDistance(lay.gridBarrier.lipS), rear - quad) << "behind the barrier";
            EXPECT_GT(lap(lay.waypoints.front()), lap(player));
            for (const Pose& spot : lay.grid) {
                EXPECT_GT(horizontal(spot.position, lay.waypoints.front()), kRadius);
                EXPECT_FALSE(insideBox(lay.finish, spot.position, quad));
                for (const Gate& c : lay.checkpoints)
                    EXPECT_FALSE(insideBox(c, spot.position, quad));
            }
            const float first = lay.lapDistance(lay.checkpoints.front().s);
            EXPECT_GT(first, lap(player) + quad);
            EXPECT_LT(first - lap(player), 200.0f) << "the first checkpoint within about 10 s";
            // The wrap from the last waypoint across the finish and the grid to waypoint 0
            // is no longer than any other gap.
            EXPECT_LE(lay.lapLength - lap(lay.waypoints.back()) + lap(lay.waypoints.front()),
                      80.0f);
        }
    }
}

// A failed ASSERT leaves only this helper, so the caller still goes on to check its other meshes.
// minUp is the lowest upward part of a face normal that is accepted; -1 turns that check off, for
// meshes whose sides may face any way.
void expectSound(const char* what, const MeshPair& m, float minUp) {
    SCOPED_TRACE(what);
    const content::RenderMesh& r = *m.render;
    ASSERT_GT(r.triangleCount(), 0u);
    ASSERT_EQ(r.indices.size() % 3, 0u);
    // Vertex attributes are parallel arrays read by one index, so each must be as long as the
    // positions.
    ASSERT_EQ(r.normals.size(), r.vertexCount());
    ASSERT_EQ(r.colors.size(), r.vertexCount());
    ASSERT_EQ(r.uvs.size(), r.vertexCount());
    ASSERT_EQ(r.surfaces.size(), r.vertexCount());
    for (std::size_t i = 0; i < r.vertexCount(); ++i) {
        ASSERT_TRUE(std::isfinite(r.positions[i].x) && std::isfinite(r.positions[i].y) &&
                    std::isfinite(r.positions[i].z));
        ASSERT_NEAR(glm::length(r.normals[i]), 1.0f, 1e-3f);
    }
    for (std::size_t t = 0; t < r.indices.size(); t += 3) {
        uint32_t a = r.indices[t], b = r.indices[t + 1], c = r.indices[t + 2];
        // Indices are checked before they are used to read positions in the next step.
        ASSERT_LT(std::max({a, b, c}), r.vertexCount());
        // The winding order decides which way a face points, so swapping two indices would turn it
        // over. The cross product is twice the triangle's area long, and ruling out tiny ones
        // first keeps normalize from dividing by almost zero.
        glm::vec3 n = glm::cross(r.positions[b] - r.positions[a], r.positions[c] - r.positions[a]);
        ASSERT_GT(glm::length(n), 1e-4f) << "degenerate triangle " << t / 3;
        if (minUp > -1.0f) {
            ASSERT_GT(glm::normalize(n).y, minUp) << "triangle " << t / 3 << " faces down";
        }
    }
    // The physics sees the same triangles.
    EXPECT_EQ(m.physics->vertices, r.positions);
    EXPECT_EQ(m.physics->indices, r.indices);
}

TEST(TrackMeshes, AreSoundAndFaceTheRightWay) {
    const TrackGeometry& g = testCircuit();
    expectSound("road", g.road, 0.95f);  // banking stays under 18 degrees
    // Terrain may be steep, but no triangle may be vertical or face down.
    expectSound("terrain", g.terrain, 0.0f);
    expectSound("walls", g.wallMesh, -1.0f);
    for (Direction d : {Direction::Forward, Direction::Backward}) {
        expectSound("grid barrier", g.layout(d).gridBarrier.mesh, -1.0f);
        for (const Wedge& w : g.layout(d).ramps) expectSound("ramp", w.mesh, -1.0f);
    }
    // The road stands on the terrain: at every sample the skirt starts at the kerb.
    for (const Sample& f : g.line.samples)
        for (float side : {-1.0f, 1.0f}) {
            // Looks 1 cm outside the kerb on each side. The skirt must start level with the top of
            // the kerb, within 2 cm, or there would be a visible gap or step along the road.
            float edge = side * (f.halfWidth + kKerbWidth);
            ASSERT_NEAR(skirtHeight(f, edge + side * 0.01f, g.def.groundY),
                        SampledLine::surfaceHeight(f, edge) + kKerbRaise, 0.02f);
        }
    // The circuit's meshes are built once and shared.
    EXPECT_EQ(&testCircuit(), &g);
}

}  // namespace

/*
 * Supplies the test circuit as track text and, on demand, as geometry kept for the rest of the
 * run. The text can be read at any time without building anything, while the geometry comes from
 * passing it through loadTrack on the first call. One lap crosses asphalt, dirt, mud and grass and
 * banks both ways, so it exercises each of these in a single loop.
 */
#include "content/track/test_circuit.h"

#include <memory>
#include <stdexcept>

namespace content::track {

namespace {

// Forward is clockwise seen from above: up the start straight (+z), right through
// the sweeper, east over the hill, the hairpin, back west through the S.
constexpr std::string_view kText = R"(track test-circuit
waypoint-spacing 55
ground 0
#     X      Z     Y   HALF  BANK  SURFACE
point 0     -100   0.4  9    0     asphalt
point 0     -40    0.4  9    0     asphalt
point 0      40    0.4  9    0     asphalt
point 0      120   0.4  9    0     asphalt
point 12     185   1.2  10   3     asphalt
point 50     240   1.8  10   5     asphalt
point 110    268   1.8  10   4     asphalt
point 180    275   1.6  10   1     asphalt
point 250    275   3.0  9    0     dirt
point 320    275   6.0  9    0     dirt
point 390    275   3.0  9    0     dirt
point 440    268   1.4  9    0     mud
point 480    255   1.5  9    5     mud
point 500    230   1.5  9    6     mud
point 490    205   1.5  9    5     mud
point 460    198   1.2  9    0     mud
point 400    182   1.3  10   0     dirt
point 350    160   1.6  10  -5     dirt
point 322    115   1.8  10  -4     dirt
point 322    65    1.8  10   3     dirt
point 300    20    1.6  10   5     dirt
point 250    -5    1.2  10   0     grass
point 180   -50    1.0  10   0     grass
point 120   -120   1.0  10   0     grass
point 60    -150   1.3  10   4     asphalt
point 15    -135   1.1  9    3     asphalt
finish 100
grid 116
checkpoint 150
checkpoint 439
checkpoint 728
checkpoint 1017
checkpoint 1306
checkpoint 50
ramp 632 10 1.4
# Layouts, gentle (0) to hard (3). Nothing within 60 m past either grid (the start
# straight, about 14-190 m), none over the jump; the bends' outsides are left in the
# sweeper (260-440), the hairpin (780-880) and the last bend (1460-1530), right in the
# first half of the S (1000-1060), left in its second half (1100-1160).
#         S     LAT   N  GAP  LAYOUTS
coin      220   0     6  4    all
coin      560   0     6  4    all
coin      1240  0     6  4    all
coin      400  -2     6  4    02
coin      960   0     6  4    023
coin      400  -2     8  4    1
coin      960   0     8  4    1
coin      1400  1     8  4    1
nos       700   0     1  5    01
nos       900   0     1  5    0
nos       1320  2     1  5    0
nos       1100  0     1  5    1
nos       1320  0     1  5    2
nos       1000  0     1  5    3
nosyellow 1300  0     1  5    1
nosyellow 700   0     1  5    2
nosyellow 1160  0     1  5    2
nosyellow 1420  0     1  5    3
# Cones off the line on the outside of the sweeper and the S.
cone      300  -7     3  8    1
cone      1050  7     3  8    1
# Barrels on the bends' outsides.
barrel    330  -8     4  10   2
barrel    810  -7.5   4  12   2
barrel    1010  8     3  15   2
barrel    1110 -8     3  15   2
barrel    1470 -7.5   3  15   23
# Rocks and barrels near the line, side to side with room between.
rock      300   3     1  5    3
rock      360  -3     1  5    3
rock      470   2.5   1  5    3
rock      700  -3     1  5    3
rock      905   3     1  5    3
rock      1080 -2.5   1  5    3
rock      1280  3     1  5    3
rock      1350 -3     1  5    3
barrel    520  -4     2  3    3
barrel    760   4     2  3    3
barrel    1200 -4     2  3    3
)";

}  // namespace

// One ramp line serves both directions. "ramp 632 10 1.4" is centred on 632 m: going forward it
// rises from 627 to 637 m, going backward from 637 to 627 m.
std::string_view testCircuitText() {
    return kText;
}

// Take care when moving the grid, now 16 m past the finish. The front spot is then at 32 m, and
// waypoint 0 must be over 40.5 m from it, so at about 72.5 m. The last waypoint is at least 2 m
// before the finish, which makes the step round to waypoint 0 about 75 m, and over 78 m the build
// fails.
const TrackGeometry& testCircuit() {
    // Sampling, checking and meshing all fall on the first caller; later calls skip the lambda.
    static const std::shared_ptr<const TrackGeometry> geometry = [] {
        GeometryResult r = loadTrack(kText);
        // A failed load leaves the geometry pointer null, so without this throw the dereference
        // below would be undefined behaviour.
        if (!r.ok()) throw std::runtime_error("test circuit: " + r.error);
        return r.geometry;
    }();
    return *geometry;
}

}  // namespace content::track

/*
 * Keeps the Green circuit as text in the track format and turns it into geometry once, on the
 * first request. loadTrack parses the text, samples and checks the line, then builds the meshes
 * and a layout for each direction; later callers share that result. The ford has no line of its
 * own in the text: greenFord looks up the road sample nearest a fixed point, so that point and the
 * matching control point must be moved together.
 */
#include "content/track/green_circuit.h"

#include <memory>
#include <stdexcept>

namespace content::track {

namespace {

// Forward is clockwise seen from above: north up the start straight, right through
// the climbing sweeper onto the ridge, east along it over the first jump, south down
// the east bends and through the ford, west over the big hill and its jump, and right
// again onto the straight.
constexpr std::string_view kText = R"(track green-circuit
waypoint-spacing 55
ground 0
#     X      Z     Y    HALF  BANK  SURFACE
point 0     -140   1.0  9     0     dirt
point 0     -60    1.0  9     0     dirt
point 0      10    1.0  9     0     dirt
point 0      80    1.2  9     0     dirt
point 15     150   2.5  9     3     dirt
point 60     210   4.5  9     5     dirt
point 130    245   7.0  9     4     grass
point 205    258   9.0  9     1     grass
point 270    258   9.0  9     0     dirt
point 330    248   8.0  9     2     dirt
point 385    215   6.0  9     4     dirt
point 412    160   4.0  9     3     dirt
point 420    95    2.2  9     0     dirt
point 418    30    0.6  9     0     mud
point 414   -35    1.8  9     0     mud
point 398   -100   1.6  9    -2     mud
point 370   -160   3.0  9     4     dirt
point 310   -195   5.0  9     3     dirt
point 235   -212   9.0  9     0     dirt
point 165   -216   12.0 9     0     grass
point 120   -214   12.0 9     0     grass
point 72    -205   8.0  9     0     dirt
point 32    -192   4.0  9     3     dirt
point 8     -170   2.0  9     4     dirt
finish 120
grid 136
# The first gate of each direction comes a few seconds past its grid, the rest every
# 10-15 s of driving.
checkpoint 300
checkpoint 600
checkpoint 925
checkpoint 1200
checkpoint 1400
checkpoint 60
# Jumps on the two flat crests: the north ridge and the top of the south hill.
ramp 555 10 1.5
ramp 1345 10 1.5
# Layouts, gentle (0) to hard (3). Nothing within 60 m past either grid (about 34-206
# m), none on the jumps' run-ups or landings, none in the ford (around 906). Every bend
# turns right going forward, so the outsides are on the left (negative lateral): the
# sweeper (290-450), the east bend (650-780), the south-east bend (1080-1180) and the
# last corner (1440-1510).
#         S     LAT   N  GAP  LAYOUTS
coin      230   0     6  4    all
coin      610   0     6  4    all
coin      960   0     6  4    all
coin      1240  0     6  4    all
coin      800   0     6  4    023
coin      1420  0     6  4    02
coin      800   0     8  4    1
coin      1420  0     8  4    1
coin      1010  1     8  4    1
nos       700   0     1  5    01
nos       1100  0     1  5    0
nos       1290  2     1  5    0
nos       1010  0     1  5    2
nos       1290  0     1  5    2
nos       1050  0     1  5    3
nosyellow 1290  0     1  5    1
nosyellow 700   0     1  5    2
nosyellow 1160  0     1  5    2
nosyellow 1470  0     1  5    3
# Barrels on the bends' outsides.
barrel    330  -7.5   3  12   1
barrel    1110 -7.5   3  12   1
barrel    320  -7.5   4  12   2
barrel    690  -7.5   4  12   2
barrel    1110 -7.5   3  15   2
barrel    1455 -7.5   3  12   23
rock      860   6.5   1  5    2
rock      1200 -6.5   1  5    2
# Rocks stay at the road's edges (the outsides of the bends, either side on the
# straights); loose barrels stand near the line, side to side with room between.
rock      300  -6.5   1  5    3
rock      370  -6.5   1  5    3
rock      470   6.5   1  5    3
rock      650  -6.5   1  5    3
rock      760  -6.5   1  5    3
rock      980   6.5   1  5    3
rock      1060  6.5   1  5    3
rock      1200 -6.5   1  5    3
rock      1270  6.5   1  5    3
barrel    500  -4     2  3    3
barrel    820   4     2  3    3
barrel    1150 -4     2  3    3
barrel    1000  3     1  5    3
barrel    1240 -3     1  5    3
)";

// The control point the brook crosses the road at, and the water's depth over it.
constexpr float kFordX = 418.0f, kFordZ = 30.0f;
// With the crossing at about 906 m, the nearest items in the text stand at 860 and 960 m, which
// leaves room on either side for this length.
constexpr float kFordLength = 16.0f;
constexpr float kFordDepth = 0.25f;

}  // namespace

// The view refers to a literal that lives as long as the program, so it can be kept without a
// copy. Each direction sorts the gates by its own distance from the finish at 120: gate 300 comes
// first going forward, 180 m on, while gate 60 comes first going backward, 60 m on, and last going
// forward.
std::string_view greenCircuitText() {
    return kText;
}

const TrackGeometry& greenCircuit() {
    // The first call sets this up, even if several threads arrive together. If the lambda throws,
    // the static stays unset and the next call tries again.
    static const std::shared_ptr<const TrackGeometry> geometry = [] {
        GeometryResult r = loadTrack(kText);
        if (!r.ok()) throw std::runtime_error("green circuit: " + r.error);
        return r.geometry;
    }();
    return *geometry;
}

// The default argument calls greenCircuit, so a first call without an argument builds the whole
// circuit and can throw. Nothing here checks that a geometry passed in is the Green circuit's.
Ford greenFord(const TrackGeometry& geometry) {
    const SampledLine& line = geometry.line;
    // Samples lie at intervals, so this is the crossing only to within the sample spacing. The
    // reference points into the geometry's own line; just its numbers leave the function.
    const Sample& f = line[line.nearest({kFordX, 0.0f, kFordZ})];
    // The depth is added to the road's height, not the ground's: with the control point at 0.6 m,
    // the water stands at about 0.85 m.
    return {f.s, kFordLength, f.pos.y + kFordDepth};
}

}  // namespace content::track

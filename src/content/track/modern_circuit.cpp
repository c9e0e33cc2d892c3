/*
 * Holds the Modern circuit as track text and builds its geometry from that text once, for all
 * callers to share. loadTrack reports a fault as an error string, which modernCircuit raises as an
 * exception. Both racing directions come from the same lines: positions are distances along the
 * forward line, and each direction works out its own distance from the finish. An item line can be
 * limited to one direction, as the two nos lines at 430 and 600 are.
 */
#include "content/track/modern_circuit.h"

#include <memory>
#include <stdexcept>

namespace content::track {

namespace {

// Forward is clockwise seen from above: north up the boulevard (+z), east along the
// avenue, south down the quay, west along the harbour road and round onto the
// boulevard again.
constexpr std::string_view kText = R"(track modern-circuit
waypoint-spacing 55
ground 0
#     X      Z     Y    HALF  BANK  SURFACE
point 0     -150   0.8  10    0     asphalt
point 0     -60    0.8  10    0     asphalt
point 0      40    0.8  10    0     asphalt
point 0      130   0.8  10    0     asphalt
point 0      180   0.8  10    1     asphalt
point 16     219   0.8  10    3     asphalt
point 55     235   0.8  10    1     asphalt
point 130    235   0.8  9     0     asphalt
point 210    235   0.8  9     0     asphalt
point 270    238   0.8  9     0     asphalt
point 305    250   0.8  9     0     asphalt
point 340    240   0.8  9     0     asphalt
point 400    235   0.8  10    1     asphalt
point 442    217   0.8  10    3     asphalt
point 460    175   0.8  10    1     concrete
point 460    100   0.8  10    0     concrete
point 460    20    0.8  10    0     concrete
point 460   -40    0.8  10    1     concrete
point 442   -82    0.8  10    3     concrete
point 400   -100   0.8  10    1     asphalt
point 330   -100   0.8  9     0     asphalt
point 262   -102   0.8  9     0     asphalt
point 222   -118   0.8  9    -2     asphalt
point 196   -152   0.8  9    -2     asphalt
point 170   -188   0.8  9     2     asphalt
point 130   -210   0.8  9     2     asphalt
point 80    -215   0.8  10    1     asphalt
point 42    -208   0.8  10    3     asphalt
point 12    -185   0.8  10    2     asphalt
finish 150
grid 166
# One gate shortly after each direction's grid (200 forward, 100 backward), the rest
# spread round the lap.
checkpoint 200
checkpoint 480
checkpoint 760
checkpoint 1010
checkpoint 1180
checkpoint 1460
checkpoint 100
# The quay's jump and the harbour road's.
ramp 960 10 1.3
ramp 1230 10 1.2
# Walls through the underpass, between the bridge piers, and along the water's edge
# of the quay (left going forward).
wall 470 570 both
wall 850 1070 left
# Layouts, gentle (0) to hard (3). Nothing from 60 to 240 m (the boulevard round the
# finish and both grids), none over the jumps (950-970, 1220-1240). The bends'
# outsides are left (negative) at 340-420, 770-860, 1080-1160 and 1560-1640; the
# chicane swings left at 630-660 and right at 670-700.
#         S     LAT   N  GAP  LAYOUTS
coin      290   0     6  4    023
coin      500   0     6  4    023
coin      870   0     6  4    023
coin      1160  0     6  4    023
coin      1470  0     6  4    02
coin      290   0     8  4    1
coin      500   0     8  4    1
coin      870   0     8  4    1
coin      1160  0     8  4    1
coin      1350  1     8  4    1
coin      1470  0     8  4    1
coin      1000  0     6  4    0
# Every rival boosts when the first rival takes a bottle, so the gentle layouts' first
# bottle comes where a straight follows it in each direction: not into the chicane
# going forward, not into the bend onto the boulevard going backward.
nos       430   0     1  5    01   forward
nos       600   0     1  5    01   backward
nos       1100  0     1  5    0
nos       1400  2     1  5    0
nos       1040  0     1  5    2
nos       900   0     1  5    3
nosyellow 1300  0     1  5    1
nosyellow 720   0     1  5    2
nosyellow 1320  0     1  5    2
nosyellow 1540  0     1  5    3
# Cones off the line on the outside of the chicane and the south-west bend.
cone      640   6     3  8    1
cone      1100 -7     3  8    1
# Barrels on the bends' outsides.
barrel    355  -7.5   4  10   2
barrel    790  -7.5   4  12   2
barrel    1090 -7.5   3  15   23
barrel    1575 -7.5   3  15   2
cone      680  -6     3  6    2
# Cones and barrels near the line, side to side with room between.
cone      280   3     1  5    3
cone      340  -3     1  5    3
barrel    450   2.5   1  5    3
cone      560  -3     1  5    3
barrel    740   3     1  5    3
cone      870  -3     1  5    3
barrel    1020  2.5   1  5    3
cone      1170 -3     1  5    3
barrel    1290  3     1  5    3
cone      1400 -3     1  5    3
barrel    1500  2.5   1  5    3
barrel    600  -4     2  3    3
barrel    1050  4     2  3    3
barrel    1360 -4     2  3    3
)";

}  // namespace

// Handing out the text does not check it; a fault shows only when the geometry is built. As an
// example of an item line, "barrel 1090 -7.5 3 15 23" puts barrels at 1090, 1105 and 1120 m, 7.5 m
// left of the centre going forward, in layouts 2 and 3. Each item's lateral must stay half a metre
// inside the road's half-width, so 9.5 m is the limit where that is 10.
std::string_view modernCircuitText() {
    return kText;
}

const TrackGeometry& modernCircuit() {
    // The pointer is to const because one geometry serves every scene load, and a change made for
    // one race would carry over into the next.
    static const std::shared_ptr<const TrackGeometry> geometry = [] {
        // The grid is 16 m past the finish, so the front spot is 32 m past it: at 182 m going
        // forward and 118 m going backward. Gates at 200 and 100 are each 50 m past the finish in
        // their direction, beyond the 36 m where a gate or ramp is refused.
        GeometryResult r = loadTrack(kText);
        // A geometry error already starts with the track's own name, followed by the text line
        // where one is known, so the message leads to the entry to correct.
        if (!r.ok()) throw std::runtime_error("modern circuit: " + r.error);
        // This copies the pointer, not the meshes and samples; the static keeps them alive once r
        // is gone.
        return r.geometry;
    }();
    // Callers get no ownership. The reference holds until statics are destroyed at exit, so it
    // must not be used after that.
    return *geometry;
}

}  // namespace content::track

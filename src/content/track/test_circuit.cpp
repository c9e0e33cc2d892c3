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
)";

}  // namespace

std::string_view testCircuitText() {
    return kText;
}

const TrackGeometry& testCircuit() {
    static const std::shared_ptr<const TrackGeometry> geometry = [] {
        GeometryResult r = loadTrack(kText);
        if (!r.ok()) throw std::runtime_error("test circuit: " + r.error);
        return r.geometry;
    }();
    return *geometry;
}

}  // namespace content::track

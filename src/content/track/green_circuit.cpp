#include "content/track/green_circuit.h"

#include "content/track/circuit_file.h"

namespace content::track {

namespace {

// The control point the brook crosses the road at, and the water's depth over it.
constexpr float kFordX = 418.0f, kFordZ = 30.0f;
// With the crossing at about 906 m, the nearest items in the text stand at 860 and 960 m, which
// leaves room on either side for this length.
constexpr float kFordLength = 16.0f;
constexpr float kFordDepth = 0.25f;

}  // namespace

const TrackGeometry& greenCircuit() {
    return shippedCircuit("green");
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

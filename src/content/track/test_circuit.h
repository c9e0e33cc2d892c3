#pragma once
// The test circuit: a 1.5 km loop with a start straight, a fast sweeper, a hill with
// a jump, a hairpin and an S, raced in both directions until the real circuits come.

#include "content/track/track_builder.h"

namespace content::track {

// Its geometry, from circuits/test.track in the data folder, built on first use
// and shared by every scene load after. Throws CircuitFileError (a std::runtime_error)
// naming the file and the line when the file cannot be used.
const TrackGeometry& testCircuit();

}  // namespace content::track

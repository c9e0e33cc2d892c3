#pragma once
// The Modern circuit: a 1.65 km street loop through a business district and a dock
// yard. Up the start boulevard, right onto the avenue under the rail bridge, right
// again down the concrete quay past the container yard, back west along the harbour
// road through a sweeping S and onto the boulevard. Flat, fast and hard-walled, with a
// jump on the quay and one on the harbour road.

#include "content/track/track_builder.h"

namespace content::track {

// Its geometry, from circuits/modern.track in the data folder, built on first use
// and shared by every scene load after. Throws CircuitFileError (a std::runtime_error)
// naming the file and the line when the file cannot be used.
const TrackGeometry& modernCircuit();

}  // namespace content::track

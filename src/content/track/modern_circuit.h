#pragma once
// The Modern circuit: a 1.65 km street loop through a business district and a dock
// yard. Up the start boulevard, right onto the avenue under the rail bridge, right
// again down the concrete quay past the container yard, back west along the harbour
// road through a sweeping S and onto the boulevard. Flat, fast and hard-walled, with a
// jump on the quay and one on the harbour road.

#include <string_view>

#include "content/track/track_builder.h"

namespace content::track {

// The circuit in the track format.
std::string_view modernCircuitText();
// Its geometry, built on first use and shared by every scene load after. Throws
// std::runtime_error with the reason if the text above stops making a valid circuit.
const TrackGeometry& modernCircuit();

}  // namespace content::track

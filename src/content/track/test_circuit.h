#pragma once
// The test circuit: a 1.5 km loop with a start straight, a fast sweeper, a hill with
// a jump, a hairpin and an S, raced in both directions until the real circuits come.

#include <string_view>

#include "content/track/track_builder.h"

namespace content::track {

// The circuit in the track format.
std::string_view testCircuitText();
// Its geometry, built on first use and shared by every scene load after. Throws
// std::runtime_error with the reason if the text above stops making a valid circuit.
const TrackGeometry& testCircuit();

}  // namespace content::track

#pragma once
// The Green circuit: a countryside dirt loop of about 1.55 km through farmland. Up the
// start straight, a climbing sweeper onto the north ridge and a jump off its far end,
// down through the east bends to the ford across the brook, the mud flats, over the
// big south hill with a second jump and back onto the straight. Raced both ways.

#include "content/track/track_builder.h"

namespace content::track {

// Its geometry, from circuits/green.track in the data folder, built on first use
// and shared by every scene load after. Throws CircuitFileError (a std::runtime_error)
// naming the file and the line when the file cannot be used.
const TrackGeometry& greenCircuit();

// The ford: where the brook crosses the road, as a distance along the forward line,
// the length of the splash zone along the road and the water's surface height.
struct Ford {
    float s = 0.0f;
    float length = 0.0f;
    float waterY = 0.0f;
};
Ford greenFord(const TrackGeometry& geometry = greenCircuit());

}  // namespace content::track

/*
 * Hands out one shipped circuit's geometry by reference, looked up by name.
 */
#include "content/track/modern_circuit.h"

#include "content/track/circuit_file.h"

namespace content::track {

const TrackGeometry& modernCircuit() {
    return shippedCircuit("modern");
}

}  // namespace content::track

/*
 * Looks the test loop up by name among the shipped circuits.
 */
#include "content/track/test_circuit.h"

#include "content/track/circuit_file.h"

namespace content::track {

const TrackGeometry& testCircuit() {
    return shippedCircuit("test");
}

}  // namespace content::track

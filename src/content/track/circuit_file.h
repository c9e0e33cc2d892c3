#pragma once
// The circuits the game ships, each a track-format file in the data folder's
// circuits/ (data/circuits/green.track in the source tree, share/mudline/circuits/
// once installed), read and built on first use and shared by every scene load after.

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "content/track/track_builder.h"

namespace content::track {

// A circuit file that is missing, unreadable or wrong; the message names the file and,
// for a mistake in it, the line ("/.../green.track: line 7: point: Z 'abc' is not a
// number").
struct CircuitFileError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Reads, parses and builds the circuit in `file`.
GeometryResult loadCircuitFile(const std::filesystem::path& file);

// Where the shipped circuit `name` ("green", "modern", "test") is; empty when it is
// in neither the installed nor the source tree's data folder.
std::filesystem::path shippedCircuitFile(std::string_view name);

// The shipped circuit `name`, built on first use; throws CircuitFileError when its
// file cannot be used (and again on every later call).
const TrackGeometry& shippedCircuit(std::string_view name);

// What is wrong with the circuits a race may use (Green and Modern), or empty when
// both are ready; builds them if they were not yet.
std::string racingCircuitsProblem();

}  // namespace content::track

/*
 * Turns a circuit's name into built track geometry: the name gives a path, the file's text is read
 * up to a size limit and parsed, and the outcome is kept in a table. Failures travel as text until
 * a caller asks for the geometry, when they become an exception; the race check turns them back
 * into text.
 */
#include "content/track/circuit_file.h"

#include <map>
#include <memory>
#include <mutex>

#include "engine/outside_file.h"
#include "services/game_config.h"

namespace content::track {

GeometryResult loadCircuitFile(const std::filesystem::path& file) {
    const eng::OutsideFile read = eng::readOutsideFile(file, kMaxTextBytes);
    if (!read.ok()) {
        const std::string reason =
            read.status == eng::OutsideFile::Status::Missing ? "is missing" : read.reason;
        return {nullptr, "circuit " + file.string() + " " + reason};
    }
    GeometryResult r = loadTrack(read.text);
    if (!r.ok()) r.error = "circuit " + file.string() + ": " + r.error;
    return r;
}

std::filesystem::path shippedCircuitFile(std::string_view name) {
    return services::shippedDataFile(services::runningExeDir(), std::filesystem::path("circuits") /
                                                                    (std::string(name) + ".track"));
}

const TrackGeometry& shippedCircuit(std::string_view name) {
    static std::mutex lock;
    static std::map<std::string, GeometryResult, std::less<>> loaded;
    // Held through the load as well, so two threads asking for the same circuit build it once.
    std::lock_guard<std::mutex> hold(lock);
    auto it = loaded.find(name);
    if (it == loaded.end()) {
        const std::filesystem::path file = shippedCircuitFile(name);
        GeometryResult r =
            file.empty() ? GeometryResult{nullptr, "circuit " + std::string(name) +
                                                       ".track is in no data folder (looked "
                                                       "beside the game and in the source tree)"}
                         : loadCircuitFile(file);
        // Failures are stored too, so a bad file is not read again until the game restarts.
        it = loaded.emplace(std::string(name), std::move(r)).first;
    }
    if (!it->second.ok()) throw CircuitFileError(it->second.error);
    // Entries are never erased and map nodes do not move, so this reference outlives later
    // insertions.
    return *it->second.geometry;
}

std::string racingCircuitsProblem() {
    std::string problem;
    for (std::string_view name : {"green", "modern"}) {
        try {
            shippedCircuit(name);
        } catch (const CircuitFileError& e) {
            problem += (problem.empty() ? "" : "; ") + std::string(e.what());
        }
    }
    return problem;
}

}  // namespace content::track

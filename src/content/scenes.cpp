#include "content/scenes.h"

#include <string>

#include "content/scene_builders.h"
#include "content/track/circuit_file.h"
#include "content/world/green_scenery.h"
#include "content/world/modern_scenery.h"
#include "engine/engine.h"

namespace content {

void registerScenes(eng::Engine& engine) {
    engine.registerScene("Menu", buildMenu);
    // A race needs its circuits and their surroundings: a broken circuit or scenery
    // file keeps the game where it is.
    engine.registerScene("Race", buildRace, [] {
        std::string problem = track::racingCircuitsProblem();
        for (const std::string& more : {greenSceneryProblem(), modernSceneryProblem()})
            if (!more.empty()) problem += (problem.empty() ? "" : "; ") + more;
        return problem;
    });
    engine.registerScene("Ending", buildEnding);
}

}  // namespace content

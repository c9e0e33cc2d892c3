#include "content/scenes.h"

#include "content/scene_builders.h"
#include "content/track/circuit_file.h"
#include "engine/engine.h"

namespace content {

void registerScenes(eng::Engine& engine) {
    engine.registerScene("Menu", buildMenu);
    // A race needs its circuits: a broken circuit file keeps the game where it is.
    engine.registerScene("Race", buildRace, track::racingCircuitsProblem);
    engine.registerScene("Ending", buildEnding);
}

}  // namespace content

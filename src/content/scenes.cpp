/*
 * Pairs each scene name with its builder by passing the function itself, without calling it here.
 */
#include "content/scenes.h"

#include "content/scene_builders.h"
#include "engine/engine.h"

namespace content {

void registerScenes(eng::Engine& engine) {
    engine.registerScene("Menu", buildMenu);
    engine.registerScene("Race", buildRace);
    engine.registerScene("Ending", buildEnding);
}

}  // namespace content

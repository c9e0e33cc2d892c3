#pragma once
// The game's three scenes, assembled in code: "Menu", "Race" and "Ending".

namespace eng {
class Engine;
}

namespace content {

// Registers the builders of every scene with the engine.
void registerScenes(eng::Engine& engine);

}  // namespace content

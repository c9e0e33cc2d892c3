#pragma once
// Builders of the game's scenes (registered by name in scenes.cpp).

namespace eng {
class Scene;
}

namespace content {

void buildMenu(eng::Scene& s);
void buildRace(eng::Scene& s);
void buildEnding(eng::Scene& s);

}  // namespace content

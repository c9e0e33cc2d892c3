#pragma once
// The racers of the "Race" scene: the five player quads (all switched off; the start
// spot switches on the one chosen in the garage, the only one with a model), the four
// opponents, the cameras that follow the player, the skid-mark recorder and the
// live-position labels.

#include <array>
#include <cstddef>
#include <cstdint>

namespace eng {
class GameObject;
class Scene;
}  // namespace eng
namespace game {
class Pause;
}

namespace content {

struct RaceVehicles {
    std::array<eng::GameObject*, 5> playerQuads{};
    std::array<eng::GameObject*, 4> opponents{};
    // The live positions: the panel, and the row (caption and number) of each
    // opponent under the player's row.
    eng::GameObject* positionsPanel = nullptr;
    std::array<eng::GameObject*, 4> positionRows{};
};

// Builds the racers under `world`, the live positions under `hud`, and gives the
// race controller its opponents.
RaceVehicles buildRaceVehicles(eng::Scene& s, eng::GameObject& world, eng::GameObject& hud,
                               game::Pause& pause);

// The player quad (0..4) a race puts on the grid for the saved "player": quad 0 for a
// value out of range, as the start spot does. Only that quad gets its model.
std::size_t racingQuad(int32_t saved);

// Puts the start spots of one track direction to work: the player's spot places the
// chosen quad, each opponent's spot places its quad with waypoint 0 first.
void placeGrid(eng::Scene& s, eng::GameObject& direction, const RaceVehicles& racers);

}  // namespace content

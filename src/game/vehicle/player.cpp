#include "game/vehicle/player.h"

namespace game {

int32_t Player::winlose = 0;

}  // namespace game

#include "game/race/end_screen.h"

namespace game {

bool endScreen::EndingBool = false;

}  // namespace game

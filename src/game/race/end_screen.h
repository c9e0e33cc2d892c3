#pragma once
// The end scene's controller.

#include "engine/component.h"

namespace game {

class endScreen : public eng::Component {
public:
    // True asks the menu to open straight on the level select.
    static bool EndingBool;
};

}  // namespace game

#include "game/opponents/checkpoint_dravik.h"

#include <string>

#include "engine/object.h"
#include "engine/store.h"
#include "engine/ui.h"

namespace game {

void Checkpoint_Dravik::OnTriggerEnter(eng::GameObject& other) {
    eng::SavedStore& saved = store();
    // Player first, then the four opponents; each test reads the tag afresh.
    if (other.tag == "Player" && !Car1) {
        Car1 = true;
        i += 1;
        saved.setInt("PlayerPosition", i);
        CarPosition->text = std::to_string(i);
    }
    // An opponent arriving as fourth before the player means every opponent is ahead:
    // the player can at best be fifth here.
    auto opponent = [&](const char* tag, bool& counted, const char* key) {
        if (other.tag != tag || counted) return;
        counted = true;
        i += 1;
        saved.setInt(key, i);
        if (i == 4 && !Car1) CarPosition->text.assign(1, '5');
    };
    opponent("AI1", Car2, "A1Position");
    opponent("AI2", Car3, "A2Position");
    opponent("AI3", Car4, "A3Position");
    opponent("AI4", Car5, "A4Position");
}

}  // namespace game

/*
 * Places and times the racers at the finish. Start clears the saved times and Update adds up the
 * frame times; a racer's first entry then takes the next number and the clock's current value, and
 * both go to the store under that racer's keys.
 */
#include "game/opponents/finish_line_dravik.h"

#include "engine/object.h"
#include "engine/store.h"
#include "engine/time.h"

namespace game {

void FinishLine_Dravik::Start() {
    eng::SavedStore& saved = store();
    for (const char* key : {"playertime", "a1", "a2", "a3", "a4"}) saved.setFloat(key, 0.0f);
}

void FinishLine_Dravik::Update() {
    totalTime += time().deltaTime();
}

void FinishLine_Dravik::OnTriggerEnter(eng::GameObject& other) {
    eng::SavedStore& saved = store();
    // Player first, then the four opponents; each test reads the tag afresh.
    auto racer = [&](const char* tag, bool& counted, const char* positionKey, const char* timeKey) {
        // The flag makes the first entry final: crossing again changes neither the number nor the
        // time.
        if (other.tag != tag || counted) return;
        counted = true;
        i += 1;
        saved.setInt(positionKey, i);
        saved.setFloat(timeKey, totalTime);
    };
    racer("Player", Car1, "PlayerPosition", "playertime");
    racer("AI1", Car2, "A1Position", "a1");
    racer("AI2", Car3, "A2Position", "a2");
    racer("AI3", Car4, "A3Position", "a3");
    racer("AI4", Car5, "A4Position", "a4");
}

}  // namespace game

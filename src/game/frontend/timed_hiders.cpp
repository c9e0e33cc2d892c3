#include "game/frontend/timed_hiders.h"

#include "engine/sequence.h"

namespace game {

CloseObts::CloseObts() {
    handler("func", [this] { func(); });
}

void CloseObts::Start() {
    Invoke("func", static_cast<float>(time));
}

void CloseObts::func() {
    gameObject().setActive(false);
}

void CLoseObtsNew::OnEnable() {
    // The sequence first, so a missing reference below still leaves the timed hide.
    Fade();
    Second->setActive(false);
    third->setActive(false);
}

void CLoseObtsNew::func() {
    gameObject().setActive(false);
}

void CLoseObtsNew::Fade() {
    startSequence("Fade").wait(kFadeSeconds).then([this] { gameObject().setActive(false); });
}

}  // namespace game

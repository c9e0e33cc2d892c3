/*
 * Shows the start of the race and clears it away. On every call sync works out the lamps and the
 * counter text afresh from game time, without counting steps, so enabling the object late still
 * shows the right state. The card closes on the first driving input.
 */
#include "game/race/race_start.h"

#include <cmath>

#include "drive/driving_controls.h"
#include "engine/time.h"
#include "engine/ui.h"

namespace game {

// With three lamps and the default times a step is 3.5 / 3 seconds, so they light at 0.5, about
// 1.67 and about 2.83, and green follows at 4. The early return also avoids dividing by zero
// lamps.
int StartLights::litAt(double t) const {
    const int lamps = static_cast<int>(Lamps.items().size());
    if (lamps == 0 || greenAt(t)) return lamps;
    // The first lamp at firstLampAt, the last one a step before the release.
    const double step = (static_cast<double>(releaseAt) - firstLampAt) / lamps;
    int lit = 0;
    for (int k = 0; k < lamps; ++k)
        if (eng::GameTime::reached(t, firstLampAt + step * k)) lit = k + 1;
    return lit;
}

bool StartLights::greenAt(double t) const {
    return eng::GameTime::reached(t, releaseAt);
}

void StartLights::sync() {
    const double t = time().time();
    const bool green = greenAt(t);
    const int lit = litAt(t);
    for (std::size_t k = 0; k < Lamps.items().size(); ++k)
        Lamps[static_cast<long long>(k)].color =
            green ? kGreen : (static_cast<int>(k) < lit ? kLit : kUnlit);
    eng::Text& counter = *Counter;
    // Kept on the first call only; a later one could store the green written below.
    if (!readyColorKept_) {
        readyColor_ = counter.color;
        readyColorKept_ = true;
    }
    counter.text = green ? goText : readyText;
    counter.color = green ? kGreen : readyColor_;
}

void InstructionCard::Update() {
    const drive::DrivingControls& c = *controls;
    if (c.throttle() > 0.0f || c.brake() > 0.0f || std::fabs(c.steer()) > kSteerThreshold ||
        c.handbrake())
        Close();
}

void InstructionCard::Close() {
    gameObject().setActive(false);
    TransparentPanel->setActive(false);
}

}  // namespace game

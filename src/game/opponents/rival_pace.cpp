#include "game/opponents/rival_pace.h"

#include <algorithm>

#include "drive/ai_car_controller.h"
#include "drive/car_controller.h"
#include "drive/quads.h"
#include "engine/object.h"
#include "engine/store.h"

namespace game {

float rivalPace(int level, int rival) {
    const int l = std::clamp(level, 1, kRivalPaceTopLevel);
    const float t = static_cast<float>(l - 1) / static_cast<float>(kRivalPaceTopLevel - 1);
    const float fastest = kRivalPaceFirst + (kRivalPaceTop - kRivalPaceFirst) * t;
    return fastest - kRivalPaceStep * static_cast<float>(4 - std::clamp(rival, 1, 4));
}

void applyRivalPace(drive::CarController& car, drive::AICarController& driver, float pace) {
    const drive::QuadSpec& free = drive::kQuadSpecs[0];
    drive::QuadSpec& own = car.model;
    // Top speed: the driver dares this share of its own quad's.
    driver.skill = pace * free.topSpeed / std::max(own.topSpeed, 1.0f);
    // Corners: the driver's corner speed goes with sqrt(grip / caution).
    driver.cornerCaution = own.grip / (free.grip * pace * pace);
    // Pull: the free quad's acceleration, scaled, for this quad's mass.
    own.engineForce = free.engineForce * (own.mass / free.mass) * pace;
    // The engine must still pull up to the speed the driver dares.
    own.topSpeed = std::max(own.topSpeed, pace * free.topSpeed);
}

void RivalPace::Start() {
    auto* car = gameObject().get<drive::CarController>();
    auto* driver = gameObject().get<drive::AICarController>();
    if (car && driver)
        applyRivalPace(*car, *driver, rivalPace(store().getInt("LevelNumber"), rival));
}

}  // namespace game

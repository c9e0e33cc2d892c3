/*
 * Places an opponent's quad at this object's position and rotation, then sets its driver's first
 * waypoint.
 */
#include "game/opponents/spawn_ai.h"

#include "drive/ai_car_controller.h"
#include "engine/object.h"

namespace game {

void SpawnAI::Awake() {
    eng::GameObject& quad = *Vehicle;
    quad.setPosition(gameObject().position());
    quad.setRotation(gameObject().rotation());
    auto* driver = quad.get<drive::AICarController>();
    // The quad has already been moved when this throws.
    if (!driver) throw eng::MissingReference("SpawnAI", "Vehicle", "has no AI car controller");
    driver->currentWaypoint = CurrentWayPointNumber;
}

}  // namespace game

/*
 * Looks up the saved quad choice and places that quad here; SmoothMap shares the lookup, so both
 * settle on the same index given lists of equal length.
 */
#include "game/vehicle/spawn_truck.h"

#include <string>

#include "engine/log.h"
#include "engine/object.h"
#include "engine/store.h"

namespace game {

int32_t chosenQuadIndex(const eng::RefList<eng::GameObject>& trucks, const eng::Component& who) {
    const int32_t p = who.store().getInt("player");
    if (trucks.get(p)) return p;
    who.log().error(eng::componentTypeName(who) + ": saved \"player\" " + std::to_string(p) +
                    " is not one of the " + std::to_string(trucks.size()) +
                    " quads; racing with quad 0.");
    // The store is not corrected, so each later lookup logs the error again.
    return 0;
}

void SpawnTruck::Awake() {
    eng::GameObject& quad = Truck[chosenQuadIndex(Truck, *this)];
    quad.setActive(true);
    quad.setPosition(gameObject().position());
    quad.setRotation(gameObject().rotation());
}

}  // namespace game

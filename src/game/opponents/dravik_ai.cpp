/*
 * Counts how far a racer has come along the waypoint list. Start looks up the controller and, if
 * needed, the container; each physics step then runs Navigation while the controller allows
 * control. Navigation measures the distance to the current waypoint and moves the counters on when
 * it is close enough.
 */
#include "game/opponents/dravik_ai.h"

#include <glm/glm.hpp>
#include <string>

#include "drive/car_controller.h"
#include "drive/waypoints.h"
#include "engine/log.h"
#include "engine/object.h"
#include "engine/scene.h"

namespace game {

void Dravik_AI::Start() {
    carController = gameObject().get<drive::CarController>();
    // A container set in the scene wins; the search fills only an empty reference.
    if (!waypointsContainer)
        waypointsContainer = scene().findObjectOfType<drive::WaypointContainer>();
}

void Dravik_AI::FixedUpdate() {
    if (carController->canControl) Navigation();
}

void Dravik_AI::Navigation() {
    if (!waypointsContainer) {
        log().error("Waypoints Container Couldn't Found!");
        return;
    }
    const drive::WaypointContainer& waypoints = *waypointsContainer;
    const int32_t count = waypoints.count();
    if (count == 0) {
        log().error("Waypoints Container Doesn't Have Any Waypoints!");
        return;
    }
    // currentWaypoint is a public field, so its value is checked before it is used as an index.
    if (currentWaypoint < 0 || currentWaypoint >= count) {
        log().error("Dravik_AI on \"" + gameObject().name() + "\": currentWaypoint " +
                    std::to_string(currentWaypoint) + " is outside the waypoint list (" +
                    std::to_string(count) + " waypoints); nothing counted.");
        return;
    }

    // Only the horizontal distance counts: the waypoint is taken at the racer's height.
    glm::vec3 point = waypoints.position(currentWaypoint);
    point.y = gameObject().position().y;
    const glm::vec3 local = gameObject().inverseTransformPoint(point);
    // Strictly less: with a radius of 40, a racer exactly 40 away has not passed yet.
    if (glm::length(local) < static_cast<float>(nextWaypointPassRadius)) {
        ++currentWaypoint;
        ++totalWaypointPassed;
        // With 10 waypoints, passing index 9 gives 10, which wraps to 0 and adds a lap, while
        // totalWaypointPassed keeps growing and stays comparable across laps.
        if (currentWaypoint >= count) {
            currentWaypoint = 0;
            ++lap;
        }
    }
}

}  // namespace game

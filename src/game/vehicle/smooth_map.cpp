/*
 * Places the camera after the frame's other updates: heading and height are eased from the
 * camera's own current values, while the distance behind the target is applied in full each frame.
 */
#include "game/vehicle/smooth_map.h"

#include <glm/glm.hpp>

#include "engine/math.h"
#include "engine/object.h"
#include "engine/time.h"
#include "game/vehicle/spawn_truck.h"

namespace game {

void SmoothMap::Start() {
    if (!target) target = Truck[chosenQuadIndex(Truck, *this)];
}

void SmoothMap::LateUpdate() {
    if (!target) return;
    eng::GameObject& cam = gameObject();
    const eng::GameObject& followed = *target;
    const float dt = time().deltaTime();
    const glm::vec3 targetPos = followed.position();

    const float wantedHeading = followed.eulerAngles().y;
    const float wantedHeight = targetPos.y + height;
    const float heading =
        eng::mathx::lerpAngle(cam.eulerAngles().y, wantedHeading, rotationDamping * dt);
    const float currentHeight =
        eng::mathx::lerp(cam.position().y, wantedHeight, heightDamping * dt);

    const glm::quat turn = eng::mathx::fromEuler(glm::vec3(0.0f, heading, 0.0f));
    // The turn is pure yaw, so the offset is horizontal: at heading 0 and distance 10 the camera
    // sits 10 lower in z. The height is then replaced by the eased one.
    glm::vec3 pos = targetPos - turn * glm::vec3(0.0f, 0.0f, 1.0f) * distance;
    pos.y = currentHeight;
    cam.setPosition(pos);
    cam.lookAt(targetPos);
}

}  // namespace game

/*
 * Copies the followed driver's nitro flag onto this quad at each physics step: while the flag is
 * up the exhaust effect shows and boost::pull raises the velocity, and canNitro remembers between
 * steps that a boost is running. The drag, reset and helper methods stand apart from that loop and
 * hand this quad's parts to the shared boost functions.
 */
#include "game/vehicle/ai_manager.h"

#include <glm/glm.hpp>

#include "drive/ai_car_controller.h"
#include "drive/car_controller.h"
#include "engine/math.h"
#include "engine/object.h"
#include "engine/physics.h"
#include "engine/scene.h"
#include "engine/time.h"
#include "game/vehicle/boost.h"

namespace game {

void AI_Manager::Start() {
    gameController = scene().findObjectOfType<drive::AICarController>();
    rigid = gameObject().get<eng::RigidBody>();
    carController = gameObject().get<drive::CarController>();
    if (nitroEffect) nitroEffect->setActive(false);
}

void AI_Manager::FixedUpdate() {
    if (!gameController) return;  // no opponent driver in the scene: nothing to follow
    // On the first step after the flag drops canNitro is still true, so StopNitro runs once and
    // not again on later idle steps.
    if (gameController->nitro)
        NitroManager();
    else if (canNitro)
        StopNitro();
}

void AI_Manager::NitroManager() {
    PlayNitro();
    canNitro = true;
    boost::pull(*rigid, gameObject(), maxVelocity, time().deltaTime());
}

void AI_Manager::PlayNitro() {
    canNitro = true;
    if (nitroEffect && !nitroEffect->activeInHierarchy()) nitroEffect->setActive(true);
}

void AI_Manager::StopNitro() {
    canNitro = false;
    if (nitroEffect && nitroEffect->activeInHierarchy()) nitroEffect->setActive(false);
}

void AI_Manager::LerpDrag() {
    boost::lerpDrag(rigid.get(), time().deltaTime());
}

void AI_Manager::ResetVehicle() {
    boost::resetVehicle(gameObject(), rigid.get(), carController.get());
}

void AI_Manager::SetControlsToDefault() {
    boost::setHelpers(carController.get(), false);
}

void AI_Manager::SetControlsToCustom() {
    boost::setHelpers(carController.get(), true);
}

}  // namespace game

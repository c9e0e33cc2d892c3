#pragma once
// The nitro boost's mechanics, shared by the player's and the opponents' boost
// components: the velocity pull towards top speed, the drag blend, the reset and the
// steering-helper presets.

namespace eng {
class GameObject;
class RigidBody;
}  // namespace eng
namespace drive {
class CarController;
}

namespace game::boost {

// One physics step of the pull: below `maxVelocity` the velocity closes the share
// dt × 3 (clamped to 0..1) of its gap to the quad's forward at top speed, in all
// three components; at or above it the body is left alone.
void pull(eng::RigidBody& body, const eng::GameObject& quad, float maxVelocity, float dt);
// Linear drag eased towards 3 with factor dt × 20.
void lerpDrag(eng::RigidBody* body, float dt);
// Stops the body, switches the quad's stabiliser back on and restores the helpers.
void resetVehicle(eng::GameObject& quad, eng::RigidBody* body, drive::CarController* car);
// Both steering-helper strengths to 1 (default) or 0.1 (custom).
void setHelpers(drive::CarController* car, bool custom);

}  // namespace game::boost

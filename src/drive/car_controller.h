#pragma once
// The car controller on every quad: driver inputs and the can-control flag. While
// can-control is clear the quad takes no drive input (the opponents wait on the grid
// until the race controller releases them).

#include "engine/component.h"

namespace drive {

class CarController : public eng::Component {
public:
    bool canControl = true;

    // Driver inputs, -1..1 (throttle, steer) and 0..1 (brake); set by the player's
    // controls or by the computer driver every frame.
    float throttle = 0.0f;
    float steer = 0.0f;
    float brake = 0.0f;
    bool handbrake = false;

    // Steering helpers: how strongly the controller keeps the velocity along the
    // heading and damps yaw.
    float linearSteerHelper = 1.0f;
    float angularSteerHelper = 1.0f;
};

}  // namespace drive

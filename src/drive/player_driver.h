#pragma once
// The player's driver, on each player quad: every frame it hands the driving
// controls (the on-screen scheme, keyboard and game controller) to the quad's car
// controller. While the engine's autopilot is on it lets the quad's computer driver
// drive instead (without pickup reactions), and takes over again when it goes off.

#include "engine/component.h"

namespace drive {

class AICarController;
class CarController;
class DrivingControls;

class PlayerDriver : public eng::Component {
  public:
    void Start() override;
    void Update() override;

    // Whether the computer drives this quad right now.
    bool autopiloting() const { return autopiloting_; }

  private:
    DrivingControls* controls_ = nullptr;  // null: keyboard and controller only
    CarController* car_ = nullptr;
    AICarController* ai_ = nullptr;
    bool autopiloting_ = false;
};

}  // namespace drive

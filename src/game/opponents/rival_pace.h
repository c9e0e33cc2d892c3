#pragma once
// How hard the rivals race, by level: every figure of their pace is a share of what
// the free quad (garage quad 1) does under the computer driver, so the same rule
// holds whichever quad a rival rides.
//
//   pace(level, rival) = 0.85 at level 1, rising evenly to 1.02 at level 30 and
//                        staying there; rivals 1..3 run 4.5 %, 3 % and 1.5 % under
//                        rival 4, the fastest of the field.
//
// A pace p sets the rival's top speed to p x the free quad's, its corner speed to
// p x the free quad's (the driver's corner caution is set from the grip of its own
// quad), and its pull so it accelerates at p x the free quad's rate. So level 1 is
// an easy win on the free quad and from about level 25 the fastest rival is as
// quick as it.

#include "engine/component.h"

namespace drive {
class AICarController;
class CarController;
}  // namespace drive

namespace game {

constexpr float kRivalPaceFirst = 0.85f;  // level 1
constexpr float kRivalPaceTop = 1.02f;    // level 30 and above
constexpr int kRivalPaceTopLevel = 30;
constexpr float kRivalPaceStep = 0.015f;  // between one rival and the next

// Pace of rival `rival` (1..4) at `level`; levels below 1 race as level 1.
float rivalPace(int level, int rival);

// Sets the driver and the quad of one rival to `pace` (see above).
void applyRivalPace(drive::CarController& car, drive::AICarController& driver, float pace);

// On each rival: applies the pace of the saved "LevelNumber" when the race starts.
class RivalPace : public eng::Component {
  public:
    int rival = 4;  // 1..4
    void Start() override;
};

}  // namespace game

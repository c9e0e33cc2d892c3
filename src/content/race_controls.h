#pragma once
// The on-screen driving controls drawn on the race HUD, and the pointer input that
// reaches them from the window.
//
// The widgets sit exactly on the hit areas of drive::DrivingControls and only show
// what it holds: the widgets never take the pointer themselves (none of them is a
// raycast target), so a press is handled once, by the controls, and the HUD's
// buttons above or beside them keep their clicks.

#include <glm/glm.hpp>
#include <vector>

#include "engine/component.h"
#include "engine/ui.h"

namespace drive {
class DrivingControls;
}
namespace eng {
class GameObject;
class Image;
class Scene;
}  // namespace eng

namespace content {

// Semi-transparent at rest, brighter and warmer while a finger holds them.
inline const glm::vec4 kControlIdle{1.0f, 1.0f, 1.0f, 0.22f};
inline const glm::vec4 kControlPressed{1.0f, 0.80f, 0.25f, 0.62f};

// Keeps the drawn controls in step with the controls' state every frame: all of them
// (`RaceControls`) off while the controls give way to the keyboard or a controller,
// else the chosen scheme's widgets on and the others off, the pressed look, the
// wheel's turn, the joystick's knob and the tilt marker. It sits on the HUD's canvas,
// so it keeps running while the controls' group is off.
class RaceControlsView : public eng::Component {
  public:
    eng::Ref<drive::DrivingControls> controls{this, "controls"};
    eng::Ref<eng::GameObject> RaceControls{this, "RaceControls"};

    // One group per scheme: pedals (every scheme but the joystick), the steer
    // buttons, the tilt meter, the wheel, the joystick.
    eng::Ref<eng::GameObject> Pedals{this, "Pedals"};
    eng::Ref<eng::GameObject> TouchSteer{this, "TouchSteer"};
    eng::Ref<eng::GameObject> TiltMeter{this, "TiltMeter"};
    eng::Ref<eng::GameObject> WheelControl{this, "WheelControl"};
    eng::Ref<eng::GameObject> StickControl{this, "StickControl"};

    eng::Ref<eng::Image> GasPedal{this, "GasPedal"};
    eng::Ref<eng::Image> BrakePedal{this, "BrakePedal"};
    eng::Ref<eng::Image> SteerLeft{this, "SteerLeft"};
    eng::Ref<eng::Image> SteerRight{this, "SteerRight"};
    eng::Ref<eng::Image> TiltMarker{this, "TiltMarker"};
    eng::Ref<eng::Image> WheelRim{this, "WheelRim"};
    eng::RefList<eng::GameObject> WheelSpokes{this, "WheelSpokes"};  // [0] is the top mark
    eng::Ref<eng::Image> StickBase{this, "StickBase"};
    eng::Ref<eng::Image> StickKnob{this, "StickKnob"};

    void OnEnable() override { sync(); }
    void LateUpdate() override { sync(); }

    // Where a pointer on the window's canvas lands on the controls' 1280x720 layout:
    // the side of the window a finger went down on decides the corner it is measured
    // from, and stays with that finger until it lifts (a wheel or stick dragged across
    // the middle keeps turning the same control).
    glm::vec2 toLayout(int finger, glm::vec2 p, bool down);
    void lift(int finger);

  private:
    void sync();

    struct FingerSide {
        int finger = 0;
        bool right = false;
    };
    std::vector<FingerSide> sides_;
};

// Builds the drawn controls under the HUD canvas `hud`, for the controls `controls`.
RaceControlsView& buildRaceControls(eng::Scene& s, eng::GameObject& hud,
                                    drive::DrivingControls& controls);

// Pointer input from the window, in UI reference units; `finger` tells fingers apart
// (the mouse is finger 0). A press goes to the scene's active driving controls when
// it lands on one of them with no button, slider or text entry under it and no
// canvas drawn above the controls covering the spot (the pause panel, the ad
// overlay); every other press goes to the UI's router, as do the moves and the
// release of a finger the controls did not take.
enum class PointerPhase { Down, Move, Up };
void routePointer(eng::Scene& scene, eng::ui::PointerRouter& router, PointerPhase phase, int finger,
                  glm::vec2 p);

// The mouse standing in for a tilted device: while the tilt scheme is chosen, the
// pointer's distance from the middle of the screen is the tilt (full tilt at
// kMouseTiltReach either side).
constexpr float kMouseTiltReach = 480.0f;
void tiltFromMouse(eng::Scene& scene, glm::vec2 p);

}  // namespace content

#pragma once
// The chase camera: follows the player's quad in one of three views, cycled by the
// camera key (C, the controller's Back): the chase view behind and above the quad, a
// nearer and lower chase, and the bumper view on the quad's nose looking ahead. The
// view chosen is kept with the desktop settings, so the next race starts in it.
//
// Its camera is a child object; every frame it eases that camera's field of view
// back to its own value, so a boost's widening fades after the boost. While the view
// is wider than that, the chase views move in by the same factor the picture shrinks
// (tan(base / 2) / tan(wide / 2)), so the quad keeps its size on screen.
//
// The chase views ride with the quad (no lag behind it at any speed) and turn round
// it on a circle, never cutting across it: the heading they settle behind is the
// direction of travel while the quad goes forwards fast enough, else the quad's own
// heading, and they turn at a limited rate. So a handbrake spin or driving backwards
// swings the view round at its full distance instead of into the rider.
//
// Switching the component off stops it following.

#include <glm/glm.hpp>

#include "engine/bindings.h"
#include "engine/component.h"

namespace eng {
class Camera;
}

namespace drive {

class ChaseCamera : public eng::Component {
  public:
    // The quad followed; when empty or switched off, the first active object tagged
    // "Player" is taken.
    eng::GameObject* target = nullptr;
    // The chase view: distance behind, height above the ground, and the height above
    // the quad it looks at.
    float distance = 6.5f;
    float height = 2.6f;
    float lookHeight = 1.0f;
    // The near chase view.
    float nearDistance = 4.0f;
    float nearHeight = 1.6f;
    float nearLookHeight = 0.9f;
    // The bumper view: how far above the top of the quad's body and how far behind
    // its front the camera sits.
    float bumperRise = 0.15f;
    float bumperBack = -0.35f;     // negative: just ahead of the nose, past the lamps
    float bumperTurnRate = 12.0f;  // per second, how fast the bumper view's aim follows
    // Nothing of the camera comes nearer the quad than this, across the ground.
    float minDistance = 2.5f;
    float rotationDamping = 4.0f;  // per second, turning towards the heading followed
    float maxYawRate = 120.0f;     // degrees a second at most
    // Above this forward speed (m/s) the view turns towards the direction of travel.
    float followSpeed = 4.0f;
    float heightDamping = 8.0f;  // per second, following the quad up and down
    float maxHeightLag = 0.6f;   // m
    float fieldOfView = 62.0f;   // the view it eases back to
    float fovReturn = 4.0f;      // per second

    eng::Camera* camera() const;
    eng::CameraView view() const { return view_; }
    // Takes a view at once (the next frame jumps into it).
    void setView(eng::CameraView v);
    // The next view, kept with the desktop settings where there are some.
    void cycleView();
    // The height above the quad the current view looks at.
    float currentLookHeight() const;

    void Start() override;
    void LateUpdate() override;

  private:
    void chase(float dt, float viewDistance, float viewHeight, float viewLook);
    void bumper(float dt);

    eng::GameObject* followed_ = nullptr;
    eng::CameraView view_ = eng::CameraView::Chase;
    float yaw_ = 0.0f;                 // heading the chase views look along, degrees
    float focusY_ = 0.0f;              // the quad's height as the view follows it
    glm::vec3 aim_{0.0f, 0.0f, 1.0f};  // the bumper view's look direction
    glm::vec3 lastFocus_{0.0f};
    bool snap_ = true;  // jump straight into place (a new target or view)
};

}  // namespace drive

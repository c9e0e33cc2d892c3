#pragma once
// An evening look for the day environments: raced under the night sky, a day world is
// an evening's, with its lamps and some windows lit. The lights themselves are
// night-only eng::Lights; their glowing heads and the lit windows are meshes under an
// object with LitUnderNightSky, which shows them only while the scene's sky is a
// night sky.

#include "engine/component.h"

namespace content {

// Keeps the object's children active while the scene's sky is a night one and
// inactive under a day sky (or none); checked every frame, so a sky set after the
// scene is built counts from the next frame.
class LitUnderNightSky : public eng::Component {
  public:
    void Awake() override;
    void LateUpdate() override;

  private:
    void apply();
    int shown_ = -1;  // -1 until the first look, then 0 or 1
};

}  // namespace content

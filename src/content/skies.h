#pragma once
// The two skies a level can have.

#include "engine/scene.h"

namespace content {

eng::SkyMaterial& skyboxSunny();
eng::SkyMaterial& skyboxNight();

}  // namespace content

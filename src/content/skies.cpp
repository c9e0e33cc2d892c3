#include "content/skies.h"

namespace content {

eng::SkyMaterial& skyboxSunny() {
    static eng::SkyMaterial sky{"SkyboxSunny",        {0.26f, 0.48f, 0.86f}, {0.78f, 0.86f, 0.93f},
                                {0.35f, 0.8f, 0.45f}, {1.0f, 0.96f, 0.86f},  false};
    return sky;
}

eng::SkyMaterial& skyboxNight() {
    // A deep blue overhead over a last violet glow along the horizon: late evening
    // rather than the dead of night, so a day world under it reads as dusk.
    static eng::SkyMaterial sky{"SkyboxNight",        {0.03f, 0.04f, 0.11f}, {0.19f, 0.14f, 0.24f},
                                {-0.3f, 0.6f, -0.4f}, {0.55f, 0.62f, 0.85f}, true};
    return sky;
}

}  // namespace content

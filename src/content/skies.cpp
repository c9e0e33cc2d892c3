#include "content/skies.h"

namespace content {

eng::SkyMaterial& skyboxSunny() {
    static eng::SkyMaterial sky{"SkyboxSunny",     {0.26f, 0.48f, 0.86f}, {0.78f, 0.86f, 0.93f},
                                {0.35f, 0.8f, 0.45f}, {1.0f, 0.96f, 0.86f}, false};
    return sky;
}

eng::SkyMaterial& skyboxNight() {
    static eng::SkyMaterial sky{"SkyboxNight",       {0.02f, 0.03f, 0.08f}, {0.10f, 0.12f, 0.20f},
                                {-0.3f, 0.6f, -0.4f}, {0.55f, 0.62f, 0.85f}, true};
    return sky;
}

}  // namespace content

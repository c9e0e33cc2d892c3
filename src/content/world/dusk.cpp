/*
 * Reduces the scene's sky to night or not, and switches the object's children when that answer
 * differs from the last one applied.
 */
#include "content/world/dusk.h"

#include "engine/object.h"
#include "engine/scene.h"

namespace content {

void LitUnderNightSky::Awake() {
    apply();
}

void LitUnderNightSky::LateUpdate() {
    apply();
}

void LitUnderNightSky::apply() {
    const eng::SkyMaterial* sky = scene().render.skybox;
    const int night = sky && sky->night ? 1 : 0;
    // Children added later keep their own state until the sky next changes.
    if (night == shown_) return;
    shown_ = night;
    for (eng::GameObject* child : gameObject().children()) child->setActive(night == 1);
}

}  // namespace content

/*
 * Turns trigger contacts into bursts of water drops. A contact is traced up to the object carrying
 * the splash effects, which bursts once and joins a list of waders. Each update then drops waders
 * that are inactive or out of reach and gives the rest a smaller burst whenever their interval has
 * run out.
 */
#include "content/world/water_splash.h"

#include <algorithm>
#include <cmath>

#include "engine/object.h"
#include "engine/physics.h"
#include "engine/time.h"

namespace content {

namespace {

// The quad's own object: the collider that touched may sit on a child of it.
eng::GameObject* quadOf(eng::GameObject& touched, SplashTarget** fx) {
    for (eng::GameObject* o = &touched; o; o = o->parent()) {
        if (auto* found = o->get<SplashTarget>()) {
            *fx = found;
            return o;
        }
    }
    return nullptr;
}

float speedOf(const eng::GameObject& quad) {
    const auto* body = quad.get<eng::RigidBody>();
    return body ? glm::length(body->velocity()) : 0.0f;
}

}  // namespace

bool WaterSplash::inside(const eng::GameObject& quad) const {
    const auto* box = gameObject().get<eng::BoxCollider>();
    if (!box) return false;
    // Measured in the box's own space, so a rotated trigger still compares axis by axis.
    glm::vec3 p = gameObject().inverseTransformPoint(quad.position()) - box->center;
    // The quad's middle: it touches the water a body length before its middle is in.
    glm::vec3 h = box->size * 0.5f + glm::vec3(kQuadReach);
    return std::abs(p.x) <= h.x && std::abs(p.y) <= h.y && std::abs(p.z) <= h.z;
}

void WaterSplash::splash(SplashTarget& fx, const eng::GameObject& quad, bool entering) {
    const float pace = std::clamp(speedOf(quad) / kFullSpeed, 0.0f, 1.0f);
    // At 10 m/s pace is 0.5: entering gives 18 + 19 = 37 drops, wading 16 * 0.8, rounded to 13.
    // The 0.3 keeps a standing quad splashing, with 5.
    const int drops =
        entering ? entryDrops + static_cast<int>(std::lround(
                                    pace * static_cast<float>(fastEntryDrops - entryDrops)))
                 : static_cast<int>(std::lround(static_cast<float>(wadingDrops) * (0.3f + pace)));
    if (drops <= 0) return;
    fx.splash(drops);
    ++splashes_;
}

void WaterSplash::OnTriggerEnter(eng::GameObject& other) {
    SplashTarget* fx = nullptr;
    eng::GameObject* quad = quadOf(other, &fx);
    if (!quad) return;
    // A quad has several colliders: it enters once.
    for (const Wader& w : waders_)
        if (w.quad == quad) return;
    splash(*fx, *quad, true);
    waders_.push_back({fx, quad, static_cast<float>(time().time()) + wadingInterval});
}

void WaterSplash::Update() {
    const float now = static_cast<float>(time().time());
    for (std::size_t i = 0; i < waders_.size();) {
        Wader& w = waders_[i];
        if (!w.quad->activeInHierarchy() || !inside(*w.quad)) {
            // The next wader slides into slot i, so i stays put. Once removed, the quad can make
            // an entry splash again.
            waders_.erase(waders_.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        if (now >= w.next) {
            splash(*w.effects, *w.quad, false);
            // Counted from now, so a long frame gives one splash, not a backlog.
            w.next = now + wadingInterval;
        }
        ++i;
    }
}

}  // namespace content

#include "content/race_effects.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "content/race_vehicles.h"
#include "drive/car_controller.h"
#include "engine/engine.h"
#include "engine/math.h"
#include "engine/mesh.h"
#include "engine/object.h"
#include "engine/physics.h"
#include "engine/scene.h"
#include "game/vehicle/ai_manager.h"
#include "game/vehicle/vehicle_manager.h"

namespace content {

namespace {

// Where the effects sit on a quad, in its frame (origin on the ground, +z forward).
const glm::vec3 kExhaustPipe{0.28f, 0.55f, -1.02f};
const glm::vec3 kFlamePipe{0.28f, 0.55f, -1.10f};
const glm::vec3 kSplashAt{0.0f, 0.3f, 0.0f};

// Exhaust puffs per second at idle and at full throttle.
constexpr float kIdleSmoke = 5.0f;
constexpr float kFullSmoke = 28.0f;
// Dust per second per rear wheel at kDustFullSpeed, and what sliding adds.
constexpr float kDustRate = 34.0f;
constexpr float kSlideDustRate = 26.0f;
constexpr float kDustFullSpeed = 22.0f;  // m/s
constexpr float kDustMinSpeed = 1.5f;    // m/s: slower than this throws nothing up
// How far the surface ray looks above and below the wheel's contact point.
constexpr float kSurfaceProbe = 0.4f;

// Each end colour is paler than its start and has an alpha of 0, so a puff thins out instead of
// vanishing at once.
const glm::vec4 kDirtDust{0.42f, 0.32f, 0.20f, 0.42f};
const glm::vec4 kDirtDustEnd{0.52f, 0.43f, 0.31f, 0.0f};
const glm::vec4 kMudDust{0.30f, 0.22f, 0.14f, 0.5f};
const glm::vec4 kMudDustEnd{0.38f, 0.30f, 0.21f, 0.0f};
const glm::vec4 kGrassDust{0.40f, 0.37f, 0.22f, 0.34f};
const glm::vec4 kGrassDustEnd{0.50f, 0.47f, 0.33f, 0.0f};
const glm::vec4 kTyreSmoke{0.78f, 0.78f, 0.78f, 0.32f};
const glm::vec4 kTyreSmokeEnd{0.86f, 0.86f, 0.87f, 0.0f};

eng::ParticleEmitter& emitterOn(eng::Scene& s, eng::GameObject& quad, const std::string& name,
                                EffectKind kind, const glm::vec3& at) {
    eng::GameObject& o = s.create(name, &quad);
    o.setLocalPosition(at);
    auto& e = o.add<eng::ParticleEmitter>();
    e.settings = effectSettings(kind);
    e.maxParticles = effectPool(kind);
    e.worldSpace = kind != EffectKind::NitroFlame;
    e.emitting = kind != EffectKind::Splash;
    return e;
}

// Hard surfaces (asphalt, kerbs, the ramps' planks): a tyre only smokes on them when it
// slides.
bool paved(eng::SurfaceId s) {
    return s == eng::SurfaceId::Asphalt || s == eng::SurfaceId::Kerb || s == eng::SurfaceId::Wall ||
           s == eng::SurfaceId::Ramp;
}

}  // namespace

// Vertices of each ground mesh by 4 m cell, built on first use.
struct GroundSurfaces::Index {
    static constexpr float kCell = 4.0f;
    // The vertices by the cell they lie in: the cells' keys in ascending order, where
    // each one's run starts in `vertices` (one more start closes the last), and the
    // vertex numbers, ascending within a run. Flat arrays: a circuit's ground has a
    // hundred thousand vertices or so, and a map of small lists costs several times
    // their four bytes each.
    struct Mesh {
        std::weak_ptr<const eng::RenderMesh> mesh;
        std::vector<uint64_t> keys;
        std::vector<uint32_t> starts;
        std::vector<uint32_t> vertices;
    };
    std::unordered_map<const eng::RenderMesh*, Mesh> meshes;

    static uint64_t key(int x, int z) {
        // x fills the upper 32 bits and z the lower. Going through uint32_t first keeps a negative
        // z from spreading its sign bits over x: cell (1, -1) becomes 0x00000001FFFFFFFF.
        return (static_cast<uint64_t>(static_cast<uint32_t>(x)) << 32) | static_cast<uint32_t>(z);
    }
    // Rounds down rather than towards zero: -0.5 belongs to cell -1 and 0.5 to cell 0. A bare cast
    // would put both in cell 0 and make it twice as wide as the others.
    static int cellOf(float v) { return static_cast<int>(std::floor(v / kCell)); }

    const Mesh& of(const std::shared_ptr<const eng::RenderMesh>& m) {
        auto [it, fresh] = meshes.try_emplace(m.get());
        Mesh& e = it->second;
        if (fresh || e.mesh.expired()) {  // a dead entry's address may be reused
            e.mesh = m;
            const std::size_t n = m->positions.size();
            std::vector<std::pair<uint64_t, uint32_t>> byCell(n);
            for (std::size_t i = 0; i < n; ++i)
                byCell[i] = {key(cellOf(m->positions[i].x), cellOf(m->positions[i].z)),
                             static_cast<uint32_t>(i)};
            std::sort(byCell.begin(), byCell.end());
            e.keys.clear();
            e.starts.clear();
            e.vertices.resize(n);
            for (std::size_t i = 0; i < n; ++i) {
                if (i == 0 || byCell[i].first != byCell[i - 1].first) {
                    e.keys.push_back(byCell[i].first);
                    e.starts.push_back(static_cast<uint32_t>(i));
                }
                e.vertices[i] = byCell[i].second;
            }
            e.starts.push_back(static_cast<uint32_t>(n));
            e.keys.shrink_to_fit();
            e.starts.shrink_to_fit();
        }
        return e;
    }

    // The surface of the vertex nearest to `p` (mesh frame), looking one cell around.
    static bool nearest(const eng::RenderMesh& m, const Mesh& e, const glm::vec3& p,
                        eng::SurfaceId* out) {
        const int cx = cellOf(p.x), cz = cellOf(p.z);
        float best = 1e30f;
        uint32_t found = 0;
        bool any = false;
        for (int dx = -1; dx <= 1; ++dx)
            for (int dz = -1; dz <= 1; ++dz) {
                const uint64_t k = key(cx + dx, cz + dz);
                const auto at = std::lower_bound(e.keys.begin(), e.keys.end(), k);
                if (at == e.keys.end() || *at != k) continue;
                const auto cell = static_cast<std::size_t>(at - e.keys.begin());
                for (uint32_t v = e.starts[cell]; v < e.starts[cell + 1]; ++v) {
                    const uint32_t i = e.vertices[v];
                    const glm::vec3 d = m.positions[i] - p;
                    const float d2 = glm::dot(d, d);
                    if (d2 < best) {
                        best = d2;
                        found = i;
                        any = true;
                    }
                }
            }
        if (!any || found >= m.surfaces.size()) return false;
        *out = m.surfaces[found];
        return true;
    }
};

GroundSurfaces::GroundSurfaces() : index_(std::make_unique<Index>()) {}
// Defined here because Index is complete only in this file, and a unique_ptr needs the complete
// type to delete it.
GroundSurfaces::~GroundSurfaces() = default;

void GroundSurfaces::prepare(eng::Scene& scene) {
    // The first call indexes the ground meshes up front, so the work doesn't fall on the first
    // wheel to touch each one. A ground mesh that appears later is indexed by at() when it is
    // first hit.
    if (prepared_) return;
    prepared_ = true;
    for (const auto& obj : scene.objects()) {
        if (obj->layer != eng::layers::Ground) continue;
        const auto* view = obj->get<eng::MeshView>();
        // The same test as in at(): a mesh without one surface per vertex is never searched, so it
        // needs no cells.
        if (view && view->mesh && view->mesh->surfaces.size() == view->mesh->positions.size())
            index_->of(view->mesh);
    }
}

bool GroundSurfaces::at(eng::Scene& scene, const glm::vec3& point, const glm::vec3& normal,
                        float reach, eng::SurfaceId* surface) {
    eng::RaycastHit hit;
    // With a reach of 0.4 the ray starts 0.4 out along the normal and runs 0.8 back through the
    // point, so a contact slightly above or below the mesh still finds it. The normal should have
    // length 1 for these distances to hold. Without a hit on the ground layer the result is false
    // and the surface is not written.
    if (!eng::raycast(scene, point + normal * reach, -normal, 2.0f * reach,
                      eng::layers::bit(eng::layers::Ground), &hit) ||
        !hit.object)
        return false;
    const auto* view = hit.object->get<eng::MeshView>();
    // The hit is taken into the object's own frame, as the cells and positions are in that frame.
    // The material decides below also when this search finds no vertex, as can happen in the
    // middle of a very large triangle.
    if (view && view->mesh && view->mesh->surfaces.size() == view->mesh->positions.size() &&
        Index::nearest(*view->mesh, index_->of(view->mesh),
                       hit.object->inverseTransformPoint(hit.point), surface))
        return true;
    // A mesh that does not say what it is made of: the road is asphalt, the rest earth.
    *surface =
        view && view->material == "track_road" ? eng::SurfaceId::Asphalt : eng::SurfaceId::Dirt;
    return true;
}

eng::ParticleSettings effectSettings(EffectKind kind) {
    eng::ParticleSettings p;
    switch (kind) {
        case EffectKind::Exhaust:
            // Only a starting value: Update sets the rate again from the throttle.
            p.rate = kIdleSmoke;
            p.lifetime = {0.5f, 0.9f};
            p.startSize = 0.16f;
            p.endSize = 0.8f;
            p.startColor = {0.42f, 0.42f, 0.44f, 0.38f};
            p.endColor = {0.66f, 0.66f, 0.68f, 0.0f};
            // Negative z is backwards, away from the quad.
            p.velocity = {0.0f, 0.35f, -1.4f};
            p.spread = 0.35f;
            p.inheritVelocity = 0.25f;
            p.gravity = {0.0f, 0.5f, 0.0f};  // warm smoke rises a little
            p.drag = 1.8f;
            break;
        case EffectKind::NitroFlame:
            p.rate = 70.0f;
            p.lifetime = {0.10f, 0.20f};
            p.startSize = 0.55f;
            p.endSize = 0.2f;
            // Added light, so each puff is dim: together they glow without burning white.
            p.startColor = {0.30f, 0.50f, 1.0f, 0.45f};  // blue at the pipe
            p.endColor = {1.0f, 0.42f, 0.06f, 0.35f};    // orange at the tip
            p.glow = 1.0f;
            p.velocity = {0.0f, 0.15f, -6.0f};
            p.spread = 0.7f;
            p.jitter = 0.04f;
            break;
        case EffectKind::Dust:
            p.rate = 0.0f;  // set by the wheel's speed
            p.lifetime = {0.8f, 1.6f};
            p.startSize = 0.35f;
            p.endSize = 1.7f;
            p.startColor = kDirtDust;
            p.endColor = kDirtDustEnd;
            p.velocity = {0.0f, 1.1f, -0.8f};
            p.spread = 0.9f;
            p.inheritVelocity = 0.3f;
            p.gravity = {0.0f, -0.6f, 0.0f};
            p.drag = 2.2f;
            p.jitter = 0.15f;
            break;
        case EffectKind::TyreSmoke:
            // Starts as a full copy of the dust, so a change to its size, life or drag carries
            // over; only the colours and gravity differ.
            p = effectSettings(EffectKind::Dust);
            p.startColor = kTyreSmoke;
            p.endColor = kTyreSmokeEnd;
            p.gravity = {0.0f, 0.3f, 0.0f};
            break;
        case EffectKind::Splash:
            p.rate = 0.0f;
            p.lifetime = {0.5f, 0.9f};
            p.startSize = 0.16f;
            p.endSize = 0.5f;
            p.startColor = {0.78f, 0.86f, 0.95f, 0.75f};
            p.endColor = {0.9f, 0.95f, 1.0f, 0.0f};
            p.velocity = {0.0f, 3.8f, 0.0f};
            p.spread = 3.0f;
            p.inheritVelocity = 0.4f;
            // Full gravity makes the drops fall back. Leaving drag and spread aside, 3.8 upwards
            // peaks after about 0.39 s, within even the shortest life of 0.5 s.
            p.gravity = {0.0f, -9.81f, 0.0f};
            p.drag = 0.6f;
            p.jitter = 0.5f;
            break;
    }
    return p;
}

std::size_t effectPool(EffectKind kind) {
    switch (kind) {
        case EffectKind::Exhaust:
            return 40;
        case EffectKind::NitroFlame:
            return 24;
        case EffectKind::Dust:
        case EffectKind::TyreSmoke:
        case EffectKind::Splash:
            return 64;
    }
    return 32;
}

int QuadEffects::splash(int n) {
    return splashes->burst(n);
}

void QuadEffects::Start() {
    // A quad given no shared surfaces makes its own, at the cost of indexing the ground again.
    if (!surfaces) surfaces = std::make_shared<GroundSurfaces>();
    surfaces->prepare(scene());
}

void QuadEffects::Update() {
    // The emitters' settings are all this writes, and only the picture reads them.
    if (!engine().picturesShown) return;
    const drive::CarController& c = *car;
    const float throttle = c.canControl ? eng::mathx::clamp01(std::abs(c.throttle)) : 0.0f;
    exhaust->settings.rate = kIdleSmoke + (kFullSmoke - kIdleSmoke) * throttle;
    const float speed = c.speed();
    wheelDust(*dustLeft, 2, speed);
    wheelDust(*dustRight, 3, speed);
}

void QuadEffects::wheelDust(eng::ParticleEmitter& dust, int wheel, float speed) {
    const drive::CarController::WheelState& w = car->wheels()[static_cast<std::size_t>(wheel)];
    const bool sliding = w.slip > drive::CarController::kSlideThreshold;
    // Tested before the surface lookup, so a wheel in the air or a quad at rest casts no ray and
    // no contact point is read for an ungrounded wheel.
    if (!w.grounded || speed < kDustMinSpeed) {
        dust.emitting = false;
        return;
    }
    // What the wheel stands on: asphalt throws up nothing unless the tyre slides.
    if (!surfaces) surfaces = std::make_shared<GroundSurfaces>();
    eng::SurfaceId ground = eng::SurfaceId::Asphalt;
    if (!surfaces->at(scene(), w.contactPoint, w.contactNormal, kSurfaceProbe, &ground)) {
        dust.emitting = false;  // on something that is not ground (a quad, a barrel)
        return;
    }
    const bool onRoad = paved(ground);
    dust.emitting = !onRoad || sliding;
    if (!dust.emitting) return;
    // Placed in world coordinates on each update, so the dust rises from the real contact and not
    // from a fixed spot on the quad.
    dust.gameObject().setPosition(w.contactPoint);
    const bool mud = ground == eng::SurfaceId::Mud;
    const bool grass = ground == eng::SurfaceId::Grass || ground == eng::SurfaceId::Verge;
    // One emitter serves as both dust and tyre smoke by changing colours. The road is tested
    // first, then mud, then grass and verge; whatever is left takes the dirt colours.
    dust.settings.startColor = onRoad  ? kTyreSmoke
                               : mud   ? kMudDust
                               : grass ? kGrassDust
                                       : kDirtDust;
    dust.settings.endColor = onRoad  ? kTyreSmokeEnd
                             : mud   ? kMudDustEnd
                             : grass ? kGrassDustEnd
                                     : kDirtDustEnd;
    const float pace = eng::mathx::clamp01(speed / kDustFullSpeed);
    // On dirt at 11 m/s the pace is 0.5, which gives 17 puffs a second; a slide with a slip of 0.5
    // would add 13. On the road only the sliding part counts.
    dust.settings.rate =
        (onRoad ? 0.0f : kDustRate * pace) + (sliding ? kSlideDustRate * w.slip : 0.0f);
}

QuadEffects& addQuadEffects(eng::Scene& s, eng::GameObject& quad,
                            std::shared_ptr<GroundSurfaces> surfaces) {
    auto& fx = quad.add<QuadEffects>();
    fx.surfaces = std::move(surfaces);
    fx.car = quad.get<drive::CarController>();
    fx.exhaust = emitterOn(s, quad, "Exhaust", EffectKind::Exhaust, kExhaustPipe);
    eng::ParticleEmitter& flame =
        emitterOn(s, quad, "NitroEff", EffectKind::NitroFlame, kFlamePipe);
    // The emitter itself is left emitting, so switching its object on is enough to light the
    // flame.
    flame.gameObject().setActive(false);
    fx.flame = flame.gameObject();
    fx.dustLeft = emitterOn(s, quad, "DustRL", EffectKind::Dust, glm::vec3(0.0f));
    fx.dustRight = emitterOn(s, quad, "DustRR", EffectKind::Dust, glm::vec3(0.0f));
    // emitterOn starts them emitting, and they sit at the quad's origin until wheelDust has a
    // contact point to move them to.
    fx.dustLeft->emitting = false;
    fx.dustRight->emitting = false;
    fx.splashes = emitterOn(s, quad, "Splash", EffectKind::Splash, kSplashAt);
    return fx;
}

void addRaceEffects(eng::Scene& s, const RaceVehicles& racers) {
    // Each quad holds a share, so the index lives as long as the last one that uses it.
    auto surfaces = std::make_shared<GroundSurfaces>();
    for (eng::GameObject* quad : racers.playerQuads) {
        if (!quad) continue;
        QuadEffects& fx = addQuadEffects(s, *quad, surfaces);
        // Without a boost component the flame has nobody to switch it here and stays inactive.
        // Opponents get the same link below through their own manager type.
        if (auto* boost = quad->get<game::VehicleManager>()) boost->nitroEffect = fx.flame.get();
    }
    for (eng::GameObject* quad : racers.opponents) {
        if (!quad) continue;
        QuadEffects& fx = addQuadEffects(s, *quad, surfaces);
        if (auto* boost = quad->get<game::AI_Manager>()) boost->nitroEffect = fx.flame.get();
    }
}

}  // namespace content

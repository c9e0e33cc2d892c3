#pragma once
// The effects on every racer's quad: exhaust smoke from the back (thicker with the
// throttle), the nitro flame (the object the boost components switch on while
// boosting), dust from the rear wheels off the road or when sliding (tyre smoke on
// asphalt), and a splash emitter that fires only on request.
//
// Objects under each quad: "Exhaust", "NitroEff" (the boost's effect object),
// "DustRL" / "DustRR" (rear left / right wheel) and "Splash".

#include <memory>

#include "content/world/water_splash.h"
#include "engine/component.h"
#include "engine/mesh.h"
#include "engine/particles.h"

namespace eng {
class GameObject;
class Scene;
}  // namespace eng
namespace drive {
class CarController;
}

namespace content {

struct RaceVehicles;
class GroundSurfaces;

enum class EffectKind {
    Exhaust,     // thin grey puffs
    NitroFlame,  // bright blue to orange, glowing, riding with the quad
    Dust,        // brown cloud from dirt and grass
    TyreSmoke,   // pale grey, from a tyre sliding on asphalt
    Splash,      // water thrown up, burst only
};

// How each kind looks and moves; the pool size each emitter gets.
eng::ParticleSettings effectSettings(EffectKind kind);
std::size_t effectPool(EffectKind kind);

// Drives one quad's emitters from its car controller every frame.
class QuadEffects : public eng::Component, public SplashTarget {
  public:
    eng::Ref<drive::CarController> car{this, "car"};
    eng::Ref<eng::ParticleEmitter> exhaust{this, "exhaust"};
    eng::Ref<eng::ParticleEmitter> dustLeft{this, "dustLeft"};
    eng::Ref<eng::ParticleEmitter> dustRight{this, "dustRight"};
    eng::Ref<eng::ParticleEmitter> splashes{this, "splashes"};
    // The nitro flame's object, switched on and off by the quad's boost component.
    eng::Ref<eng::GameObject> flame{this, "flame", eng::RefBase::Optional};

    // What the ground under a wheel is made of; shared by the racers of a race.
    std::shared_ptr<GroundSurfaces> surfaces;

    // Throws up water around the quad: `n` drops at full density (water volumes call it).
    int splash(int n) override;

    void Start() override;
    void Update() override;

  private:
    void wheelDust(eng::ParticleEmitter& dust, int wheel, float speed);
};

// Finds the surface (asphalt, dirt, grass...) of the ground at a point by casting a
// short ray down and reading the nearest vertex of the mesh it hits. Each ground mesh
// is indexed once, on its first look-up.
class GroundSurfaces {
  public:
    GroundSurfaces();
    ~GroundSurfaces();
    GroundSurfaces(const GroundSurfaces&) = delete;
    GroundSurfaces& operator=(const GroundSurfaces&) = delete;

    // Indexes every ground mesh of the scene now (once), so a race's first look-ups
    // cost nothing mid-race.
    void prepare(eng::Scene& scene);
    // False when no drivable ground is within `reach` metres along -normal of `point`.
    bool at(eng::Scene& scene, const glm::vec3& point, const glm::vec3& normal, float reach,
            eng::SurfaceId* surface);

  private:
    struct Index;
    std::unique_ptr<Index> index_;
    bool prepared_ = false;
};

// Puts the effect objects on `quad` (a quad with its car controller) and returns the
// driver. The nitro flame object is switched off; the caller hands it to the quad's
// boost component.
QuadEffects& addQuadEffects(eng::Scene& s, eng::GameObject& quad,
                            std::shared_ptr<GroundSurfaces> surfaces = nullptr);

// Every racer of the race: the player's five quads and the four opponents, with their
// boost components' effect object set to the flame.
void addRaceEffects(eng::Scene& s, const RaceVehicles& racers);

}  // namespace content

#pragma once
// The world's short-lived effects, simulated on the CPU: particle emitters (exhaust,
// dust, splashes) and the interface through which ground decals (skid marks) reach the
// effects renderer. Emitters simulate in Update with the scaled frame time, so they
// freeze with the game clock; headless runs simulate them too, only the windowed
// runner draws them.

#include <cstdint>
#include <glm/glm.hpp>
#include <span>
#include <vector>

#include "engine/component.h"

namespace eng {

// How an emitter's particles are born and age. Units: metres, seconds, m/s.
struct ParticleSettings {
    float rate = 10.0f;          // particles per second while emitting, at full density
    glm::vec2 lifetime{1, 1.5};  // seconds, each particle picks one in this range
    float startSize = 0.3f;      // sprite width in metres when born
    float endSize = 0.8f;        // sprite width in metres when it dies
    glm::vec4 startColor{1.0f};  // linear RGBA when born
    glm::vec4 endColor{1.0f, 1.0f, 1.0f, 0.0f};  // linear RGBA when it dies
    // 0 draws with plain alpha (smoke, dust), 1 adds light (flames); in between blends.
    float glow = 0.0f;
    glm::vec3 velocity{0.0f, 1.0f, 0.0f};  // initial velocity in the emitter's frame
    float spread = 0.5f;                   // m/s of random velocity added, uniformly in a ball
    float inheritVelocity = 0.0f;  // share of the emitter's own velocity given (world space)
    glm::vec3 gravity{0.0f};       // m/s^2 in the simulation frame
    float drag = 0.0f;             // per second; velocity falls by e^(-drag t)
    glm::vec3 offset{0.0f};        // birth point in the emitter's frame
    float jitter = 0.0f;           // metres: births scatter this far around the birth point
};

struct Particle {
    glm::vec3 position;  // in the simulation frame (world, or the emitter's local frame)
    glm::vec3 velocity;
    float age;       // seconds since birth
    float lifetime;  // seconds
    // Look fixed at birth, so changing the settings leaves particles in flight alone.
    float startSize, endSize, glow;
    glm::vec4 startColor, endColor;

    float progress() const { return lifetime > 0.0f ? age / lifetime : 1.0f; }
    float size() const;
    glm::vec4 color() const;
};

class ParticleEmitter : public Component {
  public:
    ParticleSettings settings;
    // Set before the emitter wakes: the pool is made once, at wake, with this many
    // particles; nothing is allocated afterwards.
    std::size_t maxParticles = 64;
    // World space: particles stay where they were born as the emitter moves. Local
    // space: they ride with the emitter (positions are in its frame).
    bool worldSpace = true;
    bool emitting = true;
    // Seed of this emitter's random numbers; 0 takes the object's id at wake, so a
    // scene built the same way replays the same particles.
    uint32_t seed = 0;

    // Spawns `n` particles at once (scaled by the quality's density, at least one when
    // n > 0), whether or not the emitter is emitting. Past the pool's bound the excess
    // is dropped. Returns how many were born.
    int burst(int n);

    std::span<const Particle> particles() const { return {pool_.data(), live_}; }
    std::size_t liveCount() const { return live_; }
    // The live bound at the current quality: maxParticles times the density.
    std::size_t capacity() const;
    // From the simulation frame to the world (identity in world space).
    glm::mat4 simulationToWorld() const;

    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;  // switched off, the particles in flight vanish
    void Update() override;

    // One step of `dt` seconds, as Update does with the scaled frame time.
    void simulate(float dt);

  private:
    float density() const;
    float random01();
    glm::vec3 randomInBall();
    bool spawn(const glm::vec3& birthWorld, const glm::vec3& emitterVelocity, float age);
    glm::vec3 birthPoint() const;  // of settings.offset, in world space

    std::vector<Particle> pool_;  // sized maxParticles at wake; [0, live_) are alive
    std::size_t live_ = 0;
    float owed_ = 0.0f;  // fraction of a particle the rate has paid for but not spawned
    uint32_t rng_ = 1;
    glm::vec3 lastBirth_{0.0f};
    bool hasLast_ = false;
};

// A flat mark lying on the ground, from one point to another.
struct GroundDecal {
    glm::vec3 from, to;
    glm::vec3 normal;  // of the ground, unit length
    float width;       // metres
    float alpha;       // 0..1: how dark it is, after fading with age
};

// Anything that lays ground decals (the skid-mark recorder); the effects renderer finds
// every active component that implements it and draws what it lists.
class DecalTrail {
  public:
    virtual ~DecalTrail() = default;
    // Grows whenever the list changes, so a renderer can keep its buffer until then.
    virtual uint64_t decalRevision() const = 0;
    // Appends the decals, oldest first.
    virtual void appendDecals(std::vector<GroundDecal>& out) const = 0;
};

}  // namespace eng

#include "engine/particles.h"

#include <algorithm>
#include <cmath>

#include "engine/engine.h"
#include "engine/object.h"
#include "engine/quality.h"
#include "engine/time.h"

namespace eng {

namespace {
constexpr float kMaxTrailSpeed = 120.0f;  // m/s
}  // namespace

float Particle::size() const {
    const float t = std::clamp(progress(), 0.0f, 1.0f);
    return startSize + (endSize - startSize) * t;
}

glm::vec4 Particle::color() const {
    const float t = std::clamp(progress(), 0.0f, 1.0f);
    return startColor + (endColor - startColor) * t;
}

float ParticleEmitter::density() const {
    return qualityProfile(engine().quality()).particleDensity;
}

std::size_t ParticleEmitter::capacity() const {
    const float scaled = std::ceil(static_cast<float>(pool_.size()) * density());
    return std::min(pool_.size(), static_cast<std::size_t>(std::max(scaled, 0.0f)));
}

glm::mat4 ParticleEmitter::simulationToWorld() const {
    return worldSpace ? glm::mat4(1.0f) : gameObject().localToWorld();
}

void ParticleEmitter::Awake() {
    pool_.assign(maxParticles, Particle{});
    live_ = 0;
    rng_ = seed != 0 ? seed : gameObject().id() * 2654435761u + 1u;
    if (rng_ == 0) rng_ = 1;
}

void ParticleEmitter::OnEnable() {
    hasLast_ = false;  // a re-enabled emitter does not trail from where it was switched off
}

void ParticleEmitter::OnDisable() {
    live_ = 0;
    owed_ = 0.0f;
}

void ParticleEmitter::Update() {
    if (!engine().picturesShown) return;  // only the effects renderer reads particles
    simulate(time().deltaTime());
}

float ParticleEmitter::random01() {
    // xorshift32: small, fast and the same on every machine.
    rng_ ^= rng_ << 13;
    rng_ ^= rng_ >> 17;
    rng_ ^= rng_ << 5;
    return static_cast<float>(rng_ >> 8) * (1.0f / 16777216.0f);
}

glm::vec3 ParticleEmitter::randomInBall() {
    for (int tries = 0; tries < 8; ++tries) {
        const glm::vec3 p{random01() * 2.0f - 1.0f, random01() * 2.0f - 1.0f,
                          random01() * 2.0f - 1.0f};
        if (glm::dot(p, p) <= 1.0f) return p;
    }
    return glm::vec3(0.0f);
}

glm::vec3 ParticleEmitter::birthPoint() const {
    return gameObject().transformPoint(settings.offset);
}

bool ParticleEmitter::spawn(const glm::vec3& birthWorld, const glm::vec3& emitterVelocity,
                            float age) {
    if (live_ >= capacity()) return false;
    const ParticleSettings& s = settings;
    Particle& p = pool_[live_++];
    const float lo = std::max(std::min(s.lifetime.x, s.lifetime.y), 0.0f);
    const float hi = std::max(std::max(s.lifetime.x, s.lifetime.y), 0.0f);
    p.lifetime = lo + (hi - lo) * random01();
    p.age = 0.0f;
    p.startSize = s.startSize;
    p.endSize = s.endSize;
    p.glow = std::clamp(s.glow, 0.0f, 1.0f);
    p.startColor = s.startColor;
    p.endColor = s.endColor;
    const glm::vec3 scatter = randomInBall() * s.jitter;
    const glm::vec3 kick = s.velocity + randomInBall() * s.spread;
    if (worldSpace) {
        const GameObject& o = gameObject();
        p.position = birthWorld + o.transformDirection(scatter);
        p.velocity = o.transformDirection(kick) + emitterVelocity * s.inheritVelocity;
    } else {
        p.position = s.offset + scatter;
        p.velocity = kick;
    }
    // A particle born part-way through the frame has already lived the rest of it.
    if (age > 0.0f) {
        p.position += p.velocity * age;
        p.age = age;
    }
    return true;
}

int ParticleEmitter::burst(int n) {
    if (n <= 0 || pool_.empty()) return 0;
    const int scaled =
        std::max(1, static_cast<int>(std::lround(static_cast<float>(n) * density())));
    const glm::vec3 at = worldSpace ? birthPoint() : settings.offset;
    int born = 0;
    while (born < scaled && spawn(at, glm::vec3(0.0f), 0.0f)) ++born;
    return born;
}

void ParticleEmitter::simulate(float dt) {
    if (!(dt > 0.0f) || pool_.empty()) return;
    const ParticleSettings& s = settings;

    // Age and move what is alive; the dead swap out, so the live ones stay packed.
    const float keep = std::exp(-std::max(s.drag, 0.0f) * dt);
    for (std::size_t i = 0; i < live_;) {
        Particle& p = pool_[i];
        p.age += dt;
        if (p.age >= p.lifetime) {
            p = pool_[--live_];
            continue;
        }
        p.velocity = (p.velocity + s.gravity * dt) * keep;
        p.position += p.velocity * dt;
        ++i;
    }

    // New births, spread along the path the emitter moved this frame so a fast quad
    // leaves a trail rather than clumps.
    const glm::vec3 birth = worldSpace ? birthPoint() : s.offset;
    glm::vec3 from = hasLast_ ? lastBirth_ : birth;
    // Faster than anything drives is a jump (a quad put back on the track): no trail.
    if (glm::length(birth - from) > kMaxTrailSpeed * dt) from = birth;
    const glm::vec3 emitterVelocity = (birth - from) / dt;
    lastBirth_ = birth;
    hasLast_ = true;
    if (!emitting || !(s.rate > 0.0f)) {
        owed_ = 0.0f;
        return;
    }
    owed_ += s.rate * density() * dt;
    const int due = static_cast<int>(owed_);
    owed_ -= static_cast<float>(due);
    for (int k = 0; k < due; ++k) {
        const float t = static_cast<float>(k + 1) / static_cast<float>(due);
        if (!spawn(from + (birth - from) * t, emitterVelocity, (1.0f - t) * dt)) {
            owed_ = 0.0f;  // the pool is full: the rest are dropped, not saved up
            break;
        }
    }
}

}  // namespace eng

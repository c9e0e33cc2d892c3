#include "drive/engine_sound.h"

#include <algorithm>
#include <cmath>
#include <glm/glm.hpp>

#include "drive/car_controller.h"
#include "drive/quads.h"
#include "engine/audio.h"
#include "engine/object.h"
#include "engine/scene.h"
#include "engine/time.h"

namespace drive {

namespace {

constexpr float kDownshiftMargin = 0.03f;  // share of top speed below a change point
constexpr float kNitroRevs = 0.06f;        // share of the rev range nitro adds
constexpr float kRevRise = 10.0f;          // per second, towards higher revs
constexpr float kRevFall = 6.0f;           // per second, towards lower revs
constexpr float kShiftDrop = 30.0f;        // per second, as the gear changes up
constexpr float kLoadRate = 8.0f;
constexpr float kPresenceRate = 3.0f;  // fades in or out in a third of a second
constexpr float kSlipFull = 1.0f;      // slip that counts as full wheelspin

float finiteOr(float v, float fallback) {
    return std::isfinite(v) ? v : fallback;
}

// Eases `value` towards `target` at `rate` per second.
float ease(float value, float target, float rate, float dt) {
    return value + (target - value) * std::min(1.0f, rate * dt);
}

}  // namespace

EngineTone engineTone(std::size_t model, const EngineInput& in) {
    const std::size_t m = std::min(model, kEngineRevs.size() - 1);
    const EngineRevs& revs = kEngineRevs[m];
    const float topSpeed = kQuadSpecs[m].topSpeed;
    const int gears = static_cast<int>(revs.shiftAt.size());
    const float share = std::clamp(std::fabs(finiteOr(in.speed, 0.0f)) / topSpeed, 0.0f, 1.2f);
    const float throttle = std::clamp(std::fabs(finiteOr(in.throttle, 0.0f)), 0.0f, 1.0f);
    const float spin = std::clamp(finiteOr(in.wheelspin, 0.0f), 0.0f, 1.0f);

    // The gear: up as soon as it runs out, down only a little below the change.
    int gear = std::clamp(in.gear, 0, gears);
    if (gear == 0) {
        gear = 1;
        while (gear < gears && share > revs.shiftAt[static_cast<std::size_t>(gear - 1)]) ++gear;
    } else {
        while (gear < gears && share > revs.shiftAt[static_cast<std::size_t>(gear - 1)]) ++gear;
        while (gear > 1 &&
               share < revs.shiftAt[static_cast<std::size_t>(gear - 2)] - kDownshiftMargin)
            --gear;
    }

    // Revs follow the road speed in the gear; the top gear runs a little short of the
    // red line at top speed so the climb through the gears keeps rising.
    const float gearTop = revs.shiftAt[static_cast<std::size_t>(gear - 1)];
    const float topShare =
        0.88f + 0.12f * static_cast<float>(gear - 1) / static_cast<float>(gears - 1);
    float revShare = share / gearTop * topShare;
    // Slipping the clutch away from rest, spinning wheels or wheels in the air let
    // the engine rev above the road speed.
    float free = 0.0f;
    if (in.airborne)
        free = 0.95f * throttle;
    else
        free = throttle * std::max(gear == 1 ? 0.3f : 0.0f, 0.9f * spin);
    revShare = std::max(revShare, free);
    float load = throttle;
    if (in.nitro) {
        load = 1.0f;
        revShare += kNitroRevs;
    }
    revShare = std::clamp(revShare, 0.0f, 1.0f);

    EngineTone t;
    t.gear = gear;
    t.load = load;
    t.rpm = revs.idleRpm + (revs.redlineRpm - revs.idleRpm) * revShare;
    t.volume =
        std::clamp(0.3f + 0.25f * revShare + 0.35f * load + 0.1f * spin * throttle, 0.0f, 1.0f);
    return t;
}

float distanceGain(float distance, float nearDistance, float farDistance) {
    const float d = finiteOr(distance, farDistance);
    if (d <= nearDistance) return 1.0f;
    if (d >= farDistance) return 0.0f;
    // Inverse distance, eased to nothing over the last third of the range.
    const float fadeFrom = nearDistance + (farDistance - nearDistance) * (2.0f / 3.0f);
    const float fade = d <= fadeFrom ? 1.0f : (farDistance - d) / (farDistance - fadeFrom);
    return nearDistance / d * fade;
}

void EngineSound::Start() {
    car_ = gameObject().get<CarController>();
    engines_ = scene().findObjectsOfType<EngineSound>(true);
    source->clip = std::string(eng::kEngineClip);
    source->loop = true;
    source->clipLength = 0.0f;
    source->tone.character = static_cast<int>(std::min(model, kEngineRevs.size() - 1));
}

void EngineSound::OnEnable() {
    fresh_ = true;
    presence_ = 0.0f;
    audible_ = false;
}

void EngineSound::OnDisable() {
    if (eng::AudioSource* s = source.get()) s->stop();
    audible_ = false;
    presence_ = 0.0f;
}

eng::AudioListener* EngineSound::listener() {
    if (!listener_ || !listener_->isActiveAndEnabled())
        listener_ = scene().findObjectOfType<eng::AudioListener>();
    return listener_;
}

EngineInput EngineSound::sense() const {
    EngineInput in;
    in.gear = tone_.gear;
    in.nitro = boosting && boosting();
    if (!car_) return in;
    in.speed = car_->forwardSpeed();
    in.throttle = car_->canControl ? car_->throttle : 0.0f;
    in.airborne = car_->hasWheels() && car_->wheelsOnGround() == 0;
    const auto& w = car_->wheels();
    float slip = 0.0f;
    for (std::size_t i = 2; i < 4; ++i)
        if (w[i].grounded) slip = std::max(slip, w[i].slip / kSlipFull);
    in.wheelspin = slip;
    return in;
}

void EngineSound::Update() {
    const float dt = time().deltaTime();
    const int gearBefore = tone_.gear;
    const EngineTone target = engineTone(model, sense());
    if (fresh_) {
        rpm_ = target.rpm;
        load_ = target.load;
        fresh_ = false;
    } else {
        const float rate = target.gear > gearBefore ? kShiftDrop
                           : target.rpm > rpm_      ? kRevRise
                                                    : kRevFall;
        rpm_ = ease(rpm_, target.rpm, rate, dt);
        load_ = ease(load_, target.load, kLoadRate, dt);
    }
    tone_ = target;
    tone_.rpm = rpm_;
    tone_.load = load_;
    hear();
}

void EngineSound::hear() {
    distance_ = 0.0f;
    pan_ = 0.0f;
    eng::AudioListener* ear = listener();
    if (!ear) return;
    const glm::vec3 to = gameObject().position() - ear->gameObject().position();
    distance_ = glm::length(to);
    if (distance_ > 1.0f)
        pan_ = std::clamp(glm::dot(to / distance_, ear->gameObject().right()), -1.0f, 1.0f) * 0.6f;
}

void EngineSound::LateUpdate() {
    // Heard while among the nearest few running engines (ties go to the earlier).
    int nearer = 0;
    for (const EngineSound* other : engines_) {
        if (other == this || !other->isActiveAndEnabled()) continue;
        const bool before = std::find(engines_.begin(), engines_.end(), other) <
                            std::find(engines_.begin(), engines_.end(), this);
        if (other->distance_ < distance_ || (other->distance_ == distance_ && before)) ++nearer;
    }
    audible_ = nearer < kAudible;
    presence_ = std::clamp(
        presence_ + (audible_ ? 1.0f : -1.0f) * kPresenceRate * time().deltaTime(), 0.0f, 1.0f);
    if (audible_ && presence_ == 0.0f) presence_ = 0.01f;  // starts now, fades in

    eng::AudioSource& s = *source;
    s.tone.rpm = tone_.rpm;
    s.tone.load = tone_.load;
    s.tone.pan = pan_;
    s.volume =
        level * tone_.volume * distanceGain(distance_, nearDistance, farDistance) * presence_;
    if (presence_ > 0.0f && !s.isPlaying())
        s.play();
    else if (presence_ == 0.0f && s.isPlaying())
        s.stop();
}

}  // namespace drive

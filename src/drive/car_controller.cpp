// The quad's wheels: a Bullet raycast vehicle on the quad's rigid body, our own
// wheel ray that looks only at drivable things, and the driving model around it
// (engine pull fading at top speed, brakes, speed-dependent steering, handbrake
// slides, the steering helpers, anti-roll, drag and a little air control).

#include "drive/car_controller.h"

#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "drive/skid_marks.h"
#include "engine/log.h"
#include "engine/math.h"
#include "engine/object.h"
#include "engine/physics_world.h"
#include "engine/scene.h"
#include "engine/time.h"

namespace drive {

namespace {

constexpr float kGravity = 9.81f;
constexpr float kPi = 3.14159265f;

// Where the wheels and the chassis sit, from the model; in the object's frame, whose
// origin is where the quad meets the ground at rest.
struct Geometry {
    float restLength;        // suspension rest length
    float connectionHeight;  // wheel mounts above the ground at rest
    glm::vec3 centerOfMass;
    glm::vec3 boxSize;
    glm::vec3 boxCenter;
};

Geometry geometryOf(const QuadSpec& s) {
    Geometry g{};
    // Each wheel carries a quarter of the weight; Bullet's stiffness is per unit mass.
    const float sag = kGravity / (4.0f * std::max(s.suspensionStiffness, 1.0f));
    g.restLength = s.suspensionTravel;
    g.connectionHeight = s.wheelRadius + std::max(g.restLength - sag, 0.05f);
    // Low and a touch forward: stable at speed, nose down in the air.
    g.centerOfMass = {0.0f, s.wheelRadius + 0.05f, 0.05f};
    g.boxSize = {s.track + 0.2f, 0.55f, s.wheelBase + 2.0f * s.wheelRadius};
    g.boxCenter = {0.0f, g.connectionHeight - 0.1f + 0.5f * g.boxSize.y, 0.0f};
    return g;
}

// Driving model figures shared by every quad (its QuadSpec holds what differs).
constexpr float kFrontDriveShare = 0.4f;  // of the engine force, both front wheels together
constexpr float kFrontBrakeShare = 0.6f;
constexpr float kFadeShare = 0.15f;  // the engine fades out over the last 15 % of top speed
constexpr float kReverseForceShare = 0.5f;
constexpr float kReverseTopShare = 0.3f;
constexpr float kReverseAbove = 1.0f;    // m/s: pulling back brakes while faster than this
constexpr float kHoldBrake = 0.6f;       // brake share while the quad may not drive
constexpr float kCoastBrake = 0.04f;     // rolling resistance and engine braking
constexpr float kSteerFadeSpeed = 9.0f;  // m/s at which the steering angle has halved
constexpr float kSteerRate = 3.0f;       // rad/s the wheels turn at
constexpr float kGripUse = 0.65f;        // share of the tyres' grip the yaw helper allows
constexpr float kLinearHelp = 3.0f;      // per second, at helper strength 1
constexpr float kAngularHelp = 5.0f;     // per second, at helper strength 1
constexpr float kHandbrakeGrip = 0.4f;   // rear tyre grip with the handbrake on
constexpr float kRollInfluence = 0.1f;
constexpr float kAntiRollShare = 0.6f;  // of the suspension stiffness
constexpr float kAirDrag = 0.42f;       // N per (m/s)^2
constexpr float kDownforce = 0.5f;      // N per (m/s)^2 with wheels down
constexpr float kAirPitch = 0.8f;       // rad/s^2 from the throttle in the air
constexpr float kAirYaw = 1.0f;         // rad/s^2 from the steering in the air
constexpr float kAirLevel = 2.5f;       // per second, towards upright in the air
constexpr float kAirSteady = 1.0f;      // per second: tumbling dies down in the air
constexpr float kResetLift = 0.3f;
constexpr float kScrub = 4.0f;  // m/s^2 a fully sliding quad loses

glm::vec3 toGlm(const btVector3& v) {
    return {static_cast<float>(v.x()), static_cast<float>(v.y()), static_cast<float>(v.z())};
}
btVector3 toBt(const glm::vec3& v) {
    return {v.x, v.y, v.z};
}

// The wheel ray: skips the quad's own chassis, trigger volumes and anything not on
// a drivable layer (other quads included: a wheel never stands on a rival).
class WheelRay : public btVehicleRaycaster {
  public:
    static constexpr uint32_t kMask = eng::layers::bit(eng::layers::Default) |
                                      eng::layers::bit(eng::layers::Ground) |
                                      eng::layers::bit(eng::layers::Obstacle);

    WheelRay(eng::PhysicsWorld& world, const btCollisionObject* self)
        : world_(world), self_(self) {}

    void* castRay(const btVector3& from, const btVector3& to,
                  btVehicleRaycasterResult& result) override {
        Closest cb(from, to, self_);
        // The default ray against a box loses precision on big boxes (a flat ground
        // slab); the GJK cast stays exact.
        cb.m_flags |= btTriangleRaycastCallback::kF_UseGjkConvexCastRaytest;
        // The four wheels cast from the same few metres step after step: the ground
        // there is gathered once and kept while the quad stays on it.
        patch_.rayTest(world_, from, to, cb);
        if (!cb.hasHit()) return nullptr;
        result.m_hitPointInWorld = cb.m_hitPointWorld;
        btVector3 n = cb.m_hitNormalWorld;
        result.m_hitNormalInWorld = n.fuzzyZero() ? btVector3(0, 1, 0) : n.normalized();
        result.m_distFraction = cb.m_closestHitFraction;
        // The vehicle treats what it stands on as a rigid body; a plain static
        // object stands in as the world's fixed body.
        if (const btRigidBody* body = btRigidBody::upcast(cb.m_collisionObject))
            return const_cast<btRigidBody*>(body);
        return &btTypedConstraint::getFixedBody();
    }

  private:
    struct Closest : btCollisionWorld::ClosestRayResultCallback {
        Closest(const btVector3& from, const btVector3& to, const btCollisionObject* own)
            : ClosestRayResultCallback(from, to), self(own) {}
        bool needsCollision(btBroadphaseProxy* proxy) const override {
            const auto* o = static_cast<const btCollisionObject*>(proxy->m_clientObject);
            if (!o || o == self) return false;
            if (o->getCollisionFlags() & btCollisionObject::CF_NO_CONTACT_RESPONSE) return false;
            if (const eng::GameObject* g = eng::PhysicsWorld::objectOf(o))
                return g->layer >= 0 && g->layer < 32 && (kMask & eng::layers::bit(g->layer)) != 0;
            // Not one of the scene's objects: judge by its collision group.
            const int group = proxy->m_collisionFilterGroup;
            int layerBits = 0;
            for (int layer = 0; layer < 16; ++layer) layerBits |= eng::bulletGroupOfLayer(layer);
            if ((group & layerBits) == 0) return true;
            for (int layer = 0; layer < 16; ++layer)
                if ((group & eng::bulletGroupOfLayer(layer)) && (kMask & eng::layers::bit(layer)))
                    return true;
            return false;
        }
        const btCollisionObject* self;
    };

    eng::PhysicsWorld& world_;
    const btCollisionObject* self_;
    eng::StaticPatch patch_;
};

// Between steps a quad on its wheels reads a small upward velocity: the suspension
// has already paid for the next step's gravity. This is how the quad actually moves.
glm::vec3 settledVelocity(const eng::RigidBody& rb, bool onWheels) {
    glm::vec3 v = rb.velocity();
    if (onWheels && rb.useGravity) v.y -= kGravity * eng::GameTime::kFixedStep;
    return v;
}

float clampf(float v, float lo, float hi) {
    return std::isfinite(v) ? std::clamp(v, lo, hi) : 0.0f;
}

}  // namespace

struct CarController::Impl {
    eng::RigidBody* rb = nullptr;
    eng::PhysicsWorld* world = nullptr;
    std::unique_ptr<WheelRay> ray;
    btRaycastVehicle::btVehicleTuning tuning;
    std::unique_ptr<btRaycastVehicle> vehicle;
    bool added = false;
    SkidMarks* skid = nullptr;
    Geometry geo{};
    float steerAngle = 0.0f;  // radians, where the front wheels point now

    btRigidBody* body() const {
        return rb && rb->impl() && rb->impl()->body ? rb->impl()->body.get() : nullptr;
    }
    bool bodyInWorld() const { return body() && rb->impl()->inWorld; }
};

CarController::CarController() = default;
CarController::~CarController() = default;

void CarController::Start() {
    eng::RigidBody* rb = gameObject().get<eng::RigidBody>();
    if (!rb || !rb->impl() || !rb->impl()->body) {
        log().error("CarController on \"" + gameObject().path() +
                    "\" has no rigid body; the quad has no wheels.");
        return;
    }
    auto impl = std::make_unique<Impl>();
    impl->rb = rb;
    impl->world = &eng::PhysicsWorld::of(scene());
    impl->geo = geometryOf(model);
    btRigidBody* body = impl->body();
    impl->ray = std::make_unique<WheelRay>(*impl->world, body);

    btRaycastVehicle::btVehicleTuning& t = impl->tuning;
    t.m_suspensionStiffness = model.suspensionStiffness;
    const float critical = 2.0f * std::sqrt(std::max(model.suspensionStiffness, 1.0f));
    t.m_suspensionCompression = 0.35f * critical;
    t.m_suspensionDamping = 0.5f * critical;
    t.m_maxSuspensionTravelCm = model.suspensionTravel * 100.0f;
    t.m_frictionSlip = model.grip;
    t.m_maxSuspensionForce = model.mass * kGravity * 3.0f;

    impl->vehicle = std::make_unique<btRaycastVehicle>(t, body, impl->ray.get());
    impl->vehicle->setCoordinateSystem(0, 1, 2);
    // Wheel mounts are given in the body's frame, which sits at the centre of mass.
    const glm::vec3 com = rb->centerOfMass;
    const float halfBase = 0.5f * model.wheelBase;
    const float halfTrack = 0.5f * model.track;
    const glm::vec3 mounts[4] = {{-halfTrack, impl->geo.connectionHeight, halfBase},
                                 {halfTrack, impl->geo.connectionHeight, halfBase},
                                 {-halfTrack, impl->geo.connectionHeight, -halfBase},
                                 {halfTrack, impl->geo.connectionHeight, -halfBase}};
    for (int i = 0; i < 4; ++i) {
        btWheelInfo& w =
            impl->vehicle->addWheel(toBt(mounts[i] - com), btVector3(0, -1, 0), btVector3(-1, 0, 0),
                                    impl->geo.restLength, model.wheelRadius, t, i < 2);
        w.m_rollInfluence = kRollInfluence;
    }
    // Bullet leaves a wheel's contact state unset until the vehicle's first step; the
    // first physics step reads it, so cast every wheel's ray once now.
    for (int i = 0; i < 4; ++i) {
        btWheelInfo& w = impl->vehicle->getWheelInfo(i);
        w.m_raycastInfo.m_isInContact = false;
        w.m_raycastInfo.m_groundObject = nullptr;
        w.m_wheelsSuspensionForce = 0.0f;
        w.m_skidInfo = 1.0f;
        w.m_suspensionRelativeVelocity = 0.0f;
        impl->vehicle->updateWheelTransform(i, false);
        impl->vehicle->rayCast(w);
    }
    body->setActivationState(DISABLE_DEACTIVATION);
    impl->skid = scene().findObjectOfType<SkidMarks>();
    impl_ = std::move(impl);
    if (isActiveAndEnabled()) OnEnable();
}

void CarController::OnEnable() {
    if (!impl_ || impl_->added) return;
    impl_->world->addAction(impl_->vehicle.get());
    impl_->added = true;
}

void CarController::OnDisable() {
    if (!impl_ || !impl_->added) return;
    // The world may already be gone when the scene is torn down.
    if (eng::PhysicsWorld::find(scene()) == impl_->world)
        impl_->world->removeAction(impl_->vehicle.get());
    impl_->added = false;
}

void CarController::OnDestroy() {
    OnDisable();
    if (impl_) impl_->skid = nullptr;
}

float CarController::forwardSpeed() const {
    const eng::RigidBody* rb = impl_ ? impl_->rb : gameObject().get<eng::RigidBody>();
    if (!rb) return 0.0f;
    return glm::dot(settledVelocity(*rb, wheelsOnGround() > 0), gameObject().forward());
}

float CarController::speed() const {
    const eng::RigidBody* rb = impl_ ? impl_->rb : gameObject().get<eng::RigidBody>();
    return rb ? glm::length(settledVelocity(*rb, wheelsOnGround() > 0)) : 0.0f;
}

float CarController::steerLock() const {
    return model.steerAngle / (1.0f + std::fabs(forwardSpeed()) / kSteerFadeSpeed);
}

int CarController::wheelsOnGround() const {
    int n = 0;
    for (const WheelState& w : wheels_) n += w.grounded ? 1 : 0;
    return n;
}

bool CarController::upsideDown() const {
    return gameObject().up().y < 0.34f;
}

void CarController::resetTo(const glm::vec3& position, float headingDegrees) {
    const glm::quat rot = eng::mathx::fromEuler({0.0f, headingDegrees, 0.0f});
    const glm::vec3 at = position + glm::vec3(0.0f, kResetLift, 0.0f);
    eng::RigidBody* rb = impl_ ? impl_->rb : gameObject().get<eng::RigidBody>();
    if (rb && rb->impl()) {
        rb->teleport(at, rot);
        rb->setVelocity(glm::vec3(0.0f));
        rb->setAngularVelocity(glm::vec3(0.0f));
    } else {
        gameObject().setPosition(at);
        gameObject().setRotation(rot);
    }
    if (impl_) {
        impl_->vehicle->resetSuspension();
        impl_->steerAngle = 0.0f;
        for (int i = 0; i < 4; ++i) impl_->vehicle->getWheelInfo(i).m_steering = 0.0f;
    }
}

// The quad's state one fixed step works from, read once at its start.
struct CarController::StepState {
    float dt;
    glm::vec3 fwd, up, right, vel, com;
    float v;         // forward speed
    float speedNow;  // speed in any direction
};

// What the driver asks of the quad this step.
struct CarController::DriveInputs {
    float thr;
    float brk;
    bool hand;
    float steerIn;
    float force;
    float brakeImpulse;
};

void CarController::FixedUpdate() {
    if (!impl_) return;
    Impl& m = *impl_;
    btRigidBody* body = m.body();
    if (!m.bodyInWorld()) return;
    const float dt = time().deltaTime();
    if (!(dt > 0.0f)) return;

    const glm::vec3 fwd = gameObject().forward();
    const glm::vec3 up = gameObject().up();
    const glm::vec3 right = gameObject().right();
    const glm::vec3 vel = settledVelocity(*m.rb, wheelsOnGround() > 0);
    const glm::vec3 com = toGlm(body->getCenterOfMassPosition());
    const float v = glm::dot(vel, fwd);
    const float speedNow = glm::length(vel);
    const StepState st{dt, fwd, up, right, vel, com, v, speedNow};

    readWheels(st);
    const int grounded = wheelsOnGround();
    float slipSum = 0.0f;
    for (const WheelState& w : wheels_) slipSum += w.grounded ? w.slip : 0.0f;

    const DriveInputs in = driverInputs(st);
    turnFrontWheels(st, in);
    driveWheels(st, in);
    helpVelocities(st, in, grounded, slipSum);
    pushAntiRoll(st);
    addAirDrag(st, grounded);
}

void CarController::readWheels(const StepState& st) {
    Impl& m = *impl_;
    btRigidBody* body = m.body();
    const btRaycastVehicle& car = *m.vehicle;
    const float v = st.v;
    const glm::vec3& up = st.up;
    const glm::vec3& com = st.com;

    // What the wheels did in the last step: drawing state, slip and skid marks.
    const bool rearLocked = handbrake && canControl;
    for (int i = 0; i < 4; ++i) {
        const btWheelInfo& w = car.getWheelInfo(i);
        WheelState& s = wheels_[static_cast<std::size_t>(i)];
        s.grounded = w.m_raycastInfo.m_isInContact;
        s.contactPoint = toGlm(w.m_raycastInfo.m_contactPointWS);
        s.contactNormal = toGlm(w.m_raycastInfo.m_contactNormalWS);
        s.rotation = static_cast<float>(w.m_rotation);
        s.steer = static_cast<float>(w.m_steering);
        s.suspension = static_cast<float>(w.m_raycastInfo.m_suspensionLength);
        float slip = 0.0f;
        if (s.grounded) {
            const glm::vec3 pv = toGlm(body->getVelocityInLocalPoint(
                w.m_raycastInfo.m_contactPointWS - body->getCenterOfMassPosition()));
            const glm::vec3 axle = toGlm(w.m_raycastInfo.m_wheelAxleWS);
            const float lateral = std::fabs(glm::dot(pv, axle));
            slip = std::max(1.0f - static_cast<float>(w.m_skidInfo), (lateral - 1.0f) / 4.0f);
            if (rearLocked && i >= 2) slip = std::max(slip, (std::fabs(v) - 2.0f) / 4.0f);
            slip = eng::mathx::clamp01(slip);
        } else {
            s.contactPoint = com - up * (m.geo.connectionHeight - m.rb->centerOfMass.y);
            s.contactNormal = up;
        }
        s.slip = slip;
        if (m.skid && m.skid->isActiveAndEnabled())
            m.skid->reportWheel(reinterpret_cast<uintptr_t>(&s),
                                s.grounded && slip > kSlideThreshold, s.contactPoint,
                                s.contactNormal, slip);
    }
}

CarController::DriveInputs CarController::driverInputs(const StepState& st) const {
    const float dt = st.dt;
    const float v = st.v;

    // Driver inputs, or holding still while the quad may not drive.
    float thr = canControl ? clampf(throttle, -1.0f, 1.0f) : 0.0f;
    float brk = canControl ? clampf(brake, 0.0f, 1.0f) : kHoldBrake;
    const bool hand = canControl && handbrake;
    const float steerIn = canControl ? clampf(steer, -1.0f, 1.0f) : 0.0f;
    if (thr < 0.0f && v > kReverseAbove) {  // pulling back while rolling forward brakes
        brk = std::max(brk, -thr);
        thr = 0.0f;
    }
    float force = 0.0f;
    if (brk <= 0.0f) {
        if (thr > 0.0f) {
            const float top = std::max(model.topSpeed, 1.0f);
            force = thr * model.engineForce * eng::mathx::clamp01((top - v) / (kFadeShare * top));
        } else if (thr < 0.0f) {
            const float top = kReverseTopShare * std::max(model.topSpeed, 1.0f);
            force = thr * kReverseForceShare * model.engineForce *
                    eng::mathx::clamp01((top + v) / (kFadeShare * 2.0f * top));
        }
    }
    const float coast = (force == 0.0f && brk <= 0.0f) ? kCoastBrake : 0.0f;
    const float brakeImpulse = std::max(brk, coast) * model.brakeForce * dt;

    return {thr, brk, hand, steerIn, force, brakeImpulse};
}

void CarController::turnFrontWheels(const StepState& st, const DriveInputs& in) {
    Impl& m = *impl_;
    const float dt = st.dt;
    const float steerIn = in.steerIn;

    // Steering: less lock the faster the quad goes, and the wheels take a moment to turn.
    const float lock = steerLock() * kPi / 180.0f;
    const float target = steerIn * lock;
    const float step = kSteerRate * dt;
    m.steerAngle += std::clamp(target - m.steerAngle, -step, step);
}

void CarController::driveWheels(const StepState& st, const DriveInputs& in) {
    Impl& m = *impl_;
    btRaycastVehicle& car = *m.vehicle;
    const float dt = st.dt;
    const bool hand = in.hand;
    const float force = in.force;
    const float brakeImpulse = in.brakeImpulse;

    for (int i = 0; i < 4; ++i) {
        const bool front = i < 2;
        btWheelInfo& w = car.getWheelInfo(i);
        w.m_frictionSlip = (!front && hand) ? model.grip * kHandbrakeGrip : model.grip;
        w.m_suspensionStiffness = model.suspensionStiffness;
        const float driveShare = front ? 0.5f * kFrontDriveShare : 0.5f * (1.0f - kFrontDriveShare);
        const float brakeShare = 2.0f * (front ? kFrontBrakeShare : 1.0f - kFrontBrakeShare);
        float wheelForce = force * driveShare;
        // The brakes stop short of locking a wheel (what it can grip, as in the last
        // step); only the handbrake locks the rear.
        const float gripImpulse =
            1.6f * static_cast<float>(w.m_wheelsSuspensionForce) * dt * model.grip;
        float wheelBrake = std::min(brakeImpulse * brakeShare, gripImpulse);
        if (!front && hand) {
            wheelForce = 0.0f;
            wheelBrake = std::max(wheelBrake, 1.5f * model.brakeForce * dt);
        }
        car.applyEngineForce(wheelForce, i);
        car.setBrake(wheelForce != 0.0f ? 0.0f : wheelBrake, i);
        car.setSteeringValue(front ? m.steerAngle : 0.0f, i);
    }
}

void CarController::helpVelocities(const StepState& st, const DriveInputs& in, int grounded,
                                   float slipSum) {
    Impl& m = *impl_;
    btRigidBody* body = m.body();
    if (!body) return;  // FixedUpdate steps only a quad whose body is in the world
    const float dt = st.dt;
    const float v = st.v;
    const glm::vec3& fwd = st.fwd;
    const glm::vec3& up = st.up;
    const glm::vec3& right = st.right;
    const bool hand = in.hand;
    const float thr = in.thr;
    const float steerIn = in.steerIn;

    glm::vec3 linear = toGlm(body->getLinearVelocity());
    glm::vec3 angular = toGlm(body->getAngularVelocity());
    if (grounded >= 2) {
        // Linear helper: turn the velocity (not its size) towards the heading.
        const glm::vec3 flat = linear - up * glm::dot(linear, up);
        const float flatSpeed = glm::length(flat);
        if (flatSpeed > 1.0f) {
            const glm::vec3 heading = v >= 0.0f ? fwd : -fwd;
            const float k =
                eng::mathx::clamp01(kLinearHelp * linearSteerHelper * (hand ? 0.15f : 1.0f) * dt);
            const glm::vec3 dir = glm::normalize(flat / flatSpeed * (1.0f - k) + heading * k);
            if (eng::mathx::isFinite(dir)) linear += dir * flatSpeed - flat;
        }
        // Angular helper: damp yaw beyond what the steering (and the tyres) can give.
        const float yaw = glm::dot(angular, up);
        float wanted = v * std::tan(m.steerAngle) / std::max(model.wheelBase, 0.5f);
        const float most = model.grip * kGravity * kGripUse / std::max(std::fabs(v), 1.0f);
        wanted = std::clamp(wanted, -most, most);
        const bool within = yaw * wanted >= 0.0f && std::fabs(yaw) <= std::fabs(wanted);
        if (!within) {
            const float k =
                eng::mathx::clamp01(kAngularHelp * angularSteerHelper * (hand ? 0.3f : 1.0f) * dt);
            angular -= up * ((yaw - wanted) * k);
        }
        // A slide scrubs speed off.
        const glm::vec3 along = linear - up * glm::dot(linear, up);
        const float alongSpeed = glm::length(along);
        if (alongSpeed > 0.5f)
            linear -= along / alongSpeed * std::min(kScrub * slipSum / 4.0f * dt, alongSpeed);
    } else if (grounded == 0) {
        // A little control in the air, and a pull back towards upright so jumps land
        // on the wheels.
        if (canControl) angular += (-right * thr * kAirPitch + up * steerIn * kAirYaw) * dt;
        const glm::vec3 sky(0.0f, 1.0f, 0.0f);
        angular += glm::cross(up, sky) * (kAirLevel * dt);
        const glm::vec3 tumble = angular - sky * glm::dot(angular, sky);
        angular -= tumble * eng::mathx::clamp01(kAirSteady * dt);
    }
    if (eng::mathx::isFinite(linear)) body->setLinearVelocity(toBt(linear));
    if (eng::mathx::isFinite(angular)) body->setAngularVelocity(toBt(angular));
}

void CarController::pushAntiRoll(const StepState& st) {
    Impl& m = *impl_;
    const btRaycastVehicle& car = *m.vehicle;
    const glm::vec3& up = st.up;
    const glm::vec3& com = st.com;

    // Anti-roll: each axle pushes its more compressed side up and the other down.
    glm::vec3 torque(0.0f);
    const float rollStiffness = kAntiRollShare * model.suspensionStiffness * model.mass;
    for (int axle = 0; axle < 2; ++axle) {
        const btWheelInfo& l = car.getWheelInfo(axle * 2);
        const btWheelInfo& r = car.getWheelInfo(axle * 2 + 1);
        if (!l.m_raycastInfo.m_isInContact && !r.m_raycastInfo.m_isInContact) continue;
        auto squeeze = [&](const btWheelInfo& w) {
            return w.m_raycastInfo.m_isInContact
                       ? static_cast<float>(w.getSuspensionRestLength() -
                                            w.m_raycastInfo.m_suspensionLength)
                       : 0.0f;
        };
        const float push = (squeeze(l) - squeeze(r)) * rollStiffness;
        const glm::vec3 armL = toGlm(l.m_worldTransform.getOrigin()) - com;
        const glm::vec3 armR = toGlm(r.m_worldTransform.getOrigin()) - com;
        torque += glm::cross(armL, up * push) + glm::cross(armR, -up * push);
    }
    if (eng::mathx::isFinite(torque)) m.rb->addTorque(torque);
}

void CarController::addAirDrag(const StepState& st, int grounded) {
    Impl& m = *impl_;
    const float v = st.v;
    const glm::vec3& up = st.up;
    const glm::vec3& vel = st.vel;
    const float speedNow = st.speedNow;

    // Air resistance always; a little downforce while the wheels are down.
    glm::vec3 drag = -vel * (speedNow * kAirDrag);
    if (grounded > 0) drag -= up * (kDownforce * v * v);
    if (eng::mathx::isFinite(drag)) m.rb->addForce(drag);
}

CarController& equipQuad(eng::GameObject& quad, const QuadSpec& model) {
    const Geometry g = geometryOf(model);
    quad.layer = eng::layers::Vehicle;
    auto& rb = quad.add<eng::RigidBody>();
    rb.mass = model.mass;
    rb.centerOfMass = g.centerOfMass;
    rb.friction = 0.4f;
    rb.restitution = 0.05f;
    rb.angularDrag = 0.1f;
    auto& box = quad.add<eng::BoxCollider>();
    box.size = g.boxSize;
    box.center = g.boxCenter;
    auto& car = quad.add<CarController>();
    car.model = model;
    return car;
}

}  // namespace drive

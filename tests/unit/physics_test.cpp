// The physics layer as the game's components rely on it, on small scenes stepped by a
// real engine: falling and resting, velocity, drag and the force modes, rotation
// freezes, ray casts with lengths and layer masks, trigger and collision events, bodies
// moved by their transforms, objects switched off and back on, and unloading a scene
// with contacts live.

#include <BulletDynamics/Dynamics/btRigidBody.h>
#include <LinearMath/btAabbUtil2.h>
#include <LinearMath/btAlignedAllocator.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/log.h"
#include "engine/physics.h"
#include "engine/physics_world.h"
#include "engine/store.h"

#include "support/engine_rig.h"

namespace {

using eng::BoxCollider;
using eng::CapsuleCollider;
using eng::Component;
using eng::ForceMode;
using eng::GameObject;
using eng::RaycastHit;
using eng::RigidBody;
using eng::Scene;
using eng::SphereCollider;
using Events = std::vector<std::string>;
namespace layers = eng::layers;

constexpr float kStep = eng::GameTime::kFixedStep;

struct Rig : testing_support::EngineRig {
    // Frames of one fixed step each.
    void steps(int n) {
        // A frame as long as the fixed step gives one physics step, so the tests can count steps
        // exactly.
        for (int i = 0; i < n; ++i) engine->frame(kStep);
    }
    // Rounded rather than cut off, since the division may land just under a whole number and a
    // step would be lost.
    void seconds(float s) { steps(static_cast<int>(std::lround(s / kStep))); }
};

// Writes "<label>.trigger:<other>" and "<label>.collision:<other>" for contact calls.
class Recorder : public Component {
  public:
    // The event list is held by reference, so it has to outlive the scene. That is why the tests
    // declare their Events before the Rig: members and locals are destroyed in reverse order.
    Recorder(Events& ev, std::string label) : ev_(ev), label_(std::move(label)) {}
    std::function<void(GameObject&)> onTrigger;
    void OnTriggerEnter(GameObject& other) override {
        // The event is written down before the handler runs, so a handler that throws still leaves
        // its record.
        ev_.push_back(label_ + ".trigger:" + other.name());
        if (onTrigger) onTrigger(other);
    }
    void OnCollisionEnter(GameObject& other) override {
        ev_.push_back(label_ + ".collision:" + other.name());
    }

  private:
    Events& ev_;
    std::string label_;
};

std::ptrdiff_t count(const Events& ev, const std::string& e) {
    return std::count(ev.begin(), ev.end(), e);
}

// A 40 x 1 x 40 static box whose top face is y = 0, on the Ground layer.
GameObject& addGround(Scene& s) {
    GameObject& g = s.create("Ground");
    g.layer = layers::Ground;
    g.setLocalPosition({0.0f, -0.5f, 0.0f});
    g.add<BoxCollider>().size = {40.0f, 1.0f, 40.0f};
    return g;
}

RigidBody& addBall(Scene& s, const std::string& name, const glm::vec3& at, float mass = 1.0f,
                   bool gravity = true) {
    GameObject& o = s.create(name);
    o.layer = layers::Vehicle;
    o.setLocalPosition(at);
    auto& rb = o.add<RigidBody>();
    rb.mass = mass;
    rb.useGravity = gravity;
    o.add<SphereCollider>().radius = 0.5f;
    return rb;
}

// ---------------------------------------------------------------------------------
// Falling and resting

struct RestCase {
    const char* shape;
    float restHeight;  // of the object's origin
};
// googletest calls this to name a failing case; without it the raw bytes of the struct would be
// printed.
void PrintTo(const RestCase& c, std::ostream* os) {
    *os << c.shape;
}

class RestsOnGround : public ::testing::TestWithParam<RestCase> {};

TEST_P(RestsOnGround, FallsAndComesToRestOnTheGroundReportingOneCollision) {
    const RestCase rc = GetParam();
    const std::string shape = rc.shape;
    Events ev;
    Rig rig;
    RigidBody* body = nullptr;
    rig.load([&](Scene& s) {
        addGround(s).add<Recorder>(ev, "ground");
        GameObject& o = s.create("Thing");
        o.setLocalPosition({1.0f, 4.0f, -2.0f});
        body = &o.add<RigidBody>();
        body->setConstraints(RigidBody::FreezeRotation);  // a capsule stays upright
        o.add<Recorder>(ev, "thing");
        if (shape == "sphere") o.add<SphereCollider>().radius = 0.5f;
        if (shape == "box") o.add<BoxCollider>().size = {1.0f, 0.6f, 1.0f};
        if (shape == "capsule") {
            auto& c = o.add<CapsuleCollider>();
            c.radius = 0.4f;
            c.height = 3.0f;  // end to end
        }
        if (shape == "scaled sphere") {
            o.setLocalScale(glm::vec3(2.0f));
            o.add<SphereCollider>().radius = 0.5f;
        }
        if (shape == "offset child box") {
            GameObject& child = s.create("Child", &o);
            child.setLocalPosition({0.0f, -1.0f, 0.0f});
            child.add<BoxCollider>().size = glm::vec3(1.0f);
        }
    });
    rig.seconds(3.0f);
    const glm::vec3 p = body->gameObject().position();
    EXPECT_NEAR(p.y, rc.restHeight, 0.02f);
    EXPECT_NEAR(p.x, 1.0f, 1e-3f);
    EXPECT_NEAR(p.z, -2.0f, 1e-3f);
    EXPECT_LT(glm::length(body->velocity()), 0.05f);
    EXPECT_EQ(count(ev, "thing.collision:Ground"), 1);
    const std::string other = shape == "offset child box" ? "Child" : "Thing";
    EXPECT_EQ(count(ev, "ground.collision:" + other), 1);
    EXPECT_EQ(ev.size(), 2u);
}

// The heights follow from the shapes: half the box's 0.6, half the capsule's full 3.0, and a
// radius of 0.5 doubled by the scale. The offset box hangs 1 m below the origin and reaches
// another 0.5 down, which makes 1.5.
INSTANTIATE_TEST_SUITE_P(Shapes, RestsOnGround,
                         ::testing::Values(RestCase{"sphere", 0.5f}, RestCase{"box", 0.3f},
                                           RestCase{"capsule", 1.5f},
                                           RestCase{"scaled sphere", 1.0f},
                                           RestCase{"offset child box", 1.5f}));

// ---------------------------------------------------------------------------------
// Velocity, drag and forces

TEST(Physics, VelocitySetBeforeWakingIsKeptAndDragDividesEachStep) {
    for (float drag : {0.0f, 1.0f, 5.0f, 50.0f}) {
        SCOPED_TRACE(drag);
        Rig rig;
        RigidBody* body = nullptr;
        rig.load([&](Scene& s) {
            body = &addBall(s, "Ball", {0, 10, 0}, 2.0f, false);
            body->setVelocity({10.0f, 0.0f, -4.0f});  // before the body exists
            body->setDrag(drag);
        });
        // A velocity set while the scene was being built must survive the making of the physics
        // body, unchanged by drag so far.
        EXPECT_EQ(body->velocity(), glm::vec3(10.0f, 0.0f, -4.0f));
        rig.steps(1);
        // Drag divides by 1 + step * drag. However large the drag is, this factor stays positive,
        // so it can slow the body but cannot turn it round.
        const float k = 1.0f / (1.0f + kStep * drag);
        EXPECT_FLOAT_EQ(body->velocity().x, 10.0f * k);
        EXPECT_FLOAT_EQ(body->velocity().z, -4.0f * k);
        // The distance uses the velocity after drag, which shows the order within a step: first
        // slow down, then move.
        EXPECT_NEAR(body->gameObject().position().x, 10.0f * k * kStep, 1e-5f);
        rig.steps(1);
        EXPECT_NEAR(body->velocity().x, 10.0f * k * k, 1e-4f);
        body->setVelocity({0.0f, 3.0f, 0.0f});
        EXPECT_EQ(body->velocity(), glm::vec3(0.0f, 3.0f, 0.0f));
    }
}

struct ForceCase {
    ForceMode mode;
    const char* name;
    float mass;
    // Force and Acceleration wait for the next step, so their change here is 0. Impulse and
    // VelocityChange act at once.
    float immediate;  // Δv before any step
    float afterStep;  // Δv once the step ran
};
void PrintTo(const ForceCase& c, std::ostream* os) {
    *os << c.name << " on mass " << c.mass;
}

class ForceModes : public ::testing::TestWithParam<ForceCase> {};

TEST_P(ForceModes, ChangeVelocityByModeAndAreClearedAfterTheStep) {
    const ForceCase fc = GetParam();
    Rig rig;
    RigidBody* body = nullptr;
    rig.load([&](Scene& s) { body = &addBall(s, "Ball", {0, 5, 0}, fc.mass, false); });
    // There is no gravity and nothing has pushed yet, so the velocity is still zero and what is
    // read below equals the change.
    rig.steps(1);
    // Two pushes of 5 add up to one of 10.
    body->addForce({0.0f, 0.0f, 5.0f}, fc.mode);
    body->addForce({0.0f, 0.0f, 5.0f}, fc.mode);
    // Read before the next step on purpose: this tells the modes that act at once from those that
    // wait for it.
    EXPECT_NEAR(body->velocity().z, fc.immediate, 1e-6f);
    rig.steps(1);
    EXPECT_NEAR(body->velocity().z, fc.afterStep, 1e-6f);
    rig.steps(3);  // nothing carried over
    EXPECT_NEAR(body->velocity().z, fc.afterStep, 1e-6f);
}

// For a total push of 10 on mass 50: Force gives 10 / 50 per second for one step, Acceleration
// ignores the mass and gives 10 per second, Impulse gives 10 / 50 = 0.2 at once, and
// VelocityChange gives the whole 10.
INSTANTIATE_TEST_SUITE_P(
    Modes, ForceModes,
    ::testing::Values(ForceCase{ForceMode::Force, "Force", 1.0f, 0.0f, 10.0f * kStep},
                      ForceCase{ForceMode::Force, "Force", 50.0f, 0.0f, 10.0f / 50.0f * kStep},
                      ForceCase{ForceMode::Acceleration, "Acceleration", 1.0f, 0.0f, 10.0f * kStep},
                      ForceCase{ForceMode::Acceleration, "Acceleration", 50.0f, 0.0f,
                                10.0f * kStep},
                      ForceCase{ForceMode::Impulse, "Impulse", 50.0f, 0.2f, 0.2f},
                      ForceCase{ForceMode::VelocityChange, "VelocityChange", 50.0f, 10.0f, 10.0f}));

TEST(Physics, AccelerationGivesBodiesOfAnyMassTheSameChange) {
    Rig rig;
    RigidBody* light = nullptr;
    RigidBody* heavy = nullptr;
    rig.load([&](Scene& s) {
        light = &addBall(s, "Light", {-5, 5, 0}, 1.0f, false);
        heavy = &addBall(s, "Heavy", {5, 5, 0}, 50.0f, false);
    });
    for (int i = 0; i < 10; ++i) {
        // The push is given again before each step, because it is cleared once that step has run.
        light->addForce({3.0f, 0.0f, 1.0f}, ForceMode::Acceleration);
        heavy->addForce({3.0f, 0.0f, 1.0f}, ForceMode::Acceleration);
        rig.steps(1);
    }
    // Exact equality is asked for, so a mass of 1 and one of 50 must give the same floats, not
    // just close ones.
    EXPECT_EQ(light->velocity(), heavy->velocity());
    EXPECT_NEAR(light->velocity().x, 3.0f * 10 * kStep, 1e-5f);
}

TEST(Physics, GravityCanBeSwitchedOffPerBody) {
    Rig rig;
    RigidBody* falling = nullptr;
    RigidBody* floating = nullptr;
    rig.load([&](Scene& s) {
        falling = &addBall(s, "Falling", {-5, 50, 0});
        floating = &addBall(s, "Floating", {5, 50, 0}, 1.0f, false);
    });
    // There is no ground in this scene, so nothing stops the ball during the 50 steps and its
    // speed is simply gravity times time.
    rig.steps(50);
    EXPECT_NEAR(falling->velocity().y, -9.81f * 50 * kStep, 1e-3f);
    EXPECT_EQ(floating->velocity(), glm::vec3(0.0f));
    EXPECT_EQ(floating->gameObject().position().y, 50.0f);
}

TEST(Physics, FreezeRotationStopsSpinUnderTorqueAndNoneRestoresIt) {
    Rig rig;
    RigidBody* body = nullptr;
    rig.load([&](Scene& s) {
        GameObject& o = s.create("Block");
        o.setLocalPosition({0, 5, 0});
        body = &o.add<RigidBody>();
        body->useGravity = false;
        body->angularDrag = 0.0f;
        body->setConstraints(RigidBody::FreezeRotation);
        o.add<BoxCollider>().size = {1.0f, 1.0f, 2.0f};
    });
    const glm::quat start = body->gameObject().rotation();
    for (int i = 0; i < 20; ++i) {
        body->addTorque({0.0f, 5.0f, 3.0f});
        body->setAngularVelocity({0.0f, 4.0f, 0.0f});  // frozen axes ignore this too
        rig.steps(1);
    }
    EXPECT_EQ(body->angularVelocity(), glm::vec3(0.0f));
    EXPECT_EQ(body->gameObject().rotation(), start);

    body->setConstraints(RigidBody::FreezeRotationX | RigidBody::FreezeRotationZ);
    body->addTorque({0.0f, 5.0f, 3.0f});
    rig.steps(1);
    EXPECT_GT(body->angularVelocity().y, 0.0f);
    EXPECT_EQ(body->angularVelocity().z, 0.0f);

    body->setConstraints(RigidBody::None);
    body->addTorque({0.0f, 0.0f, 3.0f});
    rig.steps(1);
    EXPECT_GT(body->angularVelocity().z, 0.0f);
    rig.steps(10);
    EXPECT_GT(std::abs(glm::dot(body->gameObject().rotation(), start)), 0.0f);
    EXPECT_NE(body->gameObject().rotation(), start);
}

TEST(Physics, FreezePositionKeepsTheBodyOnItsAxis) {
    Rig rig;
    RigidBody* body = nullptr;
    rig.load([&](Scene& s) {
        // addBall leaves gravity on, so the freeze has to hold against a steady pull. The y
        // position is compared exactly, while x moves freely.
        body = &addBall(s, "Ball", {0, 5, 0});
        body->setConstraints(RigidBody::FreezePositionY);
    });
    body->setVelocity({2.0f, 0.0f, 0.0f});
    rig.steps(25);
    EXPECT_EQ(body->gameObject().position().y, 5.0f);
    EXPECT_NEAR(body->gameObject().position().x, 2.0f * 25 * kStep, 1e-4f);
}

// ---------------------------------------------------------------------------------
// Ray casts

TEST(Physics, RaycastFindsTheClosestSolidColliderInTheMaskWithinReach) {
    Rig rig;
    GameObject* ground = nullptr;
    GameObject* wing = nullptr;
    Scene& scene = rig.load([&](Scene& s) {
        ground = &addGround(s);
        // A trigger volume above the ground: rays pass through it.
        GameObject& pad = s.create("Pad");
        pad.layer = layers::Ground;
        pad.setLocalPosition({1, 2, 2});
        auto& padBox = pad.add<BoxCollider>();
        padBox.size = glm::vec3(3.0f);
        padBox.isTrigger = true;
        // A body on the Vehicle layer, its centre of mass shifted, its collider on a
        // child off to one side: the compound keeps the child where the scene put it.
        GameObject& quad = s.create("Quad");
        quad.layer = layers::Vehicle;
        quad.setLocalPosition({-6, 3, 0});
        auto& rb = quad.add<RigidBody>();
        rb.useGravity = false;
        rb.centerOfMass = {0.0f, -0.5f, 1.0f};
        wing = &s.create("Wing", &quad);
        wing->layer = layers::Obstacle;
        wing->setLocalPosition({0, 0, 4});
        wing->setLocalScale(glm::vec3(2.0f));
        wing->add<BoxCollider>().size = glm::vec3(1.0f);  // 2 m across once scaled
        // A ball, and a capsule lying along x (turned about z), for exact curved hits.
        GameObject& ball = s.create("Ball");
        ball.setLocalPosition({10, 1, 10});
        ball.add<SphereCollider>().radius = 1.0f;
        GameObject& log = s.create("Log");
        log.setLocalPosition({20, 0.5f, 0});
        log.setLocalRotation(glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 0, 1)));
        auto& logCapsule = log.add<CapsuleCollider>();
        logCapsule.radius = 0.5f;
        logCapsule.height = 3.0f;  // x from 18.5 to 21.5
    });
    GameObject* ball = scene.find("Ball");
    GameObject* log = scene.find("Log");

    RaycastHit hit;
    ASSERT_TRUE(eng::raycast(scene, {1, 5, 2}, {0, -3, 0}, 10.0f, layers::kAll, &hit));
    EXPECT_EQ(hit.object, ground);
    EXPECT_EQ(hit.collider, ground->get<BoxCollider>());
    EXPECT_NEAR(hit.point.x, 1.0f, 1e-4f);
    EXPECT_NEAR(hit.point.y, 0.0f, 1e-4f);
    EXPECT_NEAR(hit.point.z, 2.0f, 1e-4f);
    EXPECT_NEAR(hit.normal.y, 1.0f, 1e-4f);
    EXPECT_NEAR(hit.distance, 5.0f, 1e-4f);
    ASSERT_TRUE(eng::raycast(scene, {10.6f, 10, 10}, {0, -1, 0}, 20, layers::kAll, &hit));
    EXPECT_NEAR(hit.normal.x, 0.6f, 1e-4f);
    EXPECT_NEAR(hit.normal.y, 0.8f, 1e-4f);

    struct Case {
        const char* what;
        glm::vec3 origin, dir;
        float reach;
        uint32_t mask;
        GameObject* expected;  // null: no hit
        float distance;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const uint32_t all = layers::kAll;
    const uint32_t groundOnly = layers::bit(layers::Ground);
    const uint32_t obstacleOnly = layers::bit(layers::Obstacle);
    const uint32_t vehicleOnly = layers::bit(layers::Vehicle);
    // clang-format off
    const Case cases[] = {
        {"just out of reach",        {1, 5, 2},   {0, -1, 0}, 4.99f, all,          nullptr, 0},
        {"just in reach",            {1, 5, 2},   {0, -1, 0}, 5.01f, all,          ground, 5.0f},
        {"endless",                  {1, 5, 2},   {0, -1, 0}, inf,   all,          ground, 5.0f},
        {"ground not in the mask",   {1, 5, 2},   {0, -1, 0}, 10,    vehicleOnly,  nullptr, 0},
        {"only the ground's layer",  {1, 5, 2},   {0, -1, 0}, 10,    groundOnly,   ground, 5.0f},
        {"zero direction",           {1, 5, 2},   {0, 0, 0},  10,    all,          nullptr, 0},
        {"NaN direction",            {1, 5, 2},   {nan, -1, 0}, 10,  all,          nullptr, 0},
        {"zero reach",               {1, 5, 2},   {0, -1, 0}, 0,     all,          nullptr, 0},
        {"negative reach",           {1, 5, 2},   {0, -1, 0}, -3,    all,          nullptr, 0},
        {"sideways over the ground", {-20, 5, 0}, {1, 0, 0},  100,   groundOnly,   nullptr, 0},
        {"slanted onto the ground",  {1, 5, 2},   {1, -1, 0}, 20,    all,          ground, 5.0f * std::sqrt(2.0f)},
        {"starting inside the ground", {0, -0.5f, 0}, {0, 1, 0}, 20, all,          nullptr, 0},
        // The wing's top is at y = 4 (its object at 3, 2 m box); x = -6, z = 4.
        {"the body's child collider",    {-6, 10, 4}, {0, -1, 0}, 20, all,          wing, 6.0f},
        {"the child's own layer counts", {-6, 10, 4}, {0, -1, 0}, 20, obstacleOnly, wing, 6.0f},
        {"through the body to the ground", {-6, 10, 4}, {0, -1, 0}, 20, groundOnly | vehicleOnly, ground, 10.0f},
        {"beside the child",             {-6, 10, 0}, {0, -1, 0}, 20, obstacleOnly, nullptr, 0},
        {"a ball off its centre",        {10.6f, 10, 10}, {0, -1, 0}, 20, all, ball, 8.2f},
        {"the middle of a lying capsule", {20, 10, 0.3f}, {0, -1, 0}, 20, all, log, 9.5f - std::sqrt(0.16f)},
        {"a capsule's rounded end",      {21.2f, 10, 0}, {0, -1, 0}, 20, all, log, 9.5f - std::sqrt(0.21f)},
        {"a capsule end on",             {30, 0.5f, 0},  {-1, 0, 0}, 20, all, log, 8.5f},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RaycastHit h;
        const bool got = eng::raycast(scene, c.origin, c.dir, c.reach, c.mask, &h);
        EXPECT_EQ(got, c.expected != nullptr);
        if (got && c.expected) {
            EXPECT_EQ(h.object, c.expected);
            EXPECT_NEAR(h.distance, c.distance, 1e-4f);
        }
    }
    EXPECT_EQ(rig.errors(), 0u);
}

TEST(Physics, RaycastHitsAStaticTriangleMeshAndNothingWithoutAWorld) {
    Rig rig;
    auto mesh = std::make_shared<eng::TriangleMesh>();
    mesh->vertices = {{-5, 0, -5}, {5, 0, -5}, {5, 0, 5}, {-5, 0, 5}};
    mesh->indices = {0, 2, 1, 0, 3, 2};
    GameObject* slope = nullptr;
    Scene& scene = rig.load([&](Scene& s) {
        slope = &s.create("Slope");
        slope->setLocalPosition({0, 1, 0});
        slope->setLocalRotation(glm::angleAxis(glm::radians(30.0f), glm::vec3(0, 0, 1)));
        slope->add<eng::MeshCollider>().mesh = mesh;
    });
    RaycastHit hit;
    ASSERT_TRUE(eng::raycast(scene, {0, 5, 0}, {0, -1, 0}, 10.0f, layers::kAll, &hit));
    EXPECT_EQ(hit.object, slope);
    EXPECT_NEAR(hit.distance, 4.0f, 1e-4f);
    const glm::vec3 up = slope->up();
    EXPECT_NEAR(std::abs(glm::dot(hit.normal, up)), 1.0f, 1e-4f);

    Rig bare;
    Scene& empty = bare.load([](Scene& s) { s.create("Nothing"); });
    EXPECT_EQ(eng::PhysicsWorld::find(empty), nullptr);
    EXPECT_FALSE(eng::raycast(empty, {0, 5, 0}, {0, -1, 0}, 10.0f, layers::kAll, &hit));
    eng::drawDebugLine(empty, {0, 0, 0}, {1, 1, 1}, {1, 0, 0});  // nothing to draw on
}

// Rolling ground of 2 m cells, 40 m across, a little turned, lifted and stretched, with
// a crate on it and a ball resting on it: what wheel rays and ground probes see.
struct Hills {
    // These pointers belong to the scene that the rig has loaded, so a Hills is usable just as
    // long as that rig and its scene are.
    GameObject* land = nullptr;
    GameObject* crate = nullptr;
    Scene* scene = nullptr;
};
Hills buildHills(Rig& rig) {
    auto mesh = std::make_shared<eng::TriangleMesh>();
    constexpr int kCells = 20;
    for (int zi = 0; zi <= kCells; ++zi)
        for (int xi = 0; xi <= kCells; ++xi) {
            const float x = static_cast<float>(xi), z = static_cast<float>(zi);
            mesh->vertices.push_back({2.0f * x - 20.0f,
                                      0.8f * std::sin(0.7f * x) * std::cos(0.5f * z) +
                                          0.3f * std::sin(1.9f * x + 1.3f * z),
                                      2.0f * z - 20.0f});
        }
    for (int z = 0; z < kCells; ++z)
        for (int x = 0; x < kCells; ++x) {
            const uint32_t a = static_cast<uint32_t>(z * (kCells + 1) + x);
            const uint32_t b = a + 1, c = a + kCells + 1, d = c + 1;
            mesh->indices.insert(mesh->indices.end(), {a, c, b, b, c, d});
        }
    Hills h;
    h.scene = &rig.load([&](Scene& s) {
        h.land = &s.create("Land");
        h.land->layer = layers::Ground;
        h.land->setLocalPosition({3.0f, 1.0f, -2.0f});
        h.land->setLocalRotation(glm::angleAxis(glm::radians(12.0f), glm::vec3(0, 1, 0)));
        h.land->setLocalScale({1.25f, 1.0f, 1.25f});
        h.land->add<eng::MeshCollider>().mesh = mesh;
        h.crate = &s.create("Crate");
        h.crate->setLocalPosition({2.0f, 2.0f, 1.0f});
        h.crate->add<BoxCollider>().size = {1.5f, 1.0f, 1.5f};
        addBall(s, "Ball", {-4.0f, 3.0f, 3.0f}).gameObject().layer = layers::Default;
    });
    rig.seconds(1.0f);
    return h;
}

// The wheel rays' patch of static ground answers each short ray exactly as Bullet's
// own world ray does, along a drive that leaves the patch again and again, and after
// the crate moves.
TEST(Physics, StaticPatchGivesTheSameHitsAsBulletsWorldRay) {
    Rig rig;
    Hills h = buildHills(rig);
    eng::PhysicsWorld& world = eng::PhysicsWorld::of(*h.scene);
    eng::StaticPatch patch;
    std::mt19937 random(7);
    std::uniform_real_distribution<float> jitter(-0.6f, 0.6f);
    int hits = 0;
    const auto check = [&](const btVector3& from, const btVector3& to) {
        btCollisionWorld::ClosestRayResultCallback mine(from, to), bullet(from, to);
        patch.rayTest(world, from, to, mine);
        world.world().rayTest(from, to, bullet);
        ASSERT_EQ(mine.hasHit(), bullet.hasHit());
        if (!bullet.hasHit()) return;
        ++hits;
        EXPECT_EQ(mine.m_collisionObject, bullet.m_collisionObject);
        EXPECT_EQ(mine.m_closestHitFraction, bullet.m_closestHitFraction);
        EXPECT_EQ(mine.m_hitNormalWorld, bullet.m_hitNormalWorld);
    };
    // Rays wandering like a quad's four wheels, around one spot or along a loop.
    const auto wheels = [&](float x, float z) {
        const btVector3 from(x + jitter(random), 3.0f + jitter(random), z + jitter(random));
        check(from, from + btVector3(jitter(random), -4.0f, jitter(random)));
    };
    const auto drive = [&](int rays) {
        for (int i = 0; i < rays; ++i) {
            const float a = 0.02f * static_cast<float>(i);
            SCOPED_TRACE("ray " + std::to_string(i));
            wheels(14.0f * std::cos(a), 14.0f * std::sin(a));
        }
    };
    drive(400);
    // The crate is moved under rays that have their patch already, and later taken
    // away from under them.
    for (int i = 0; i < 20; ++i) wheels(-8.0f, -6.0f);
    h.crate->setLocalPosition({-8.0f, 2.0f, -6.0f});
    rig.steps(1);
    for (int i = 0; i < 20; ++i) wheels(-8.0f, -6.0f);
    h.crate->setActive(false);
    for (int i = 0; i < 20; ++i) wheels(-8.0f, -6.0f);
    drive(100);
    EXPECT_GT(hits, 500);
}

// The patch's all-axes box test says what Bullet's own test says: boxes that touch at
// an edge or a corner overlap, a gap on any one axis parts them, a coordinate that is
// not a number parts nothing on its axis, and the vectors' unused fourth lane counts
// for nothing.
TEST(Physics, FlatBoxTestAgreesWithBulletsOnEdgesGapsAndNaN) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        std::string what;
        btVector3 lo2, hi2;  // against the unit box
        bool overlap;
    };
    std::vector<Case> cases = {
        {"inside", {0.2f, 0.2f, 0.2f}, {0.5f, 0.5f, 0.5f}, true},
        {"touching faces", {1, 0, 0}, {2, 1, 1}, true},
        {"touching corners", {1, 1, 1}, {2, 2, 2}, true},
        {"nan on one axis", {nan, 0.5f, 0}, {nan, 0.6f, 1}, true},
        {"nan on every axis", {nan, nan, nan}, {nan, nan, nan}, true},
        {"nan beside a gap", {nan, 5, 0}, {nan, 6, 1}, false},
    };
    for (int axis = 0; axis < 3; ++axis) {
        btVector3 a(0, 0, 0), b(1, 1, 1), c(0, 0, 0), d(1, 1, 1);
        a[axis] = 1.001f;
        b[axis] = 2.0f;
        c[axis] = -2.0f;
        d[axis] = -0.001f;
        cases.push_back({"gap above on axis " + std::to_string(axis), a, b, false});
        cases.push_back({"gap below on axis " + std::to_string(axis), c, d, false});
    }
    for (Case& c : cases) {
        btVector3 lo1(0, 0, 0), hi1(1, 1, 1);
        // The fourth lane holds whatever it was given: a gap there means nothing.
        lo1[3] = 5.0f;
        hi1[3] = -5.0f;
        c.lo2[3] = nan;
        c.hi2[3] = -7.0f;
        EXPECT_EQ(TestAabbAgainstAabb2(lo1, hi1, c.lo2, c.hi2), c.overlap) << c.what;
        EXPECT_EQ(eng::boxesOverlapFlat(lo1, hi1, c.lo2, c.hi2), c.overlap) << c.what;
        EXPECT_EQ(eng::boxesOverlapFlat(c.lo2, c.hi2, lo1, hi1), c.overlap)
            << c.what << ", swapped";
    }
}

// Probes reaching a few metres sideways go through the world's patches, long slanted
// ones walk the whole world: both find the same ground, the crate and the ball, and
// neither sees a crate that is gone.
TEST(Physics, ShortAndLongRaycastsAgreeOnTheGround) {
    Rig rig;
    Hills h = buildHills(rig);
    Scene& scene = *h.scene;
    std::mt19937 random(11);
    std::uniform_real_distribution<float> across(-18.0f, 18.0f);
    const auto agree = [&](int rays) {
        for (int i = 0; i < rays; ++i) {
            const glm::vec3 from(across(random), 4.0f, across(random));
            RaycastHit shortHit, longHit;
            const glm::vec3 slant(1.0f, -1.0f, 0.0f);  // 45 degrees: ground within 6 m
            // A reach of 6 m at 45 degrees drops about 4.24 m, from y = 4 to -0.24. The lowest the
            // land can go is 1 - 0.8 - 0.3 = -0.1, so even the short ray has to hit.
            const bool s = eng::raycast(scene, from, slant, 6.0f, layers::kAll, &shortHit);
            const bool l = eng::raycast(scene, from, slant, 30.0f, layers::kAll, &longHit);
            ASSERT_TRUE(s);
            ASSERT_TRUE(l);
            // The same ray is cast twice with a different reach, so a different object or distance
            // can come just from the path the search took.
            EXPECT_EQ(shortHit.object, longHit.object) << "ray " << i;
            EXPECT_NEAR(shortHit.distance, longHit.distance, 1e-4f) << "ray " << i;
        }
    };
    agree(300);
    RaycastHit hit;
    ASSERT_TRUE(eng::raycast(scene, {2.0f, 4.0f, 1.0f}, {0, -1, 0}, 6.0f, layers::kAll, &hit));
    // The crate's top is at y = 2.5, above the land, so it must be found first while it is there.
    EXPECT_EQ(hit.object, h.crate);
    // No step runs before the next ray: switching the crate off has to take effect on the patches
    // at once.
    h.crate->setActive(false);
    ASSERT_TRUE(eng::raycast(scene, {2.0f, 4.0f, 1.0f}, {0, -1, 0}, 6.0f, layers::kAll, &hit));
    EXPECT_EQ(hit.object, h.land);
    agree(100);
    EXPECT_EQ(rig.errors(), 0u);
}

// Rolling ground of `cells` x `cells` quads, 1.5 m each, for the mesh-tree checks.
std::shared_ptr<eng::TriangleMesh> rollingGround(int cells, float phase) {
    // There are (cells + 1) squared vertices for cells squared quads. The phase shifts the waves,
    // so meshes built with different phases differ in shape.
    auto mesh = std::make_shared<eng::TriangleMesh>();
    for (int zi = 0; zi <= cells; ++zi)
        for (int xi = 0; xi <= cells; ++xi) {
            const float x = static_cast<float>(xi), z = static_cast<float>(zi);
            mesh->vertices.push_back(
                {1.5f * x, std::sin(0.6f * x + phase) * std::cos(0.4f * z), 1.5f * z});
        }
    const auto w = static_cast<uint32_t>(cells + 1);
    for (uint32_t z = 0; z < static_cast<uint32_t>(cells); ++z)
        for (uint32_t x = 0; x < static_cast<uint32_t>(cells); ++x) {
            const uint32_t a = z * w + x, b = a + 1, c = a + w, d = c + 1;
            mesh->indices.insert(mesh->indices.end(), {a, c, b, b, c, d});
        }
    return mesh;
}

template <class T>
bool sameArray(const btAlignedObjectArray<T>& a, const btAlignedObjectArray<T>& b) {
    // The size is checked first, because taking the address of element 0 of an empty array is not
    // allowed. memcmp then compares the nodes byte for byte, which is stricter than comparing
    // fields with a tolerance.
    return a.size() == b.size() &&
           (a.size() == 0 || std::memcmp(&a[0], &b[0], sizeof(T) * a.size()) == 0);
}

// Static meshes' trees are built on a worker while the scene loads: each comes out
// bit for bit the tree Bullet builds at once from the same triangles (bounds, nodes,
// subtrees), scaled or not; and a scene thrown away before its trees are waited for
// goes cleanly.
TEST(Physics, StaticMeshTreesBuiltAlongsideTheLoadAreTheTreesBuiltAtOnce) {
    Rig rig;
    std::vector<eng::MeshCollider*> colliders;
    const glm::vec3 scales[] = {{1, 1, 1}, {1.25f, 1, 1.25f}, {1, 1, 1}, {0.5f, 2, 1}, {1, 1, 1}};
    rig.load([&](Scene& s) {
        for (int i = 0; i < 5; ++i) {
            GameObject& o = s.create("Ground" + std::to_string(i));
            o.layer = layers::Ground;
            o.setLocalPosition({100.0f * static_cast<float>(i), 0.0f, 0.0f});
            o.setLocalRotation(glm::angleAxis(0.3f * static_cast<float>(i), glm::vec3(0, 1, 0)));
            o.setLocalScale(scales[i]);
            auto& c = o.add<eng::MeshCollider>();
            c.mesh = rollingGround(8 + 9 * i, 0.7f * static_cast<float>(i));
            colliders.push_back(&c);
        }
    });
    for (std::size_t i = 0; i < colliders.size(); ++i) {
        SCOPED_TRACE("mesh " + std::to_string(i));
        auto* built = dynamic_cast<btBvhTriangleMeshShape*>(colliders[i]->impl()->shape.get());
        ASSERT_NE(built, nullptr);
        ASSERT_NE(built->getOptimizedBvh(), nullptr);
        const eng::TriangleMesh& m = *colliders[i]->mesh;
        btIndexedMesh part;
        part.m_numTriangles = static_cast<int>(m.indices.size() / 3);
        part.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(m.indices.data());
        part.m_triangleIndexStride = static_cast<int>(3 * sizeof(uint32_t));
        part.m_numVertices = static_cast<int>(m.vertices.size());
        part.m_vertexBase = reinterpret_cast<const unsigned char*>(m.vertices.data());
        part.m_vertexStride = static_cast<int>(sizeof(glm::vec3));
        btTriangleIndexVertexArray data;
        data.addIndexedMesh(part, PHY_INTEGER);
        btBvhTriangleMeshShape atOnce(&data, true);
        if (scales[i] != glm::vec3(1.0f)) atOnce.setLocalScaling(eng::toBt(scales[i]));
        const auto bits = [](const btVector3& v) {
            return std::vector<float>{v.x(), v.y(), v.z()};
        };
        EXPECT_EQ(bits(built->getLocalAabbMin()), bits(atOnce.getLocalAabbMin()));
        EXPECT_EQ(bits(built->getLocalAabbMax()), bits(atOnce.getLocalAabbMax()));
        EXPECT_EQ(bits(built->getLocalScaling()), bits(atOnce.getLocalScaling()));
        btOptimizedBvh& a = *built->getOptimizedBvh();
        btOptimizedBvh& b = *atOnce.getOptimizedBvh();
        ASSERT_TRUE(a.isQuantized());
        EXPECT_TRUE(sameArray(a.getQuantizedNodeArray(), b.getQuantizedNodeArray()));
        EXPECT_TRUE(sameArray(a.getLeafNodeArray(), b.getLeafNodeArray()));
        EXPECT_TRUE(sameArray(a.getSubtreeInfoArray(), b.getSubtreeInfoArray()));
    }
    RaycastHit hit;
    const GameObject& last = colliders[4]->gameObject();
    EXPECT_TRUE(eng::raycast(*rig.engine->scene(), last.transformPoint({6.0f, 5.0f, 6.0f}),
                             {0, -1, 0}, 10.0f, layers::kAll, &hit));
    EXPECT_EQ(hit.object, &colliders[4]->gameObject());

    {
        // Woken by hand and dropped at once: nothing waits for the trees but the end.
        Scene loose(*rig.engine, "Loose");
        for (int i = 0; i < 4; ++i)
            loose.create("Ground" + std::to_string(i)).add<eng::MeshCollider>().mesh =
                rollingGround(40, static_cast<float>(i));
        loose.wake();
    }
    EXPECT_EQ(rig.errors(), 0u);
}

TEST(Physics, MeshColliderOnAMovingBodyIsLeftOutWithAnError) {
    Rig rig;
    auto mesh = std::make_shared<eng::TriangleMesh>();
    mesh->vertices = {{-1, 0, -1}, {1, 0, -1}, {0, 0, 1}};
    mesh->indices = {0, 2, 1};
    RigidBody* body = nullptr;
    Scene& scene = rig.load([&](Scene& s) {
        addGround(s);
        GameObject& o = s.create("Crate");
        o.setLocalPosition({0, 3, 0});
        body = &o.add<RigidBody>();
        o.add<eng::MeshCollider>().mesh = mesh;
        o.add<BoxCollider>().size = glm::vec3(1.0f);
    });
    EXPECT_EQ(rig.errors("MeshCollider on \"Crate\""), 1u);
    rig.seconds(2.0f);
    EXPECT_NEAR(body->gameObject().position().y, 0.5f, 0.02f);  // rests on its box
    EXPECT_TRUE(eng::raycast(scene, {0, 5, 0}, {0, -1, 0}, 10.0f, layers::kAll, nullptr));
}

// ---------------------------------------------------------------------------------
// Triggers

// A trigger box at the origin and a gravity-free quad with two child colliders, both
// tagged like a racer, at x = -4.
struct TriggerScene {
    Events ev;
    Rig rig;
    GameObject* trigger = nullptr;
    RigidBody* quad = nullptr;
    Recorder* triggerRecorder = nullptr;
    Scene* scene = nullptr;
    TriggerScene() {
        scene = &rig.load([&](Scene& s) {
            addGround(s);  // the trigger lies on it: static pairs never report
            trigger = &s.create("Checkpoint");
            trigger->layer = layers::Trigger;
            trigger->setLocalPosition({0, 1, 0});
            auto& box = trigger->add<BoxCollider>();
            box.size = {2.0f, 2.0f, 6.0f};
            box.isTrigger = true;
            triggerRecorder = &trigger->add<Recorder>(ev, "cp");

            GameObject& q = s.create("Quad");
            q.layer = layers::Vehicle;
            q.tag = "Player";
            q.setLocalPosition({-4, 1, 0});
            quad = &q.add<RigidBody>();
            quad->useGravity = false;
            q.add<Recorder>(ev, "quad");
            for (float z : {-0.6f, 0.6f}) {
                GameObject& part = s.create(z < 0 ? "Rear" : "Front", &q);
                part.tag = "Player";
                part.setLocalPosition({0, 0, z});
                part.add<SphereCollider>().radius = 0.4f;
            }
        });
    }
    std::ptrdiff_t enters() const {
        return std::count_if(ev.begin(), ev.end(),
                             [](const std::string& e) { return e.rfind("cp.trigger:", 0) == 0; });
    }
};

TEST(Physics, TriggerReportsOnceForABodyOfSeveralCollidersAndAgainAfterLeaving) {
    TriggerScene t;
    t.rig.steps(5);
    EXPECT_TRUE(t.ev.empty());
    t.quad->setVelocity({4.0f, 0.0f, 0.0f});
    t.rig.seconds(2.5f);  // crosses x = -1..1 and leaves
    // At 4 m/s for 2.5 seconds the quad goes from -4 to about 6. Its spheres are clear of the
    // trigger from x = 1.4 on.
    EXPECT_GT(t.quad->gameObject().position().x, 3.0f);
    ASSERT_EQ(t.enters(), 1);
    // The trigger's components hear first, of the collider that touched; then the body.
    ASSERT_EQ(t.ev.size(), 2u);
    EXPECT_TRUE(t.ev[0] == "cp.trigger:Front" || t.ev[0] == "cp.trigger:Rear") << t.ev[0];
    EXPECT_EQ(t.ev[1], "quad.trigger:Checkpoint");

    t.quad->setVelocity({-4.0f, 0.0f, 0.0f});
    t.rig.seconds(1.5f);  // back inside, at x = 0
    // 1.5 seconds back at 4 m/s are 6 m, which ends near the middle of the trigger.
    EXPECT_NEAR(t.quad->gameObject().position().x, 0.0f, 0.5f);
    EXPECT_EQ(t.enters(), 2);
    t.quad->setVelocity({0.0f, 0.0f, 0.0f});
    t.rig.seconds(2.0f);  // staying inside reports nothing more
    EXPECT_EQ(t.enters(), 2);
    // Two entries with two events each, one for the trigger and one for the body. Leaving and
    // staying add none.
    EXPECT_EQ(t.ev.size(), 4u);
}

TEST(Physics, TriggerSwitchedOffStopsReportingAndReportsAgainWhenBackOn) {
    TriggerScene t;
    // A teleport into the trigger counts as an entry, although the quad has not moved through its
    // edge.
    t.quad->teleport({0, 1, 0}, glm::quat(1, 0, 0, 0));
    t.rig.steps(2);
    EXPECT_EQ(t.enters(), 1);
    t.trigger->setActive(false);
    t.rig.steps(3);
    // While off it hears nothing: the quad leaves and comes back.
    t.quad->teleport({-4, 1, 0}, glm::quat(1, 0, 0, 0));
    t.rig.steps(3);
    t.quad->teleport({0, 1, 0}, glm::quat(1, 0, 0, 0));
    t.rig.seconds(3.0f);  // long enough for the resting quad to fall asleep
    // Still the one entry from before: leaving and coming back while the trigger is off goes
    // unheard.
    EXPECT_EQ(t.enters(), 1);
    t.trigger->setActive(true);  // back on around the quad
    t.rig.steps(2);
    // Switching on around a quad that is already inside counts as a new entry, and a body that has
    // gone to sleep must not be overlooked.
    EXPECT_EQ(t.enters(), 2);
    t.rig.steps(10);
    EXPECT_EQ(t.enters(), 2);
    // Off and straight back on between two steps (a checkpoint reset) counts too.
    t.trigger->setActive(false);
    // No step sees the trigger in its off state here, so the reset cannot be left to the steps
    // noticing that the contact was gone.
    t.trigger->setActive(true);
    t.rig.steps(2);
    EXPECT_EQ(t.enters(), 3);
}

TEST(Physics, TriggerHandlersMaySwitchObjectsOffAndThrowWithoutStoppingOthers) {
    TriggerScene t;
    // The checkpoint's first handler throws; a second one switches the checkpoint off
    // (a coin picked up). The quad still hears of that same entry.
    auto& thrower = t.trigger->add<Recorder>(t.ev, "thrower");
    thrower.onTrigger = [](GameObject&) { throw std::runtime_error("boom"); };
    auto& pickup = t.trigger->add<Recorder>(t.ev, "pickup");
    pickup.onTrigger = [&](GameObject&) { t.trigger->setActive(false); };
    t.quad->setVelocity({4.0f, 0.0f, 0.0f});
    t.rig.seconds(2.0f);
    EXPECT_EQ(t.enters(), 1);
    // Either sphere may be the one that touches first, so the sum of the two names has to be 1:
    // each handler ran exactly once, whatever the handler before it did.
    EXPECT_EQ(count(t.ev, "thrower.trigger:Front") + count(t.ev, "thrower.trigger:Rear"), 1);
    EXPECT_EQ(count(t.ev, "pickup.trigger:Front") + count(t.ev, "pickup.trigger:Rear"), 1);
    EXPECT_EQ(count(t.ev, "quad.trigger:Checkpoint"), 1);
    // The exception is caught and logged under the component and the callback, so it neither stops
    // the step nor keeps the other handlers from running.
    EXPECT_EQ(t.rig.errors("Recorder.OnTriggerEnter failed: boom"), 1u);
    EXPECT_FALSE(t.trigger->activeInHierarchy());
    t.quad->setVelocity({-4.0f, 0.0f, 0.0f});
    t.rig.seconds(2.0f);  // back through where the coin was
    EXPECT_EQ(t.enters(), 1);
}

// ---------------------------------------------------------------------------------
// Collisions between bodies

TEST(Physics, CollisionStartsOncePerContactBetweenTwoBodies) {
    Events ev;
    Rig rig;
    RigidBody* a = nullptr;
    RigidBody* b = nullptr;
    rig.load([&](Scene& s) {
        a = &addBall(s, "A", {-3, 5, 0}, 1.0f, false);
        b = &addBall(s, "B", {0, 5, 0}, 1.0f, false);
        a->gameObject().add<Recorder>(ev, "a");
        b->gameObject().add<Recorder>(ev, "b");
    });
    // The centres are 3 m apart and the radii add up to 1 m, so A covers 2 m and meets B after
    // half a second.
    a->setVelocity({4.0f, 0.0f, 0.0f});
    rig.seconds(1.5f);  // A meets B and, without bounce, they roll on together
    EXPECT_EQ(ev, (Events{"a.collision:B", "b.collision:A"}));
    // With equal masses and no bounce the 4 m/s is shared, about 2 each. The sum is held tightly,
    // but the split only loosely.
    EXPECT_NEAR(a->velocity().x + b->velocity().x, 4.0f, 1e-3f);  // momentum kept
    EXPECT_NEAR(a->velocity().x, 2.0f, 0.3f);

    b->setVelocity({6.0f, 0.0f, 0.0f});  // B pulls away...
    rig.seconds(1.0f);
    // B gains 4 m on A in this second. The contact ends, and that alone reports nothing.
    EXPECT_EQ(ev.size(), 2u);
    // A must have let go of B before this for the catch-up to count as a new contact; a gap closed
    // again within the same contact would not be reported.
    a->setVelocity({20.0f, 0.0f, 0.0f});  // ...and A catches up: a new contact
    rig.seconds(1.0f);
    EXPECT_EQ(count(ev, "a.collision:B"), 2);
    EXPECT_EQ(count(ev, "b.collision:A"), 2);
}

// Bullet's allocations while one lives, handed out from a block of the test's own from
// the bottom up or from the top down: each body lies above, or below, the ones made
// before it. Blocks taken from elsewhere (before, or past its end) go back to the heap.
class BulletHeap {
  public:
    enum class Way { Up, Down };
    explicit BulletHeap(Way way) : way_(way), bytes_(new unsigned char[kBytes]) {
        current_ = this;
        btAlignedAllocSetCustom(&BulletHeap::take, &BulletHeap::give);
    }
    ~BulletHeap() {
        btAlignedAllocSetCustom(nullptr, nullptr);  // back to Bullet's own
        current_ = nullptr;
    }
    BulletHeap(const BulletHeap&) = delete;
    BulletHeap& operator=(const BulletHeap&) = delete;
    int live() const { return live_; }
    int outside() const { return outside_; }

  private:
    static constexpr std::size_t kBytes = std::size_t{32} << 20;
    static void* take(std::size_t size) {
        BulletHeap& h = *current_;
        const std::size_t n = (size + 15) & ~std::size_t{15};
        if (h.used_ + n > kBytes) {
            ++h.outside_;
            return std::malloc(size);
        }
        const std::size_t at = h.way_ == Way::Up ? h.used_ : kBytes - h.used_ - n;
        h.used_ += n;
        ++h.live_;
        return h.bytes_.get() + at;
    }
    static void give(void* p) {
        BulletHeap& h = *current_;
        auto* b = static_cast<unsigned char*>(p);
        if (b >= h.bytes_.get() && b < h.bytes_.get() + kBytes)
            --h.live_;  // never reused: the order stays as made
        else
            std::free(p);
    }
    static inline BulletHeap* current_ = nullptr;
    Way way_;
    std::unique_ptr<unsigned char[]> bytes_;
    std::size_t used_ = 0;
    int live_ = 0;
    int outside_ = 0;
};

// Four pairs of balls meet in the same step. Each pair's first ball was made first, and
// its handlers hear of the contact first, wherever the heap put the two: a world whose
// bodies lie in the heap in the order they were made and one where they lie the other
// way round give the same calls in the same order.
TEST(Physics, CollisionCallsComeInTheSameOrderWhereverTheHeapPutsTheBodies) {
    constexpr int kPairs = 4;
    auto race = [](BulletHeap::Way way) {
        Events ev;
        BulletHeap heap(way);
        {
            Rig rig;
            std::vector<RigidBody*> first;
            rig.load([&](Scene& s) {
                for (int i = 0; i < kPairs; ++i) {
                    const std::string n = std::to_string(i);
                    const float z = 4.0f * static_cast<float>(i);
                    RigidBody& a = addBall(s, "A" + n, {-3, 5, z}, 1.0f, false);
                    a.gameObject().add<Recorder>(ev, "a" + n);
                    RigidBody& b = addBall(s, "B" + n, {0, 5, z}, 1.0f, false);
                    b.gameObject().add<Recorder>(ev, "b" + n);
                    first.push_back(&a);
                }
            });
            for (RigidBody* a : first) a->setVelocity({4.0f, 0.0f, 0.0f});
            rig.seconds(1.5f);
        }
        EXPECT_EQ(heap.outside(), 0) << "the world fits the test's block";
        EXPECT_EQ(heap.live(), 0) << "the world gave back all it took";
        return ev;
    };
    const Events up = race(BulletHeap::Way::Up);
    ASSERT_EQ(up.size(), 2u * kPairs);
    for (int i = 0; i < kPairs; ++i) {
        const std::string n = std::to_string(i);
        const auto a = std::find(up.begin(), up.end(), "a" + n + ".collision:B" + n);
        const auto b = std::find(up.begin(), up.end(), "b" + n + ".collision:A" + n);
        ASSERT_NE(a, up.end()) << n;
        ASSERT_NE(b, up.end()) << n;
        EXPECT_LT(a, b) << "pair " << n;
    }
    EXPECT_EQ(race(BulletHeap::Way::Down), up);
}

// ---------------------------------------------------------------------------------
// Transforms, switching off, unloading

TEST(Physics, BodiesFollowTheirTransformWhenTheGameMovesThem) {
    for (bool kinematic : {false, true}) {
        SCOPED_TRACE(kinematic ? "kinematic" : "dynamic");
        Rig rig;
        RigidBody* body = nullptr;
        Scene& scene = rig.load([&](Scene& s) {
            body = &addBall(s, "Quad", {0, 5, 0}, 1.0f, false);
            body->isKinematic = kinematic;
        });
        body->setVelocity({1.0f, 0.0f, 0.0f});
        rig.steps(1);
        // A spawner puts the quad somewhere else, turned round.
        GameObject& o = body->gameObject();
        const glm::quat turned = glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 1, 0));
        // The transform is set directly, without teleport, so the body has to notice the change by
        // itself in the next step.
        o.setPosition({10.0f, 5.0f, 3.0f});
        o.setRotation(turned);
        rig.steps(1);
        // A dynamic body starts from the new place and still moves 1 m/s for one step. A kinematic
        // one is moved by its transform alone, so its velocity adds nothing.
        const float moved = kinematic ? 0.0f : kStep;  // a dynamic body keeps its velocity
        EXPECT_NEAR(o.position().x, 10.0f + moved, 1e-4f);
        EXPECT_NEAR(o.position().z, 3.0f, 1e-4f);
        EXPECT_NEAR(std::abs(glm::dot(o.rotation(), turned)), 1.0f, 1e-5f);
        if (!kinematic) {
            EXPECT_NEAR(body->velocity().x, 1.0f, 1e-5f);
        }
        RaycastHit hit;
        ASSERT_TRUE(
            eng::raycast(scene, {10.0f + moved, 20, 3}, {0, -1, 0}, 30, layers::kAll, &hit));
        EXPECT_EQ(hit.object, &o);
        EXPECT_NEAR(hit.point.y, 5.5f, 1e-3f);
        // The ray at the old place must find nothing, so the collider has really moved and has not
        // just been added a second time.
        EXPECT_FALSE(eng::raycast(scene, {0, 20, 0}, {0, -1, 0}, 30, layers::kAll, nullptr));
    }
}

// A static collider goes where its object's chain of parents puts it: a gate moved by
// its own transform, by its parent's or by its grandparent's, or hung on another parent.
TEST(Physics, StaticCollidersFollowTheirObjectAndItsAncestors) {
    Rig rig;
    GameObject *track = nullptr, *section = nullptr, *gate = nullptr, *other = nullptr;
    Scene& scene = rig.load([&](Scene& s) {
        track = &s.create("Track");
        section = &s.create("Section", track);
        gate = &s.create("Gate", section);
        gate->layer = layers::Obstacle;
        gate->add<BoxCollider>().size = glm::vec3(1.0f);
        other = &s.create("Other");
        other->setLocalPosition({0, 0, 30});
    });
    // Straight down through where the gate's centre should be.
    auto hitsAt = [&](const glm::vec3& at) {
        RaycastHit hit;
        if (!eng::raycast(scene, at + glm::vec3(0, 10, 0), {0, -1, 0}, 20, layers::kAll, &hit))
            return false;
        return hit.object == gate && std::abs(hit.point.y - (at.y + 0.5f)) < 1e-3f;
    };
    rig.steps(1);
    EXPECT_TRUE(hitsAt({0, 0, 0}));
    const struct {
        const char* what;
        std::function<void()> change;
        glm::vec3 gateAt;
    } cases[] = {
        {"gate moved",
         [&] {
             gate->setLocalPosition({3, 0, 0});
         },
         {3, 0, 0}},
        {"section moved",
         [&] {
             section->setLocalPosition({0, 0, 5});
         },
         {3, 0, 5}},
        {"track moved",
         [&] {
             track->setLocalPosition({-10, 2, 0});
         },
         {-7, 2, 5}},
        {"track turned",
         [&] { track->setLocalRotation(glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 1, 0))); },
         {-5, 2, -3}},
        {"hung on another", [&] { gate->setParent(other); }, {3, 0, 30}},
    };
    glm::vec3 was{0.0f};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        rig.steps(1);
        EXPECT_TRUE(hitsAt(c.gateAt));
        EXPECT_FALSE(hitsAt(was)) << "still where it was";
        was = c.gateAt;
    }
}

TEST(Physics, ObjectsSwitchedOffLeaveThePhysicsAndComeBackWhereTheyAre) {
    Rig rig;
    GameObject* barrel = nullptr;
    RigidBody* quad = nullptr;
    Scene& scene = rig.load([&](Scene& s) {
        addGround(s);
        barrel = &s.create("Barrel");
        barrel->layer = layers::Obstacle;
        barrel->setLocalPosition({3, 1, 0});
        barrel->add<BoxCollider>().size = glm::vec3(2.0f);
        quad = &addBall(s, "Quad", {-3, 0.5f, 0});
    });
    const uint32_t notGround = layers::kAll & ~layers::bit(layers::Ground);
    auto hitsAt = [&](float x) {
        return eng::raycast(scene, {x, 10, 0}, {0, -1, 0}, 20, notGround, nullptr);
    };
    rig.steps(5);
    EXPECT_TRUE(hitsAt(3));
    EXPECT_TRUE(hitsAt(-3));

    barrel->setActive(false);
    quad->gameObject().setActive(false);
    EXPECT_FALSE(hitsAt(3));
    EXPECT_FALSE(hitsAt(-3));
    rig.steps(50);  // the quad neither falls nor moves while off
    quad->gameObject().setLocalPosition({-8, 0.5f, 0});
    EXPECT_EQ(quad->velocity(), glm::vec3(0.0f));

    barrel->setActive(true);
    quad->gameObject().setActive(true);
    EXPECT_TRUE(hitsAt(3));
    EXPECT_TRUE(hitsAt(-8));
    EXPECT_FALSE(hitsAt(-3));
    rig.steps(20);
    EXPECT_NEAR(quad->gameObject().position().x, -8.0f, 1e-3f);
    EXPECT_NEAR(quad->gameObject().position().y, 0.5f, 0.02f);
}

TEST(Physics, ChildColliderSwitchedOffLeavesTheBodysShape) {
    Rig rig;
    GameObject* roof = nullptr;
    Scene& scene = rig.load([&](Scene& s) {
        GameObject& q = s.create("Quad");
        q.setLocalPosition({0, 5, 0});
        q.add<RigidBody>().useGravity = false;
        q.add<BoxCollider>().size = glm::vec3(1.0f);
        roof = &s.create("Roof", &q);
        roof->setLocalPosition({0, 1, 0});
        roof->add<BoxCollider>().size = glm::vec3(1.0f);
    });
    RaycastHit hit;
    ASSERT_TRUE(eng::raycast(scene, {0, 10, 0}, {0, -1, 0}, 20, layers::kAll, &hit));
    EXPECT_EQ(hit.object, roof);
    roof->setActive(false);
    ASSERT_TRUE(eng::raycast(scene, {0, 10, 0}, {0, -1, 0}, 20, layers::kAll, &hit));
    EXPECT_EQ(hit.object->name(), "Quad");
    EXPECT_NEAR(hit.distance, 4.5f, 1e-3f);
    roof->setActive(true);
    rig.steps(1);
    ASSERT_TRUE(eng::raycast(scene, {0, 10, 0}, {0, -1, 0}, 20, layers::kAll, &hit));
    EXPECT_EQ(hit.object, roof);
}

TEST(Physics, SceneWithLiveContactsUnloadsCleanly) {
    Events ev;
    Rig rig;
    rig.engine->registerScene("Next", [](Scene& s) { addGround(s); });
    rig.load([&](Scene& s) {
        addGround(s).add<Recorder>(ev, "ground");
        for (int i = 0; i < 4; ++i) {
            RigidBody& b = addBall(s, "Ball" + std::to_string(i), {static_cast<float>(i), 0.5f, 0});
            b.gameObject().add<Recorder>(ev, "ball");
            GameObject& coin = s.create("Coin" + std::to_string(i));
            coin.setLocalPosition({static_cast<float>(i), 0.5f, 0});
            auto& c = coin.add<SphereCollider>();
            c.isTrigger = true;
            c.radius = 1.0f;
        }
    });
    rig.steps(30);
    EXPECT_GT(ev.size(), 4u);
    rig.engine->loadScene("Next");
    rig.steps(1);
    ASSERT_EQ(rig.engine->scene()->name(), "Next");
    rig.steps(5);
    EXPECT_EQ(rig.errors(), 0u);
}

TEST(Physics, DebugLinesLastOneFrame) {
    Rig rig;
    Scene& scene = rig.load([](Scene& s) { addGround(s); });
    eng::PhysicsWorld* w = eng::PhysicsWorld::find(scene);
    ASSERT_NE(w, nullptr);
    // The callback runs inside the frame, so the lines are drawn and counted before that frame
    // ends.
    rig.engine->frame(kStep, [&] {
        eng::drawDebugLine(scene, {0, 0, 0}, {0, 1, 0}, {1, 0, 0});
        eng::drawDebugLine(scene, {0, 0, 0}, {1, 0, 0}, {0, 1, 0});
        EXPECT_EQ(w->debugLines().size(), 2u);
    });
    // By the time the next frame's callback runs, the two lines must be gone, or they would pile
    // up from frame to frame.
    rig.engine->frame(kStep, [&] { EXPECT_TRUE(w->debugLines().empty()); });
}

}  // namespace

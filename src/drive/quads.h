#pragma once
// The five quads of the garage, in garage order: what each weighs, pulls, tops out
// at, grips and steers like. The garage shows these figures; the car controller
// drives with them.

#include <array>
#include <string_view>

namespace drive {

struct QuadSpec {
    std::string_view name;
    float mass;         // kg
    float engineForce;  // N at the driven wheels, full throttle
    float brakeForce;   // N per wheel
    float topSpeed;     // m/s the engine stops pulling at
    float grip;         // tyre friction (Bullet friction slip)
    float steerAngle;   // degrees at low speed
    float suspensionStiffness;
    float suspensionTravel;  // m
    float wheelRadius;       // m
    float wheelBase;         // m, front to rear axle
    float track;             // m, left to right wheel
};

// One quad a row, in the order of the fields above.
// clang-format off
inline constexpr std::array<QuadSpec, 5> kQuadSpecs = {{
    {"Mud Runner",  280.0f, 1800.0f,  900.0f, 23.0f, 1.25f, 32.0f, 28.0f, 0.28f, 0.36f, 1.30f, 1.05f},
    {"Dust Devil",  265.0f, 2000.0f,  950.0f, 25.0f, 1.20f, 34.0f, 30.0f, 0.30f, 0.36f, 1.28f, 1.05f},
    {"Rock Hopper", 300.0f, 2250.0f, 1050.0f, 26.0f, 1.45f, 30.0f, 24.0f, 0.36f, 0.40f, 1.36f, 1.12f},
    {"Storm Rider", 290.0f, 2500.0f, 1100.0f, 28.5f, 1.35f, 31.0f, 32.0f, 0.28f, 0.37f, 1.34f, 1.10f},
    {"Thunderclaw", 320.0f, 3000.0f, 1250.0f, 31.5f, 1.50f, 29.0f, 34.0f, 0.30f, 0.38f, 1.40f, 1.14f},
}};
// clang-format on

}  // namespace drive

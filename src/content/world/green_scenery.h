#pragma once
// The Green circuit's countryside, built under the "GreenEnvDay" environment object:
// rolling farmland and hills out to the world's edge, woods and single trees of four
// kinds, fences along parts of the road, boulders, two farms with hay bales, and the
// brook that crosses the road at the ford, with a trigger that splashes the quads
// driving through. Raced under either sky: the farms' windows and lamps light up at
// night.
//
// Under the environment object:
//   Land/Land1..          terrain, layer Ground, material "track_terrain"
//   Scenery/Scenery1..    trees, fences, rocks, bales and buildings, solid (layer
//                         Default), material "painted"
//   Evening/Windows       the farmhouses' windows, material "painted_glow", shown
//                         only under the night sky (LitUnderNightSky)
//   Lamps/Lamp1..         night-only lights at the farms and the finish
//   Brook/Water           the brook's and the ford's water surface, material "painted"
//   Brook/Ford            a trigger box over the road where it runs under water, layer
//                         Trigger, with WaterSplash
// Nothing stands on the road, its kerbs or a jump; the land stays below the road's
// surface everywhere the road runs. The meshes are built once per circuit and shared
// by every scene load.

#include <string>

#include <glm/glm.hpp>

#include "content/track/track_builder.h"

namespace eng {
class GameObject;
class Scene;
}  // namespace eng

namespace content {

// What is wrong with the scenery file (data/scenery/green.scenery: the hills, the
// farms' buildings, the fences), or empty when it reads.
std::string greenSceneryProblem();

void buildGreenScenery(eng::Scene& scene, eng::GameObject& envDay,
                       const track::TrackGeometry& geometry);

}  // namespace content

#pragma once
// The track's render geometry lives in the engine (engine/mesh.h); the track code
// keeps using these names for it.

#include "engine/mesh.h"

namespace content {

using SurfaceId = eng::SurfaceId;
using RenderMesh = eng::RenderMesh;
using MeshView = eng::MeshView;

}  // namespace content

#pragma once
// Draws a scene's 3D world with OpenGL 3.3 core (keeping to what GLES 3.0 has): the
// sky gradient, every active MeshView lit by the level's sun or moon (with its shadows
// at the better qualities) and by the nearest lamps and headlights, fogged towards the
// horizon, a stand-in quad-bike for each vehicle body, and the effects over them. The
// view is the first enabled screen camera with the highest depth; a camera with a
// render target (the track map) draws into a texture of that name instead, which the
// UI shows. The quality level's render scale, shadows, reach and lamp count apply
// from the frame they are set. Needs a current GL context; made and used by the
// windowed runner only.

#include <memory>
#include <string>
#include <string_view>

namespace eng {
class Scene;
}

namespace eng::render {

class WorldRenderer {
  public:
    WorldRenderer();
    ~WorldRenderer();
    WorldRenderer(const WorldRenderer&) = delete;
    WorldRenderer& operator=(const WorldRenderer&) = delete;

    // Makes the shared box geometry and queues the shaders (the effects' too), which
    // buildNext() then compiles one at a time. Until all are built draw() only clears.
    bool init(std::string* error);
    // Builds the next queued shader; false with the compiler's or linker's message in
    // `error` when it (or an earlier one) does not build. True once all are built.
    bool buildNext(std::string* error);
    // Every queued shader now (a screenshot's frame must show the world).
    bool buildAll(std::string* error);
    // Every shader is built: draw() draws the world.
    bool built() const;
    // Clears the default framebuffer of `pixelWidth` x `pixelHeight` to `clearColor`
    // (colour and depth), then draws the world of `scene` into it; only the clear and
    // the cameras' textures when the scene has no screen camera. The clear is left
    // out when the world, drawn smaller and stretched over the whole window, writes
    // every pixel anyway. `quality` 0..4 picks the profile of engine/quality.h. Leaves
    // the default framebuffer bound, and depth testing and culling off, for the UI
    // drawn after it.
    void draw(const Scene& scene, int pixelWidth, int pixelHeight, int quality,
              const float (&clearColor)[3]);

    // The GL texture a camera with this render target drew into, or 0 when none has.
    unsigned renderTexture(std::string_view name) const;

    // Meshes uploaded to the GPU and not yet dropped.
    std::size_t cachedMeshes() const;

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace eng::render

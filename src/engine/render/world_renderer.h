#pragma once
// Draws a scene's 3D world with OpenGL 3.3 core (keeping to what GLES 3.0 has): the
// sky gradient, every active MeshView lit by the level's sun or moon and fogged
// towards the horizon, and a stand-in quad-bike for each vehicle body. The view is
// the first enabled screen camera with the highest depth. Needs a current GL
// context; made and used by the windowed runner only.

#include <memory>
#include <string>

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

    // Compiles the shaders and makes the shared box geometry; false with the
    // compiler's message in `error`.
    bool init(std::string* error);
    // Draws the world of `scene` into the current framebuffer of `pixelWidth` x
    // `pixelHeight`, over whatever is there; does nothing when the scene has no
    // screen camera. `quality` 0..4 sets how far the view reaches. Leaves depth
    // testing and culling off for the UI drawn after it.
    void draw(const Scene& scene, int pixelWidth, int pixelHeight, int quality);

    // Meshes uploaded to the GPU and not yet dropped.
    std::size_t cachedMeshes() const;

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace eng::render

#pragma once
// Draws a scene's UI (every canvas, in draw order) over the frame with OpenGL 3.3
// core, scaled from the 1280x720 reference to the window's pixel size. Needs a
// current GL context; made and used by the windowed runner only.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace eng {
class Scene;
}

namespace eng::render {

class UiRenderer {
  public:
    UiRenderer();
    ~UiRenderer();
    UiRenderer(const UiRenderer&) = delete;
    UiRenderer& operator=(const UiRenderer&) = delete;

    // Compiles the shaders and bakes the font atlas; false with a message naming
    // what is missing (the DejaVu font file, a shader) in `error`.
    bool init(std::string* error);
    // Draws the UI of `scene` into the current framebuffer of `pixelWidth` x
    // `pixelHeight` (depth test off, alpha blending on).
    void draw(const Scene& scene, int pixelWidth, int pixelHeight);

    // Where images with a render texture find it: the GL texture by name, 0 for none
    // (such an image then shows its colour alone).
    void setRenderTextures(std::function<unsigned(std::string_view)> lookup);

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace eng::render

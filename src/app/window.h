#pragma once
// The game's window: an SDL2 window with an OpenGL 3.3 core context (through
// libepoxy). A frame is a clear, the 3D world, then the UI on top. Screenshots read
// the back buffer before it is presented.

#include <filesystem>
#include <glm/glm.hpp>
#include <memory>
#include <string>

#include "engine/render/ui_renderer.h"
#include "engine/render/world_renderer.h"

struct SDL_Window;

namespace eng {
class Scene;
}

namespace app {

class Window {
  public:
    struct Config {
        int width = 1280;  // pixels
        int height = 720;
        bool fullscreen = false;
    };

    Window() = default;
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Opens the window and makes its GL 3.3 core context current. False, with the
    // reason in `error`, when SDL's video or such a context is not available, or the
    // UI's shaders do not build. The world's shaders are built after the first frame
    // (buildWorld()): until they are, frames show the UI over the clear.
    bool open(const Config& config, std::string* error);
    // Builds the next of the world's shaders (call once per presented frame); false
    // with "cannot draw the world: ..." in `error` when one does not build.
    bool buildWorld(std::string* error);
    // Builds all of them that are left, as a screenshot's frame needs.
    bool buildWorldNow(std::string* error);
    bool worldBuilt() const;
    // What the window was given: SDL's video driver and the OpenGL renderer and
    // version (for the log, so a slow machine's report says what drew it).
    std::string describe() const;

    // Draws one frame of `scene` (may be null) into the back buffer: clear, world,
    // UI.
    void draw(const eng::Scene* scene);
    // Shows the back buffer.
    void present();
    // Waits until the driver has finished drawing the frame (call between draw() and
    // present()): the software renderer rasterises it then, so the present after it
    // only hands the picture over.
    void finish();
    // Writes the back buffer as a PNG (call between draw() and present()).
    bool capture(const std::filesystem::path& file, std::string* error);

    void toggleFullscreen();
    void setFullscreen(bool on);
    bool fullscreen() const { return fullscreen_; }
    // Resizes the window (when not in full screen it shows at once) and centres it;
    // 0 x 0 is the desktop's size.
    void setSize(int width, int height);
    struct WindowSizePx {
        int width = 0, height = 0;
    };
    // The size of the desktop the window is on; 0 x 0 when SDL cannot tell.
    WindowSizePx desktopSize() const;
    // The UI scale the pointer mapping must match (Engine::uiScale()).
    void setUiScale(float scale) { uiScale_ = scale; }
    // Whether presenting waits for the display's refresh; the runner paces itself
    // when it does not (Xvfb and the offscreen driver have no vsync).
    bool vsync() const { return vsync_; }
    // Size of the GL drawable in pixels.
    void drawableSize(int& w, int& h) const;
    // A point in SDL window coordinates (mouse events) as UI reference units, with
    // the UI's scale and letterbox.
    glm::vec2 toReference(float windowX, float windowY) const;
    // A touch position (0..1 across the window) as UI reference units.
    glm::vec2 touchToReference(float x, float y) const;

  private:
    glm::vec2 pixelsToReference(float px, float py) const;

    std::unique_ptr<eng::render::WorldRenderer> world_;
    std::unique_ptr<eng::render::UiRenderer> ui_;
    SDL_Window* window_ = nullptr;
    void* context_ = nullptr;  // SDL_GLContext
    bool vsync_ = false;
    bool fullscreen_ = false;
    float uiScale_ = 1.0f;
};

}  // namespace app

#include "app/window.h"

#include "engine/engine.h"
#include "engine/scene.h"

#include <SDL.h>
#include <epoxy/gl.h>
#include <stb/stb_image_write.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/log.h"
#include "engine/ui.h"

namespace app {

#ifndef NDEBUG
namespace {

const char* glErrorName(GLenum code) {
    switch (code) {
        case GL_INVALID_ENUM:
            return "GL_INVALID_ENUM";
        case GL_INVALID_VALUE:
            return "GL_INVALID_VALUE";
        case GL_INVALID_OPERATION:
            return "GL_INVALID_OPERATION";
        case GL_INVALID_FRAMEBUFFER_OPERATION:
            return "GL_INVALID_FRAMEBUFFER_OPERATION";
        case GL_OUT_OF_MEMORY:
            return "GL_OUT_OF_MEMORY";
        default:
            return "an unknown GL error";
    }
}

// Debug builds: every error GL raised while drawing a frame, one error line per code
// for the whole run (so a scripted race whose log has no "GL error" line drew
// without one). Bounded, as a lost context can keep reporting.
void reportGlErrors(eng::Log& log) {
    static std::vector<GLenum> reported;
    for (int i = 0; i < 32; ++i) {
        const GLenum code = glGetError();
        if (code == GL_NO_ERROR) return;
        if (std::find(reported.begin(), reported.end(), code) != reported.end()) continue;
        reported.push_back(code);
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%04X", static_cast<unsigned>(code));
        log.error(std::string("GL error ") + glErrorName(code) + " (" + hex +
                  ") while drawing a frame; later ones with this code are not logged");
    }
}

}  // namespace
#endif

Window::~Window() {
    // The UI's GL objects go while their context is still current.
    ui_.reset();
    world_.reset();
    if (context_) SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context_));
    if (window_) SDL_DestroyWindow(window_);
    // SDL's video and the GL library stay loaded until quitPlatform(), after the
    // leak check: unloading Mesa's driver before it turns what the driver keeps for
    // its lifetime into reported leaks under the sanitizer.
}

bool Window::open(const Config& config, std::string* error) {
    auto failed = [&](const std::string& what) {
        if (error) *error = what + ": " + SDL_GetError();
        return false;
    };
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return failed("cannot start SDL video");
    // One reference to the GL library for the life of the process: destroying the
    // last GL window would otherwise unload the driver (see the destructor).
    if (SDL_GL_LoadLibrary(nullptr) != 0) return failed("cannot load the OpenGL library");
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_FORWARD_COMPATIBLE_FLAG);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (config.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    fullscreen_ = config.fullscreen;
    window_ = SDL_CreateWindow("Mudline", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               config.width, config.height, flags);
    if (!window_) return failed("cannot open a window with OpenGL");
    context_ = SDL_GL_CreateContext(window_);
    if (!context_) return failed("cannot create an OpenGL 3.3 core context");
    if (SDL_GL_MakeCurrent(window_, static_cast<SDL_GLContext>(context_)) != 0)
        return failed("cannot use the OpenGL context");
    if (!epoxy_is_desktop_gl() || epoxy_gl_version() < 33) {
        if (error)
            *error = "the OpenGL context is version " + std::to_string(epoxy_gl_version()) +
                     ", the game needs desktop OpenGL 3.3";
        return false;
    }
    vsync_ = SDL_GL_SetSwapInterval(1) == 0;
    std::string why;
    world_ = std::make_unique<eng::render::WorldRenderer>();
    if (!world_->init(&why)) {
        world_.reset();
        if (error) *error = "cannot draw the world: " + why;
        return false;
    }
    ui_ = std::make_unique<eng::render::UiRenderer>();
    if (!ui_->init(&why)) {
        ui_.reset();
        if (error) *error = "cannot draw the UI: " + why;
        return false;
    }
    // The HUD's map image shows what the map camera drew this frame.
    ui_->setRenderTextures(
        [world = world_.get()](std::string_view name) { return world->renderTexture(name); });
    return true;
}

bool Window::buildWorld(std::string* error) {
    std::string why;
    if (!world_ || world_->buildNext(&why)) return true;
    if (error) *error = "cannot draw the world: " + why;
    return false;
}

bool Window::buildWorldNow(std::string* error) {
    std::string why;
    if (!world_ || world_->buildAll(&why)) return true;
    if (error) *error = "cannot draw the world: " + why;
    return false;
}

bool Window::worldBuilt() const {
    return !world_ || world_->built();
}

std::string Window::describe() const {
    const auto text = [](GLenum what) {
        const auto* s = reinterpret_cast<const char*>(glGetString(what));
        return std::string(s ? s : "?");
    };
    const char* driver = SDL_GetCurrentVideoDriver();
    return std::string("video driver ") + (driver ? driver : "?") + ", OpenGL " + text(GL_VERSION) +
           " on " + text(GL_RENDERER);
}

void Window::drawableSize(int& w, int& h) const {
    SDL_GL_GetDrawableSize(window_, &w, &h);
}

void Window::draw(const eng::Scene* scene) {
    int w = 0;
    int h = 0;
    drawableSize(w, h);
    glViewport(0, 0, w, h);
    static constexpr float kBackground[3] = {0.06f, 0.07f, 0.09f};
    if (scene && world_) {
        // The world clears the window itself, when it leaves any of it to show.
        world_->draw(*scene, w, h, scene->engine().quality(), kBackground);
    } else {
        glDepthMask(GL_TRUE);
        glClearColor(kBackground[0], kBackground[1], kBackground[2], 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    if (scene && ui_) ui_->draw(*scene, w, h);
#ifndef NDEBUG
    if (scene) reportGlErrors(scene->engine().log());
#endif
}

glm::vec2 Window::pixelsToReference(float px, float py) const {
    int w = 0;
    int h = 0;
    drawableSize(w, h);
    const float fw = static_cast<float>(std::max(w, 1));
    const float fh = static_cast<float>(std::max(h, 1));
    // The same canvas and fit as the UI renderer: the reference screen over the UI
    // scale, grown to the window's shape.
    const eng::UiFit fit = eng::uiFitFor(eng::uiCanvasFor(uiScale_, w, h), fw, fh);
    return fit.toCanvas({px, py});
}

glm::vec2 Window::toReference(float windowX, float windowY) const {
    int ww = 0;
    int wh = 0;
    SDL_GetWindowSize(window_, &ww, &wh);
    int pw = 0;
    int ph = 0;
    drawableSize(pw, ph);
    // High-DPI windows have more drawable pixels than window coordinates.
    const float sx = ww > 0 ? static_cast<float>(pw) / static_cast<float>(ww) : 1.0f;
    const float sy = wh > 0 ? static_cast<float>(ph) / static_cast<float>(wh) : 1.0f;
    return pixelsToReference(windowX * sx, windowY * sy);
}

glm::vec2 Window::touchToReference(float x, float y) const {
    int pw = 0;
    int ph = 0;
    drawableSize(pw, ph);
    return pixelsToReference(x * static_cast<float>(pw), y * static_cast<float>(ph));
}

void Window::present() {
    SDL_GL_SwapWindow(window_);
}

void Window::finish() {
    glFinish();
}

bool Window::capture(const std::filesystem::path& file, std::string* error) {
    int w = 0;
    int h = 0;
    drawableSize(w, h);
    if (w <= 0 || h <= 0) {
        if (error) *error = "the window has no pixels to save";
        return false;
    }
    const std::size_t row = static_cast<std::size_t>(w) * 3;
    std::vector<unsigned char> pixels(row * static_cast<std::size_t>(h));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    // GL rows run bottom-up; PNG rows top-down.
    std::vector<unsigned char> flipped(pixels.size());
    for (int y = 0; y < h; ++y)
        std::memcpy(flipped.data() + static_cast<std::size_t>(y) * row,
                    pixels.data() + static_cast<std::size_t>(h - 1 - y) * row, row);
    if (!stbi_write_png(file.c_str(), w, h, 3, flipped.data(), static_cast<int>(row))) {
        if (error) *error = "cannot write the screenshot \"" + file.string() + "\"";
        return false;
    }
    return true;
}

void Window::toggleFullscreen() {
    setFullscreen(!fullscreen_);
}

void Window::setFullscreen(bool on) {
    if (on == fullscreen_ || !window_) return;
    fullscreen_ = on;
    SDL_SetWindowFullscreen(window_, fullscreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
}

void Window::setSize(int width, int height) {
    if (!window_) return;
    if (width <= 0 || height <= 0) {
        const WindowSizePx d = desktopSize();
        width = d.width;
        height = d.height;
    }
    if (width <= 0 || height <= 0) return;
    int w = 0;
    int h = 0;
    SDL_GetWindowSize(window_, &w, &h);
    if (w == width && h == height) return;
    SDL_SetWindowSize(window_, width, height);
    SDL_SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
}

Window::WindowSizePx Window::desktopSize() const {
    SDL_DisplayMode mode{};
    const int display = window_ ? std::max(SDL_GetWindowDisplayIndex(window_), 0) : 0;
    if (SDL_GetDesktopDisplayMode(display, &mode) != 0) return {};
    return {mode.w, mode.h};
}

}  // namespace app

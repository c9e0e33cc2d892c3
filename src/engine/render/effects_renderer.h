#pragma once
// Draws the world's short-lived effects over the lit world: particles (exhaust,
// dust, splashes) as camera-facing sprites and skid marks as decals lying on the
// ground. Needs a current GL context; made and called by the world renderer after
// the opaque pass, with the depth buffer of that pass still bound.

#include <glm/glm.hpp>
#include <memory>
#include <string>

namespace eng {
class Scene;
}

namespace eng::render {

struct EffectsView {
    glm::mat4 viewProj{1.0f};
    glm::vec3 cameraPos{0.0f};
    glm::vec3 cameraRight{1.0f, 0.0f, 0.0f};  // world-space axes of the view
    glm::vec3 cameraUp{0.0f, 1.0f, 0.0f};
    glm::vec3 fogColor{0.7f, 0.75f, 0.8f};
    glm::vec2 fogRange{100.0f, 400.0f};  // fog starts / is full at these distances
    float fogDensity = 0.0f;             // exponential fog per metre, as the world's
    glm::vec3 ambient{1.0f};             // light that falls on the effects
    int quality = 2;
};

class EffectsRenderer {
  public:
    EffectsRenderer();
    ~EffectsRenderer();
    EffectsRenderer(const EffectsRenderer&) = delete;
    EffectsRenderer& operator=(const EffectsRenderer&) = delete;

    // Compiles the shaders; false with the reason in `error`.
    bool init(std::string* error);
    // Draws the decals and particles of `scene`. Leaves blending and depth writes as
    // it found them (depth test on, depth writes on, blending off).
    void draw(const Scene& scene, const EffectsView& view);

    // What the last draw put on screen.
    struct Stats {
        std::size_t particles = 0;  // sprites drawn (those past the fog are skipped)
        std::size_t decals = 0;     // skid-mark quads drawn
    };
    const Stats& lastStats() const;

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace eng::render

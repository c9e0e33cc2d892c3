// The map camera: the world from above into a camera's texture pair, for the UI.

#include "engine/render/world_renderer_impl.h"

#include <epoxy/gl.h>

#include <cstddef>
#include <vector>

#include "engine/camera.h"

namespace eng::render {

void WorldRenderer::Impl::drawToTexture(const Camera& camera, int size, glm::vec3 clearColor) {
    Copies& texture = renderTargets[camera.renderTarget];
    Target& t = texture.copies[static_cast<std::size_t>(texture.pair.drawInto())];
    if (texture.depthSize != size) {
        // The other copy, if it still holds the old one, is made again at the new
        // size before it is drawn into.
        if (texture.depth) glDeleteRenderbuffers(1, &texture.depth);
        texture.depth = depthRenderbuffer(size, size);
        texture.depthSize = size;
    }
    ensureColorTarget(t, size, size, texture.depth);
    glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
    glViewport(0, 0, size, size);
    glDepthMask(GL_TRUE);
    glClearColor(clearColor.r, clearColor.g, clearColor.b, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    const View v = viewOf(camera, 1.0f, 1.0f);
    Lighting l;
    l.sunDir = glm::normalize(glm::vec3(0.3f, 1.0f, 0.2f));
    l.sunColor = glm::vec3(0.55f);
    l.ambientSky = glm::vec3(0.65f);
    l.ambientGround = glm::vec3(0.45f);
    opaqueState();
    const Program* p = litProgram(false, 0);
    if (!p) return;
    glUseProgram(p->id);
    setLighting(*p, l, v);
    drawGeometry(*p, Frustum(v.viewProj), true);
}

int WorldRenderer::Impl::shownWidth(const std::string& name) {
    const Copies& t = renderTargets[name];
    return t.pair.showsEarlierFrame() ? t.copies[static_cast<std::size_t>(t.pair.shown())].width
                                      : -1;
}

void WorldRenderer::Impl::drawMaps(const std::vector<const Camera*>& textureCameras,
                                   bool refreshMaps, int mapSize, glm::vec3 clearColor) {
    bool sorted = false;
    for (const Camera* c : textureCameras)
        if (refreshMaps || shownWidth(c->renderTarget) != mapSize) {
            // In the scene's order, as gathered: the world's view sorted them by
            // its own distances, and the map breaks depth ties the way it always has.
            if (!sorted) sortAsGathered();
            sorted = true;
            drawToTexture(*c, mapSize, clearColor);
        }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

}  // namespace eng::render

// The world renderer: the frame's draw steps, the world pass, its lighting, lamps and sky.

#include "engine/render/world_renderer_impl.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <string>
#include <vector>

#include "engine/camera.h"
#include "engine/light.h"
#include "engine/object.h"
#include "engine/quality.h"
#include "engine/render/world_shaders.h"
#include "engine/scene.h"

namespace eng::render {

namespace world {

View viewOf(const Camera& camera, float aspect, float reach) {
    // The world is x right, y up, z forward. Camera space keeps those axes and GL's
    // clip space looks down -z, so z is mirrored on the way: +x stays on the right of
    // the screen, and the mirror turns outward-wound faces clockwise.
    const GameObject& eye = camera.gameObject();
    View v;
    v.eye = eye.position();
    const glm::quat rotation = glm::normalize(eye.rotation());
    const glm::mat4 cameraToWorld =
        glm::translate(glm::mat4(1.0f), v.eye) * glm::mat4_cast(rotation);
    const glm::mat4 view =
        glm::scale(glm::mat4(1.0f), glm::vec3(1, 1, -1)) * glm::inverse(cameraToWorld);
    const float nearClip = std::max(camera.nearClip, 0.01f);
    v.farClip = std::max(camera.farClip * reach, nearClip * 2.0f);
    glm::mat4 proj;
    if (camera.orthographic) {
        const float h = camera.orthographicSize;
        proj = glm::ortho(-h * aspect, h * aspect, -h, h, nearClip, v.farClip);
    } else {
        proj = glm::perspective(glm::radians(camera.fieldOfView), aspect, nearClip, v.farClip);
    }
    v.viewProj = proj * view;
    v.orthographic = camera.orthographic;
    v.right = rotation * glm::vec3(1, 0, 0);
    v.up = rotation * glm::vec3(0, 1, 0);
    v.forward = rotation * glm::vec3(0, 0, 1);
    return v;
}

}  // namespace world

namespace {

// The lamp slots of the shader variant that takes `count` lamps.
int lampSlots(int count) {
    if (count <= 0) return 0;
    int slots = 2;
    while (slots < count && slots < kMaxLights) slots *= 2;
    return slots;
}

}  // namespace

WorldRenderer::Impl::~Impl() {
    if (!initialised) return;  // no GL to free
    for (auto& [ptr, c] : cache) release(c.gpu);
    release(box);
    release(sceneTarget);
    release(shadowTarget);
    release(staticShadowTarget);
    for (auto& [name, t] : renderTargets) {
        for (Target& copy : t.copies) release(copy);
        if (t.depth) glDeleteRenderbuffers(1, &t.depth);
    }
    glDeleteVertexArrays(1, &emptyVao);
    glDeleteProgram(skyProgram);
    for (auto& [key, p] : lit) glDeleteProgram(p.id);
    glDeleteProgram(depth.id);
    if (overlay.id) glDeleteProgram(overlay.id);
}

void WorldRenderer::Impl::setLighting(const Program& p, const Lighting& l, const View& v) {
    glUniformMatrix4fv(p.viewProj, 1, GL_FALSE, glm::value_ptr(v.viewProj));
    glUniform3fv(p.sunDir, 1, glm::value_ptr(l.sunDir));
    glUniform3fv(p.sunColor, 1, glm::value_ptr(l.sunColor));
    glUniform3fv(p.ambientSky, 1, glm::value_ptr(l.ambientSky));
    glUniform3fv(p.ambientGround, 1, glm::value_ptr(l.ambientGround));
    glUniform3fv(p.fogColor, 1, glm::value_ptr(l.fogColor));
    glUniform3fv(p.cameraPos, 1, glm::value_ptr(v.eye));
    glUniform2fv(p.fogRange, 1, glm::value_ptr(l.fogRange));
    glUniform1f(p.fogDensity, l.fogDensity);
}

const Program* WorldRenderer::Impl::litProgram(bool shadows, int slots, std::string* error) {
    const int key = (shadows ? 100 : 0) + slots;
    if (auto it = lit.find(key); it != lit.end()) return it->second.id ? &it->second : nullptr;
    const std::string defines = std::string("#define SHADOWS ") + (shadows ? "1" : "0") +
                                "\n#define LIGHTS " + std::to_string(slots) + "\n";
    Program& p = lit[key];
    if (!p.build(kMeshVertex, kMeshFragment, defines.c_str(), error)) return nullptr;
    glUseProgram(p.id);
    glUniform1i(p.staticShadowMap, kShadowUnit);
    glUniform1i(p.shadowMap, kMovingShadowUnit);
    return &p;
}

void WorldRenderer::Impl::dropLitProgram(bool shadows, int slots) {
    const auto it = lit.find((shadows ? 100 : 0) + slots);
    if (it == lit.end()) return;
    if (it->second.id) glDeleteProgram(it->second.id);
    lit.erase(it);
}

void WorldRenderer::Impl::setLamps(const Program& p, const LampUniforms& lamps, int slots) {
    if (slots == 0) return;
    LampUniforms padded = lamps;
    for (int i = lamps.count; i < slots; ++i) {
        const auto k = static_cast<std::size_t>(i);
        padded.position[k] = glm::vec4(0.0f, 1.0e6f, 0.0f, 1.0f);
        padded.color[k] = glm::vec3(0.0f);
        padded.axis[k] = glm::vec4(0.0f, 1.0f, 0.0f, -2.0f);
    }
    glUniform4fv(p.lightPos, slots, glm::value_ptr(padded.position[0]));
    glUniform3fv(p.lightColor, slots, glm::value_ptr(padded.color[0]));
    glUniform4fv(p.lightDir, slots, glm::value_ptr(padded.axis[0]));
}

void WorldRenderer::Impl::opaqueState() {
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glDepthMask(GL_TRUE);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CW);
    glDisable(GL_BLEND);
}

bool WorldRenderer::Impl::underlayFloor(GroundFloor& floor) const {
    for (const Item& it : items) {
        if (!it.underlay) continue;
        // A turned box no longer lies along the world's axes.
        const glm::mat4& m = it.model;
        if (m[0][1] != 0.0f || m[0][2] != 0.0f || m[1][0] != 0.0f || m[1][2] != 0.0f ||
            m[2][0] != 0.0f || m[2][1] != 0.0f || !(m[0][0] > 0.0f) || !(m[1][1] > 0.0f) ||
            !(m[2][2] > 0.0f))
            continue;
        floor.lo = glm::vec3(m * glm::vec4(it.gpu->lo, 1.0f));
        floor.hi = glm::vec3(m * glm::vec4(it.gpu->hi, 1.0f));
        return true;
    }
    return false;
}

void WorldRenderer::Impl::drawSky(const SkyMaterial& skyMat, glm::vec3 sunDir, const View& v,
                                  const std::array<GLint, 4>& dst) const {
    // The sky is one triangle over the whole view, drawn behind everything: the depth
    // test throws away what the world covers, but only after the rasteriser has walked
    // every pixel of it. The ground hides all below the line where the view's rays
    // meet it before they leave it or the far clip, so those rows are cut off first.
    GroundFloor floor;
    const bool hasFloor = !v.orthographic && underlayFloor(floor);
    const RowSpan rows = skyRows(v.viewProj, v.eye, v.farClip, hasFloor ? &floor : nullptr, dst[3]);
    if (rows.count <= 0) return;
    const bool cut = rows.count < dst[3];
    if (cut) {
        glEnable(GL_SCISSOR_TEST);
        glScissor(dst[0], dst[1] + rows.first, dst[2], rows.count);
    }
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_FALSE);
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    glUseProgram(skyProgram);
    const glm::mat4 invViewProj = glm::inverse(v.viewProj);
    glUniformMatrix4fv(sky.invViewProj, 1, GL_FALSE, glm::value_ptr(invViewProj));
    glUniform3fv(sky.zenith, 1, glm::value_ptr(skyMat.zenith));
    glUniform3fv(sky.horizon, 1, glm::value_ptr(skyMat.horizon));
    glUniform3fv(sky.sunDir, 1, glm::value_ptr(sunDir));
    glUniform3fv(sky.sunColor, 1, glm::value_ptr(skyMat.sunColor));
    glUniform1f(sky.discSharpness, skyMat.night ? 2000.0f : 600.0f);
    glBindVertexArray(emptyVao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    if (cut) glDisable(GL_SCISSOR_TEST);
}

const Camera* WorldRenderer::Impl::pickCameras(const Scene& scene,
                                               std::vector<const Camera*>& textureCameras) {
    const Camera* camera = nullptr;
    for (const Camera* c : scene.findObjectsOfType<Camera>()) {
        if (!c->renderTarget.empty())
            textureCameras.push_back(c);
        else if (!camera || c->depth > camera->depth)
            camera = c;
    }
    return camera;
}

void WorldRenderer::Impl::clearWindow(int pixelWidth, int pixelHeight, const float (&clearColor)[3],
                                      bool depth) {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, std::max(pixelWidth, 0), std::max(pixelHeight, 0));
    glDepthMask(GL_TRUE);
    glClearColor(clearColor[0], clearColor[1], clearColor[2], 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | (depth ? GL_DEPTH_BUFFER_BIT : 0u));
}

Lighting WorldRenderer::Impl::lightingFor(const Scene& scene, const SkyMaterial& skyMat,
                                          glm::vec3 sunDir, const View& v) {
    const float sunStrength = skyMat.night ? 0.6f : 1.0f;
    const float ambientStrength = skyMat.night ? 2.4f : 0.8f;
    Lighting l;
    l.sunDir = sunDir;
    l.sunColor = skyMat.sunColor * sunStrength;
    l.ambientSky = skyMat.zenith * ambientStrength + glm::vec3(skyMat.night ? 0.05f : 0.0f);
    l.ambientGround = skyMat.horizon * (ambientStrength * 0.45f);
    l.fogColor = skyMat.horizon;
    l.fogRange = {v.farClip * 0.35f, v.farClip * 0.95f};
    l.fogDensity = std::max(scene.render.fogDensity, 0.0f);
    return l;
}

LampUniforms WorldRenderer::Impl::nearestLamps(const std::vector<const Light*>& lights,
                                               const SkyMaterial& skyMat, const QualityProfile& q,
                                               const View& v) {
    std::vector<const Light*> lit;
    std::vector<glm::vec3> positions;
    std::vector<float> ranges;
    for (const Light* light : lights)
        if ((!light->nightOnly || skyMat.night) && light->intensity > 0.0f && light->range > 0.0f) {
            lit.push_back(light);
            positions.push_back(light->gameObject().position());
            ranges.push_back(light->range);
        }
    LampUniforms lamps;
    for (std::size_t i : nearestLights(positions, ranges, v.eye, v.farClip,
                                       std::min(q.maxPointLights, kMaxLights))) {
        const Light& light = *lit[i];
        const auto k = static_cast<std::size_t>(lamps.count++);
        lamps.position[k] = glm::vec4(positions[i], light.range);
        lamps.color[k] = light.color * light.intensity;
        const float edge =
            light.type == Light::Type::Spot
                ? std::cos(glm::radians(std::clamp(light.spotAngle, 1.0f, 179.0f) * 0.5f))
                : -2.0f;
        lamps.axis[k] = glm::vec4(light.gameObject().forward(), edge);
    }
    return lamps;
}

const Program& WorldRenderer::Impl::useLitProgram(bool shadows, const LampUniforms& lamps,
                                                  const Lighting& l, const View& v) {
    const int slots = lampSlots(lamps.count);
    const Program* chosen = litProgram(shadows, slots);
    if (!chosen) chosen = litProgram(shadows, 0);  // built before the world's first frame
    const Program& p = *chosen;
    glUseProgram(p.id);
    setLighting(p, l, v);
    setLamps(p, lamps, p.lightPos >= 0 ? slots : 0);
    if (shadows) {
        glActiveTexture(GL_TEXTURE0 + kShadowUnit);
        glBindTexture(GL_TEXTURE_2D, staticShadowTarget.depth);
        glActiveTexture(GL_TEXTURE0 + kMovingShadowUnit);
        glBindTexture(GL_TEXTURE_2D, shadowTarget.depth);
        glActiveTexture(GL_TEXTURE0);
        glUniformMatrix4fv(p.staticShadowMatrix, 1, GL_FALSE, glm::value_ptr(staticShadow.matrix));
        glUniform1f(p.staticNormalOffset, staticShadow.texelWorld * 1.5f);
    }
    return p;
}

void WorldRenderer::Impl::drawEffects(const Scene& scene, const View& v, const Lighting& l,
                                      int quality) {
    EffectsView ev;
    ev.viewProj = v.viewProj;
    ev.cameraPos = v.eye;
    ev.cameraRight = v.right;
    ev.cameraUp = v.up;
    ev.fogColor = l.fogColor;
    ev.fogRange = l.fogRange;
    ev.fogDensity = l.fogDensity;
    ev.ambient = l.ambientSky + l.sunColor * 0.6f;
    ev.quality = quality;
    effects.draw(scene, ev);
}

glm::mat4 WorldRenderer::Impl::drawWorldShadows(const Scene& scene, const Camera& camera,
                                                const QualityProfile& q, glm::vec3 sunDir,
                                                const std::array<GLint, 4>& dst) {
    if (q.shadowMapSize <= 0 || q.movingShadowSize <= 0) return glm::mat4(1.0f);
    const float aspect = static_cast<float>(dst[2]) / static_cast<float>(dst[3]);
    const View v = viewOf(camera, aspect, q.reach);
    bakeStaticShadows(scene, sunDir, q.shadowMapSize,
                      2.0f * kShadowHalfExtent / static_cast<float>(q.movingShadowSize));
    return drawShadowMap(sunDir, v, q.movingShadowSize);
}

void WorldRenderer::Impl::drawWorldView(const Scene& scene, const Camera* camera,
                                        const QualityProfile& q, int quality,
                                        const SkyMaterial& skyMat, glm::vec3 sunDir, bool scaled,
                                        int fw, int fh, const std::array<GLint, 4>& src,
                                        const std::array<GLint, 4>& dst,
                                        const glm::mat4& shadowMatrix) {
    const float aspect = static_cast<float>(dst[2]) / static_cast<float>(dst[3]);
    const View v = viewOf(*camera, aspect, q.reach);
    const Lighting l = lightingFor(scene, skyMat, sunDir, v);
    const std::vector<const Light*> lights = scene.findObjectsOfType<const Light>();
    const LampUniforms lamps = nearestLamps(lights, skyMat, q, v);
    const bool shadows = q.shadowMapSize > 0 && q.movingShadowSize > 0;

    bindWorldTarget(scaled, fw, fh, src);
    opaqueState();
    const Program& p = useLitProgram(shadows, lamps, l, v);
    const Frustum frustum(v.viewProj);
    sortNearFirst(v.eye);
    // The focal length in pixels of the world's own target, for leaving out what
    // is too small to see.
    const float focalPixels = camera->orthographic
                                  ? 0.0f
                                  : static_cast<float>(src[3]) /
                                        (2.0f * std::tan(glm::radians(camera->fieldOfView) * 0.5f));
    // Scenery far off by its far version, beyond the quality's distance.
    const float farFrom = camera->orthographic ? 0.0f : q.farDetailFrom;
    drawGeometry(p, frustum, false, Pick::All, v.eye, focalPixels, farFrom);
    drawLampBodies(p, lights, skyMat.night, frustum);
    if (shadows) {
        findShadeRects(sunDir, v, frustum, shadowFocus, src);
        drawMovingShadows(l, v, frustum, shadowMatrix, src, farFrom);
        for (const GLint unit : {kShadowUnit, kMovingShadowUnit}) {
            glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
            glBindTexture(GL_TEXTURE_2D, 0);
        }
        glActiveTexture(GL_TEXTURE0);
    }
    drawSky(skyMat, sunDir, v, src);

    if (effectsReady) drawEffects(scene, v, l, quality);
}

WorldRenderer::WorldRenderer() : impl_(std::make_unique<Impl>()) {}
WorldRenderer::~WorldRenderer() = default;

std::size_t WorldRenderer::cachedMeshes() const {
    return impl_->cache.size();
}

unsigned WorldRenderer::renderTexture(std::string_view name) const {
    for (const auto& [n, t] : impl_->renderTargets)
        if (n == name) {
            const int shown = t.pair.shown();
            return shown >= 0 ? t.copies[static_cast<std::size_t>(shown)].color : 0;
        }
    return 0;
}

bool WorldRenderer::init(std::string* error) {
    Impl& m = *impl_;
    (void)error;
    glGenVertexArrays(1, &m.emptyVao);
    m.box = unitBox();
    m.initialised = true;
    // The shaders come after the first frame: on a software renderer each one costs
    // tens of milliseconds the first time, which the window's first picture (the
    // menu, drawn by the UI's own) need not wait for. One step a frame.
    m.builds.add([&m](std::string* why) {
        m.skyProgram = linkProgram("world", kSkyVertex, kSkyFragment, why);
        if (!m.skyProgram) return false;
        auto at = [&m](const char* name) { return glGetUniformLocation(m.skyProgram, name); };
        m.sky = {at("uInvViewProj"), at("uZenith"),   at("uHorizon"),
                 at("uSunDir"),      at("uSunColor"), at("uDiscSharpness")};
        return true;
    });
    // The plainest and the fullest lit variants, so a shader fault shows in the first
    // frames; the others are built when a frame first needs them. The fullest ones go
    // again once they have built: only the best quality at night lights a pixel with
    // that many lamps, and the driver keeps a megabyte or so for each program.
    for (const bool shadows : {false, true})
        for (const int slots : {0, kMaxLights})
            m.builds.add([&m, shadows, slots](std::string* why) {
                const bool built = m.litProgram(shadows, slots, why) != nullptr;
                glUseProgram(0);
                if (built && slots == kMaxLights) m.dropLitProgram(shadows, slots);
                return built;
            });
    m.builds.add([&m](std::string* why) {
        const bool built = m.depth.build(kDepthVertex, kDepthFragment, "", why);
        glUseProgram(0);
        return built;
    });
    m.builds.add([&m](std::string* why) {
        std::string fault;
        if (!m.effects.init(&fault)) {
            if (why) *why = "the effects do not draw: " + fault;
            return false;
        }
        m.effectsReady = true;
        return true;
    });
    return true;
}

bool WorldRenderer::buildNext(std::string* error) {
    return impl_->builds.runNext(error);
}

bool WorldRenderer::buildAll(std::string* error) {
    return impl_->builds.runAll(error);
}

bool WorldRenderer::built() const {
    return impl_->builds.done();
}

void WorldRenderer::draw(const Scene& scene, int pixelWidth, int pixelHeight, int quality,
                         const float (&clearColor)[3]) {
    Impl& m = *impl_;
    const QualityProfile& q = qualityProfile(quality);
    std::vector<const Camera*> textureCameras;
    const Camera* camera = Impl::pickCameras(scene, textureCameras);
    // Below full scale the world goes to a smaller target, stretched over the window.
    const bool scaled = q.renderScale < 0.999f;
    const bool ready = m.builds.done() && pixelWidth > 0 && pixelHeight > 0;
    // Stretched over the whole window, the world writes every pixel of it, and the UI
    // after it tests no depth: clearing the window first would only queue a pass over
    // all of its pixels for the software renderer to do before the world's.
    const bool coversWindow =
        ready && camera && scaled && camera->viewport == glm::vec4(0, 0, 1, 1);
    // The window's depth is the world's only when the world draws into the window: the
    // UI tests none, and a smaller world has a depth of its own. Left alone, the
    // driver never touches that screenful of memory (3.5 MB at 1280x720).
    const bool worldInWindow = ready && camera && !scaled;
    if (!coversWindow) Impl::clearWindow(pixelWidth, pixelHeight, clearColor, worldInWindow);
    if (!ready) return;
    m.dropDeadMeshes();
    m.gather(scene);

    const SkyMaterial fallbackSky;
    const SkyMaterial& skyMat = scene.render.skybox ? *scene.render.skybox : fallbackSky;
    const glm::vec3 sunDir = glm::length(skyMat.sunDirection) > 0.0f
                                 ? glm::normalize(skyMat.sunDirection)
                                 : glm::vec3(0, 1, 0);

    // The map and any other camera textures, for the UI drawn after the world. Below
    // full scale they are drawn after the world's own view: switching from its target
    // to theirs hands the world to the software renderer's threads, which raster it
    // while this thread still works through the map's triangles. At full scale they
    // come first, so the world and the UI share one pass over the window. Either way
    // the UI shows the copy an earlier frame drew (TexturePair), so reading it never
    // makes the driver finish this frame's world half-way.
    const int mapSize = std::max(128, static_cast<int>(256.0f * q.renderScale));
    // The map moves slowly: up to the default quality it is refreshed every other frame.
    const auto mapEvery = static_cast<unsigned>(std::max(mapRefreshFrames(quality), 1));
    const bool refreshMaps = mapEvery == 1 || (++m.frameCount % mapEvery) == 0;
    ++m.framesDrawn;
    for (const Camera* c : textureCameras)
        m.renderTargets[c->renderTarget].pair.beginFrame(m.framesDrawn);
    auto drawMaps = [&] {
        m.drawMaps(textureCameras, refreshMaps, mapSize, skyMat.horizon * 0.5f);
    };

    const int fw = scaled ? std::max(1, static_cast<int>(std::lround(
                                            static_cast<float>(pixelWidth) * q.renderScale)))
                          : pixelWidth;
    const int fh = scaled ? std::max(1, static_cast<int>(std::lround(
                                            static_cast<float>(pixelHeight) * q.renderScale)))
                          : pixelHeight;
    const glm::vec4 vp = camera ? camera->viewport : glm::vec4(0, 0, 1, 1);
    auto pixelRect = [&vp](int w, int h) {
        const auto x = static_cast<GLint>(vp.x * static_cast<float>(w));
        const auto y = static_cast<GLint>(vp.y * static_cast<float>(h));
        const auto rw = std::max(1, static_cast<GLsizei>(vp.z * static_cast<float>(w)));
        const auto rh = std::max(1, static_cast<GLsizei>(vp.w * static_cast<float>(h)));
        return std::array<GLint, 4>{x, y, rw, rh};
    };
    const auto src = pixelRect(fw, fh);
    const auto dst = pixelRect(pixelWidth, pixelHeight);
    // The sun's maps before anything else: the quads' shadow overlay samples the moving
    // things' map late in the world pass, and sampling a texture whose drawing is still
    // queued makes the software renderer finish everything queued before it (the whole
    // world so far) there and then. Drawn first, it is rastered while the map and the
    // world are still being queued, and long finished when the overlay reads it.
    const glm::mat4 shadowMatrix =
        camera ? m.drawWorldShadows(scene, *camera, q, sunDir, dst) : glm::mat4(1.0f);
    if (!camera || !scaled) drawMaps();
    if (camera) {
        m.drawWorldView(scene, camera, q, quality, skyMat, sunDir, scaled, fw, fh, src, dst,
                        shadowMatrix);

        if (scaled) {
            drawMaps();
            m.blitToWindow(src, dst);
        }
    }

    glBindVertexArray(0);
    glUseProgram(0);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glFrontFace(GL_CCW);
    glViewport(0, 0, pixelWidth, pixelHeight);
}

}  // namespace eng::render

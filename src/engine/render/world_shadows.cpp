// The sun's shadows: the static world's map, the moving things' map and their overlay.

#include "engine/render/world_renderer_impl.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <vector>

#include "engine/object.h"
#include "engine/physics.h"
#include "engine/render/world_shaders.h"
#include "engine/scene.h"

namespace eng::render {

// Each moving caster becomes a pixel rectangle (lo, hi) measured from the corner of src, plus the
// world box (wlo, whi) holding the caster and its swept shadow. drawMovingShadows scissors to the
// first and picks surfaces with the second, so this has to run before it.
void WorldRenderer::Impl::findShadeRects(glm::vec3 sunDir, const View& v, const Frustum& frustum,
                                         glm::vec3 boxCenter, const std::array<GLint, 4>& src) {
    shadeRects.clear();
    // A shadow reaches the ground this far below what casts it (a quad over a jump).
    constexpr float kDrop = 3.0f;
    // sunDir points towards the sun. Dividing by its height makes the sweep fall kDrop vertically:
    // at y = 0.6 it is 5 long and drops 3. The floor of 0.25 caps the length at 12 when the sun is
    // low.
    const glm::vec3 along = -sunDir * (kDrop / std::max(sunDir.y, 0.25f));
    // What casts lies in the box `local` (centre and half size in the frame `model`);
    // its shadow in the box swept from there along the sun's rays by kDrop.
    auto add = [&](const glm::mat4& model, glm::vec3 center, glm::vec3 half) {
        std::array<glm::vec3, 16> points;
        for (std::size_t k = 0; k < 8; ++k) {
            // The three low bits of k choose the signs, so k = 5 gives (+, -, +). Slots 8 to 15
            // hold the same corners moved along the rays.
            const glm::vec3 c =
                center + half * glm::vec3((k & 1) ? 1 : -1, (k & 2) ? 1 : -1, (k & 4) ? 1 : -1);
            points[k] = glm::vec3(model * glm::vec4(c, 1.0f));
            points[k + 8] = points[k] + along;
        }
        glm::vec3 wlo = points[0];
        glm::vec3 whi = points[0];
        for (const glm::vec3& p : points) {
            wlo = glm::min(wlo, p);
            whi = glm::max(whi, p);
        }
        const glm::vec3 mid = (wlo + whi) * 0.5f;
        const float r = glm::length(whi - mid);
        // Measured on the ground plane alone and widened by r, so a caster is dropped only when
        // its whole sphere lies beyond the moving map's reach.
        if (glm::length(glm::vec2(mid.x - boxCenter.x, mid.z - boxCenter.z)) >
            kShadowHalfExtent + r)
            return;
        if (!frustum.sphereVisible(mid, r)) return;
        const glm::vec2 size(static_cast<float>(src[2]), static_cast<float>(src[3]));
        // Starts inside out, so if no point is included the size test below rejects it: 640 pixels
        // wide ends as lo 639, hi 1.
        glm::vec2 lo = size;
        glm::vec2 hi(0.0f);
        std::array<glm::vec4, 16> clip;
        for (std::size_t k = 0; k < 16; ++k) clip[k] = v.viewProj * glm::vec4(points[k], 1.0f);
        constexpr float kNearW = 1e-2f;
        auto include = [&](const glm::vec4& p) {
            const glm::vec2 px = (glm::vec2(p) / p.w * 0.5f + 0.5f) * size;
            lo = glm::min(lo, px);
            hi = glm::max(hi, px);
        };
        // The points in front of the eye, and where the lines between them cross
        // the plane just in front of it.
        for (std::size_t a = 0; a < 16; ++a) {
            // Dividing by a w at or below zero would mirror the point or throw it to infinity, so
            // such points are replaced by crossings.
            if (clip[a].w > kNearW) {
                include(clip[a]);
                continue;
            }
            // With w of -1 and 3 the mix factor is 1.01 / 4 = 0.2525, which lands on w = 0.01. The
            // divisor is always positive, since b is beyond kNearW and a is not. Pairs that are
            // not box edges cross inside the hull, so they cannot widen the result.
            for (std::size_t b = 0; b < 16; ++b)
                if (clip[b].w > kNearW)
                    include(
                        glm::mix(clip[a], clip[b], (kNearW - clip[a].w) / (clip[b].w - clip[a].w)));
        }
        // Rounded outwards with a pixel to spare, then kept within the viewport. The edges are
        // whole numbers, so the integer casts for glScissor lose nothing.
        lo = glm::max(glm::floor(lo) - 1.0f, glm::vec2(0.0f));
        hi = glm::min(glm::ceil(hi) + 1.0f, size);
        if (hi.x <= lo.x || hi.y <= lo.y) return;
        shadeRects.push_back({lo, hi, wlo, whi});
    };
    for (const Quad& q : quads) {
        const GameObject& o = *q.object;
        // Used when the quad has no box collider. The box added below keeps the collider's bottom
        // and doubles its height: here it spans y from 0.1 to 1.5.
        glm::vec3 size{1.2f, 0.7f, 2.0f};
        glm::vec3 center{0.0f, 0.45f, 0.0f};
        if (const auto* collider = o.get<BoxCollider>()) {
            size = collider->size;
            center = collider->center;
        }
        // With the wheels out at the sides and the rider on top.
        add(o.localToWorld(), center + glm::vec3(0.0f, size.y * 0.5f, 0.0f),
            glm::vec3(size.x * 0.5f + 0.3f, size.y, size.z * 0.5f + 0.1f));
    }
    // Moving meshes of their own (a quad's model is in the quad's rectangle).
    for (const Item& it : items)
        if (it.moving && !it.onQuad) add(glm::mat4(1.0f), it.center, glm::vec3(it.radius));
    // Overlapping rectangles merge until none overlap.
    for (bool merged = true; merged;) {
        // The search restarts after each merge, because the grown rectangle may now overlap one
        // already passed. Overlaps must go: the overlay multiplies the picture, so a pixel in two
        // rectangles would be darkened twice.
        merged = false;
        for (std::size_t i = 0; i < shadeRects.size() && !merged; ++i)
            for (std::size_t j = i + 1; j < shadeRects.size() && !merged; ++j) {
                ShadeRect& a = shadeRects[i];
                const ShadeRect& b = shadeRects[j];
                // Rectangles that merely share an edge have no pixel in common and stay separate.
                if (a.lo.x >= b.hi.x || b.lo.x >= a.hi.x || a.lo.y >= b.hi.y || b.lo.y >= a.hi.y)
                    continue;
                a = {glm::min(a.lo, b.lo), glm::max(a.hi, b.hi), glm::min(a.wlo, b.wlo),
                     glm::max(a.whi, b.whi)};
                shadeRects.erase(shadeRects.begin() + static_cast<std::ptrdiff_t>(j));
                merged = true;
            }
    }
}

// Needs the lit picture and its depth in the bound framebuffer, the rectangles from
// findShadeRects, and the matrix drawShadowMap returned.
void WorldRenderer::Impl::drawMovingShadows(const Lighting& l, const View& v,
                                            const Frustum& frustum, const glm::mat4& shadowMatrix,
                                            const std::array<GLint, 4>& src, float farFrom) {
    if (shadeRects.empty()) return;
    // Built the first time a shadow needs it. Sampler units are stored in the program, so setting
    // them once is enough.
    if (!overlay.id) {
        std::string error;
        if (!overlay.build(kOverlayVertex, kOverlayFragment, "", &error)) return;
        glUseProgram(overlay.id);
        glUniform1i(overlay.staticShadowMap, kShadowUnit);
        glUniform1i(overlay.shadowMap, kMovingShadowUnit);
    }
    const Program& p = overlay;
    glUseProgram(p.id);
    setLighting(p, l, v);
    glUniformMatrix4fv(p.staticShadowMatrix, 1, GL_FALSE, glm::value_ptr(staticShadow.matrix));
    glUniform1f(p.staticNormalOffset, staticShadow.texelWorld * 1.5f);
    glUniformMatrix4fv(p.shadowMatrix, 1, GL_FALSE, glm::value_ptr(shadowMatrix));
    glUniform1f(p.shadowNormalOffset, shadowTexelWorld * 1.5f);
    // The surfaces come back at exactly the depth already stored, which GL_LESS would reject.
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_FALSE);
    glEnable(GL_BLEND);
    // The result is picture times fragment. With ambient 0.3 and sun 0.9, a fully shadowed point
    // gets 0.3 / 1.2 = 0.25 of its colour.
    glBlendFunc(GL_DST_COLOR, GL_ZERO);
    glEnable(GL_SCISSOR_TEST);
    for (const ShadeRect& r : shadeRects) {
        glScissor(src[0] + static_cast<GLint>(r.lo.x), src[1] + static_cast<GLint>(r.lo.y),
                  static_cast<GLsizei>(r.hi.x - r.lo.x), static_cast<GLsizei>(r.hi.y - r.lo.y));
        // Only what reaches into the rectangle's world box can take a shadow there:
        // anything else would be multiplied by one.
        auto touches = [&r](glm::vec3 center, float radius) {
            // Clamping the centre gives the box's nearest point, so a centre inside the box is at
            // distance zero.
            return glm::length(glm::clamp(center, r.wlo, r.whi) - center) <= radius;
        };
        for (const Item& it : items) {
            // The overlay's ratio counts only ambient and sun light, so it would darken a glowing
            // surface too much.
            if (it.moving || it.material->emissive > 0.0f) continue;
            if (!touches(it.center, it.radius)) continue;
            if (!frustum.sphereVisible(it.center, it.radius)) continue;
            // The same version of each mesh and patch as the lit pass drew, so the
            // depths match.
            const GpuMesh& g = *it.gpu;
            if (g.chunks.empty()) {
                drawGpu(p, wholeFor(it, v.eye, farFrom), it.model, it.material->color, 0.0f, false);
                continue;
            }
            // A ground mesh: its patches under the shadows alone, not all it shows.
            const GpuMesh* set = nullptr;
            for (const MeshChunk& c : g.chunks) {
                const glm::vec3 at = glm::vec3(it.model * glm::vec4(c.center, 1.0f));
                const float cr = c.radius * it.scale;
                if (!touches(at, cr) || !frustum.sphereVisible(at, cr)) continue;
                const auto [mesh, chunk] = patchFor(g, c, at, cr, v.eye, farFrom);
                if (!chunk) continue;
                // Patches may come from different meshes, so the object state is set again only
                // when the mesh changes.
                if (set != mesh) setObject(p, *mesh, it.model, it.material->color, 0.0f, false);
                set = mesh;
                glDrawElements(GL_TRIANGLES, chunk->count, mesh->indexType,
                               reinterpret_cast<const void*>(
                                   static_cast<std::uintptr_t>(chunk->first) * mesh->indexBytes));
            }
        }
    }
    // Puts back the depth and blend state changed above, so later passes do not inherit it.
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
    glDepthFunc(GL_LESS);
}

// Maps clip space from -1..1 to 0..1 on all three axes. The shaders take xyz without dividing by
// w, so viewProj has to be orthographic.
glm::mat4 WorldRenderer::Impl::toTexture(const glm::mat4& viewProj) {
    return glm::translate(glm::mat4(1.0f), glm::vec3(0.5f)) *
           glm::scale(glm::mat4(1.0f), glm::vec3(0.5f)) * viewProj;
}

// Redraws the map only when the scene, sun, requested size or the still items' count or hash
// differ from the last bake. The hash takes each item's mesh pointer and translation, in list
// order.
void WorldRenderer::Impl::bakeStaticShadows(const Scene& scene, glm::vec3 sunDir, int size,
                                            float finestTexel) {
    std::size_t count = 0;
    std::size_t hash = 0;
    for (const Item& it : items)
        if (!it.moving) {
            ++count;
            for (const std::size_t h :
                 {std::hash<const void*>()(it.gpu), std::hash<float>()(it.model[3].x),
                  std::hash<float>()(it.model[3].y), std::hash<float>()(it.model[3].z)})
                hash ^= h + 0x9e3779b9u + (hash << 6) + (hash >> 2);
        }
    StaticShadow& k = staticShadow;
    if (k.scene == &scene && k.sunDir == sunDir && k.size == size && k.count == count &&
        k.hash == hash && staticShadowTarget.fbo)
        return;
    std::vector<glm::vec4> spheres;
    spheres.reserve(count);
    for (const Item& it : items)
        if (!it.moving) spheres.emplace_back(it.center, it.radius);
    ShadowBox fit = fitShadowBoxAround(sunDir, spheres, 1);  // one texel: the box's side
    const float extent = fit.texelWorld;
    const int mapSize = staticShadowMapSize(extent, size, finestTexel);
    // The box was fitted as a single texel, so its texel size was the whole side. Now that the
    // resolution is known it becomes the real one: 200 units over 2048 texels is about 0.098.
    fit.texelWorld = extent / static_cast<float>(mapSize);
    drawDepthPass(staticShadowTarget, mapSize, fit.viewProj, Pick::Static);
    // Stores the requested size, not mapSize, because that is what the next call compares.
    k = {&scene, sunDir, size, count, hash, toTexture(fit.viewProj), fit.texelWorld};
    ++staticShadowDraws;
}

// Leaves the shadow framebuffer and viewport bound and face culling off, so the next pass must set
// its own.
void WorldRenderer::Impl::drawDepthPass(Target& target, int size, const glm::mat4& viewProj,
                                        Pick pick) {
    ensureShadowTarget(target, size);
    glBindFramebuffer(GL_FRAMEBUFFER, target.fbo);
    glViewport(0, 0, size, size);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    // glClear obeys the depth mask, so writing has to be on before the clear.
    glDepthMask(GL_TRUE);
    glClear(GL_DEPTH_BUFFER_BIT);
    // Thin walls and the one-sided ground cast from either side.
    glDisable(GL_CULL_FACE);
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(1.5f, 3.0f);  // slope-scaled: steep faces are pushed back more
    glUseProgram(depth.id);
    glUniformMatrix4fv(depth.viewProj, 1, GL_FALSE, glm::value_ptr(viewProj));
    drawGeometry(depth, Frustum(viewProj), false, pick);
    glDisable(GL_POLYGON_OFFSET_FILL);
}

glm::mat4 WorldRenderer::Impl::drawShadowMap(glm::vec3 sunDir, const View& v, int size) {
    glm::vec3 ahead(v.forward.x, 0.0f, v.forward.z);
    // Looking straight up or down leaves almost no horizontal direction, and normalizing it would
    // give NaN. The box then centres on the eye.
    ahead = glm::length(ahead) > 1e-3f ? glm::normalize(ahead) : glm::vec3(0.0f);
    const ShadowBox fit = fitShadowBox(sunDir, v.eye + ahead * kShadowAhead, kShadowHalfExtent,
                                       kShadowDepthHalf, size);
    drawDepthPass(shadowTarget, size, fit.viewProj, Pick::Moving);
    // Kept for drawMovingShadows, which scales its normal offset by this texel size.
    shadowTexelWorld = fit.texelWorld;
    shadowFocus = v.eye + ahead * kShadowAhead;
    return toTexture(fit.viewProj);
}

}  // namespace eng::render

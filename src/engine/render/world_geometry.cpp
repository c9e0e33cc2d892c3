// What a frame draws: the scene's meshes and quads, gathered once, culled, sorted and drawn.

#include "engine/render/world_renderer_impl.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cstdint>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <string_view>
#include <tuple>
#include <unordered_map>

#include "engine/light.h"
#include "engine/mesh.h"
#include "engine/object.h"
#include "engine/physics.h"
#include "engine/scene.h"

namespace eng::render {

namespace {

// Shared fallback for names the table lacks: magenta with some glow. It lives at namespace scope
// because `materialNamed` hands out references to it and `gather` keeps the address.
const Material kUnknownMaterial{{1.0f, 0.0f, 1.0f, 1.0f}, 0.3f};

// Looks the name up in a table built on the first call and never changed after, so the returned
// reference stays good for the whole run. `gather` relies on that: each item stores the material's
// address. The keys are views of string literals, so any name added must outlive the table too.
const Material& materialNamed(std::string_view name) {
    static const std::unordered_map<std::string_view, Material> table = {
        {"track_road", {{0.32f, 0.32f, 0.34f, 1.0f}}},
        {"track_terrain", {{0.30f, 0.52f, 0.22f, 1.0f}}},
        {"track_wall", {{0.62f, 0.61f, 0.58f, 1.0f}}},
        {"track_barrier", {{0.85f, 0.15f, 0.12f, 1.0f}}},
        {"track_ramp", {{0.60f, 0.42f, 0.24f, 1.0f}}},
        {"pickup_coin", {{1.0f, 0.80f, 0.20f, 1.0f}, 0.6f}},
        {"pickup_nos", {{0.20f, 0.45f, 1.0f, 1.0f}, 0.3f}},
        {"pickup_nosyellow", {{1.0f, 0.78f, 0.15f, 1.0f}, 0.3f}},
        {"obstacle_barrel", {{0.78f, 0.14f, 0.10f, 1.0f}}},
        {"obstacle_rock", {{0.48f, 0.47f, 0.45f, 1.0f}}},
        {"obstacle_cone", {{1.0f, 0.45f, 0.05f, 1.0f}}},
        // Scenery and models carry their colours per vertex: plain lit, or glowing
        // (lamp heads, lit windows, headlight lenses).
        {"painted", {{1.0f, 1.0f, 1.0f, 1.0f}}},
        {"painted_glow", {{1.0f, 1.0f, 1.0f, 1.0f}, 0.9f}},
    };
    auto it = table.find(name);
    return it == table.end() ? kUnknownMaterial : it->second;
}

// Body colour of a racer's quad by its tag.
glm::vec4 racerColor(std::string_view tag) {
    if (tag == "Player") return {1.0f, 0.50f, 0.08f, 1.0f};
    if (tag == "AI1") return {0.15f, 0.35f, 0.95f, 1.0f};
    if (tag == "AI2") return {0.15f, 0.75f, 0.25f, 1.0f};
    if (tag == "AI3") return {0.55f, 0.20f, 0.80f, 1.0f};
    if (tag == "AI4") return {0.95f, 0.85f, 0.15f, 1.0f};
    // Tags match whole and with case, so "AI5", "player" or an empty tag all end up grey.
    return {0.75f, 0.75f, 0.75f, 1.0f};
}

// Quads seen on the map: this much larger than they are, and glowing.
constexpr float kMapRacerScale = 3.2f;
constexpr float kMapRacerGlow = 0.8f;
// Props and trees whose bounding radius spans less than this many pixels are left out
// of the picture (the fog has all but hidden them by then).
constexpr float kMinDrawnPixels = 1.0f;

}  // namespace

// Loads the per-object uniforms and binds the vertex array, but draws nothing, so a caller can
// follow it with several index ranges of the same mesh. `glUniform*` writes to the program in use,
// so `p` must already be the current one.
void WorldRenderer::Impl::setObject(const Program& p, const GpuMesh& g, const glm::mat4& model,
                                    const glm::vec4& color, float emissive, bool useVertexColor) {
    // The inverse transpose keeps normals perpendicular to their surfaces under uneven scale,
    // which `drawQuad` uses for its boxes: stretching x by 2 halves a normal's x instead of
    // doubling it. The model must be invertible, so no axis may be scaled to zero.
    const glm::mat3 normalMatrix = glm::transpose(glm::inverse(glm::mat3(model)));
    glUniformMatrix4fv(p.model, 1, GL_FALSE, glm::value_ptr(model));
    glUniformMatrix3fv(p.normalMatrix, 1, GL_FALSE, glm::value_ptr(normalMatrix));
    glUniform4fv(p.baseColor, 1, glm::value_ptr(color));
    glUniform1f(p.useVertexColor, useVertexColor ? 1.0f : 0.0f);
    glUniform1f(p.emissive, emissive);
    glBindVertexArray(g.vao);
}

// Draws the whole mesh in one call. The null pointer is byte offset 0 into the index buffer that
// the bound vertex array carries.
void WorldRenderer::Impl::drawGpu(const Program& p, const GpuMesh& g, const glm::mat4& model,
                                  const glm::vec4& color, float emissive, bool useVertexColor) {
    if (g.indexCount == 0) return;
    setObject(p, g, model, color, emissive, useVertexColor);
    glDrawElements(GL_TRIANGLES, g.indexCount, g.indexType, nullptr);
}

// Draws the chunks inside the frustum, joining visible neighbours into one call. With counts 30,
// 60, 30, 90 and only the third out of view, it issues two draws: 90 indices from the first
// chunk's start, then 90 from the fourth's. Only counts are added up, so the chunks must lie back
// to back in the index buffer in list order.
void WorldRenderer::Impl::drawChunks(const Program& p, const GpuMesh& g, const glm::mat4& model,
                                     float scale, const Frustum& frustum, const glm::vec4& color,
                                     float emissive, bool useVertexColor) {
    // The uniforms wait for the first run that is really drawn, so a mesh with no visible chunk
    // changes no GL state.
    bool objectSet = false;
    GLsizei runFirst = 0;
    GLsizei runCount = 0;
    auto flush = [&] {
        if (runCount == 0) return;
        if (!objectSet) setObject(p, g, model, color, emissive, useVertexColor);
        objectSet = true;
        // GL wants the offset in bytes: index 300 with 2-byte indices becomes 600. The cast comes
        // before the multiplication so the product is formed in pointer width.
        glDrawElements(
            GL_TRIANGLES, runCount, g.indexType,
            reinterpret_cast<const void*>(static_cast<std::uintptr_t>(runFirst) * g.indexBytes));
        runCount = 0;
    };
    for (const MeshChunk& c : g.chunks) {
        if (!frustum.sphereVisible(glm::vec3(model * glm::vec4(c.center, 1.0f)),
                                   c.radius * scale)) {
            flush();
            continue;
        }
        if (runCount == 0) runFirst = c.first;
        runCount += c.count;
    }
    // The last run has no culled chunk after it to end it; without this call, visible chunks at
    // the end of the list would be missing.
    flush();
}

void WorldRenderer::Impl::drawQuad(const Program& p, const Frustum& frustum, const GameObject& o,
                                   bool onMap) const {
    // Used as they are when the object has no BoxCollider.
    glm::vec3 size{1.2f, 0.7f, 2.0f};
    glm::vec3 center{0.0f, 0.45f, 0.0f};
    if (const auto* collider = o.get<BoxCollider>()) {
        size = collider->size;
        center = collider->center;
    }
    const float grow = onMap ? kMapRacerScale : 1.0f;
    const float glow = onMap ? kMapRacerGlow : 0.0f;
    glm::mat4 world = o.localToWorld();
    // The radius is the full diagonal, about 2.43 for the default size, where a corner of the body
    // is only 1.22 from the centre. The surplus covers the seat and wheels, which stick out of the
    // body.
    if (!frustum.sphereVisible(glm::vec3(world * glm::vec4(center, 1.0f)),
                               glm::length(size) * grow))
        return;
    // Moving to the centre before scaling makes the body grow about its own middle. `center` is
    // then zeroed, or the translation below would apply it a second time, enlarged.
    if (onMap) world = glm::scale(glm::translate(world, center), glm::vec3(grow));
    if (onMap) center = glm::vec3(0.0f);
    const glm::vec4 body = racerColor(o.tag);
    drawGpu(p, box, glm::scale(glm::translate(world, center), size), body, glow, false);
    if (onMap) return;
    const glm::vec3 seat{size.x * 0.45f, size.y * 0.35f, size.z * 0.3f};
    drawGpu(p, box,
            glm::scale(glm::translate(world, center + glm::vec3(0, size.y * 0.6f, -size.z * 0.1f)),
                       seat),
            glm::vec4(0.08f, 0.08f, 0.09f, 1.0f), 0.0f, false);
    // Wheels follow the body's height but never go below 0.45: a height of 0.7 gives 0.56, a
    // height of 0.5 gives 0.45 rather than 0.4. Placed as below, they reach a quarter of their
    // height under the body.
    const float wheel = std::max(0.45f, size.y * 0.8f);
    const glm::vec3 wheelSize{0.3f, wheel, wheel};
    for (float sx : {-1.0f, 1.0f})
        for (float sz : {-1.0f, 1.0f}) {
            const glm::vec3 at =
                center + glm::vec3(sx * (size.x * 0.5f + 0.1f), -size.y * 0.5f + wheel * 0.25f,
                                   sz * size.z * 0.36f);
            drawGpu(p, box, glm::scale(glm::translate(world, at), wheelSize),
                    glm::vec4(0.07f, 0.07f, 0.07f, 1.0f), 0.0f, false);
        }
}

// True when the object itself or any ancestor is on the Vehicle layer, so the parts of a vehicle's
// model count as well.
bool WorldRenderer::Impl::onVehicle(const GameObject& o) {
    for (const GameObject* a = &o; a; a = a->parent())
        if (a->layer == layers::Vehicle) return true;
    return false;
}

// Walks up like `onVehicle`, but also accepts a rigid body that has mass or is kinematic. A body
// with zero mass that is not kinematic does not count, so what hangs on it can stay static.
bool WorldRenderer::Impl::onMovingBody(const GameObject& o) {
    for (const GameObject* a = &o; a; a = a->parent()) {
        if (a->layer == layers::Vehicle) return true;
        if (const auto* rb = a->get<RigidBody>(); rb && (rb->mass > 0.0f || rb->isKinematic))
            return true;
    }
    return false;
}

// Rebuilds `items` and `quads` from the scene; the sorts and `drawGeometry` work on these lists,
// so it has to run before them. The entries point at meshes, materials and scene objects, so they
// must not be used once those are gone.
void WorldRenderer::Impl::gather(const Scene& scene) {
    items.clear();
    quads.clear();
    // Both histories are keyed by the view's address, which means nothing in another scene, so
    // they start afresh when the scene changes.
    if (trackedScene != &scene) {
        trackedScene = &scene;
        stillAt.clear();
        movedViews.clear();
    }
    scene.forEachObjectOfType<MeshView>([this](const MeshView& v) {
        if (!v.mesh) return;
        const GpuMesh& g = gpuFor(v.mesh, v.gameObject().layer == layers::Ground);
        if (g.indexCount == 0) return;
        const glm::mat4 model = v.gameObject().localToWorld();
        const glm::mat3 m3(model);
        // The longest axis sets the scale, so a bounding sphere still encloses its mesh under
        // uneven scaling: (1, 3, 2) gives 3.
        const float scale = std::max({glm::length(m3[0]), glm::length(m3[1]), glm::length(m3[2])});
        const bool onQuad = onVehicle(v.gameObject());
        bool moving = onQuad || movedViews.count(&v) > 0 || onMovingBody(v.gameObject());
        if (!moving) {
            // A view counts as static while its matrix equals the one stored when it was first
            // seen. At the first difference it joins `movedViews` and is treated as moving from
            // then on, even if it stops again, so it cannot flip between the static and moving
            // passes.
            auto [at, fresh] = stillAt.try_emplace(&v, model);
            if (!fresh && at->second != model) {
                movedViews.emplace(&v, true);
                stillAt.erase(at);
                moving = true;
            }
        }
        const bool ground = !g.chunks.empty() || v.gameObject().layer == layers::Ground;
        items.push_back({&g, model, glm::vec3(model * glm::vec4(g.center, 1.0f)), g.radius * scale,
                         scale, &materialNamed(v.material), static_cast<uint32_t>(items.size()),
                         moving, onQuad, ground, v.underlay});
    });
    auto hasModel = [](const GameObject& o) {
        for (const GameObject* child : o.children())
            if (child->getInChildren<MeshView>()) return true;
        return false;
    };
    scene.forEachObjectOfType<RigidBody>([&](const RigidBody& rb) {
        if (rb.gameObject().layer == layers::Vehicle)
            quads.push_back({&rb.gameObject(), hasModel(rb.gameObject())});
    });
    trimHeap();
}

// False sorts before true, so everything standing on the ground comes before the ground, and each
// group runs from near to far. Squared distances order the same as plain ones and need no root.
void WorldRenderer::Impl::sortNearFirst(glm::vec3 eye) {
    // A plain sort with the gathered order as the last key: as stable as a stable
    // sort, without the buffer that one takes from the heap every frame.
    auto key = [eye](const Item& it) {
        const glm::vec3 d = it.center - eye;
        return std::tuple(it.ground, glm::dot(d, d), it.order);
    };
    std::sort(items.begin(), items.end(),
              [&key](const Item& a, const Item& b) { return key(a) < key(b); });
}

// Undoes `sortNearFirst`. Each `order` is unique within a gather, so the sort restores exactly one
// sequence.
void WorldRenderer::Impl::sortAsGathered() {
    std::sort(items.begin(), items.end(),
              [](const Item& a, const Item& b) { return a.order < b.order; });
}

// Picks what to draw for one chunk: the chunk itself while it is near or has no far version,
// otherwise the far mesh's chunk for the same cell. A negative entry in `farOfCell` yields a null
// chunk, which the caller must skip.
std::pair<const GpuMesh*, const MeshChunk*> WorldRenderer::Impl::patchFor(
    const GpuMesh& g, const MeshChunk& c, glm::vec3 at, float radius, glm::vec3 eye,
    float farFrom) {
    if (!g.far || g.far->chunks.empty() || !drawnFar(radius, glm::length(at - eye), farFrom))
        return {&g, &c};
    const int k = g.farOfCell[static_cast<std::size_t>(c.cell)];
    if (k < 0) return {g.far.get(), nullptr};
    return {g.far.get(), &g.far->chunks[static_cast<std::size_t>(k)]};
}

// The same choice for a mesh drawn in one piece. With `farFrom` at 100 and a radius of 20, the far
// version takes over beyond a distance of 120.
const GpuMesh& WorldRenderer::Impl::wholeFor(const Item& it, glm::vec3 eye, float farFrom) {
    const GpuMesh& g = *it.gpu;
    return g.far && drawnFar(it.radius, glm::length(it.center - eye), farFrom) ? *g.far : g;
}

void WorldRenderer::Impl::drawPatchesNearFirst(const Program& p) const {
    // The patches the eye stands in all lie at no distance: of those the smaller
    // come first, so the road's hides the wide land and verges under it. Ground
    // that lies under other ground comes after all of it.
    std::sort(patches.begin(), patches.end(), [](const Patch& a, const Patch& b) {
        // Item order and first index break the remaining ties, so equal patches do not swap places
        // from frame to frame.
        return std::tie(a.item->underlay, a.distance2, a.chunk->radius, a.item->order,
                        a.chunk->first) < std::tie(b.item->underlay, b.distance2, b.chunk->radius,
                                                   b.item->order, b.chunk->first);
    });
    const Item* current = nullptr;
    const GpuMesh* currentMesh = nullptr;
    for (const Patch& pt : patches) {
        const Item& it = *pt.item;
        // The mesh is compared as well as the item, because one item can have patches from both
        // its near and its far mesh, each with its own vertex array.
        if (&it != current || pt.mesh != currentMesh) {
            setObject(p, *pt.mesh, it.model, it.material->color, it.material->emissive,
                      it.gpu->hasColors);
            current = &it;
            currentMesh = pt.mesh;
        }
        // Index type and size come from the near mesh even when the patch belongs to the far one,
        // so both must use the same index format.
        glDrawElements(GL_TRIANGLES, pt.chunk->count, it.gpu->indexType,
                       reinterpret_cast<const void*>(static_cast<std::uintptr_t>(pt.chunk->first) *
                                                     it.gpu->indexBytes));
    }
    patches.clear();
}

// A positive `focalPixels` turns on near-first patches, far versions of chunks and the dropping of
// tiny things. At zero, cut meshes go through `drawChunks` in item order instead.
void WorldRenderer::Impl::drawGeometry(const Program& p, const Frustum& frustum, bool onMap,
                                       Pick pick, glm::vec3 eye, float focalPixels,
                                       float farFrom) const {
    const bool nearFirst = focalPixels > 0.0f;
    patches.clear();
    for (const Item& it : items) {
        if (pick == Pick::Static && it.moving) continue;
        if (pick == Pick::Moving && !it.moving) continue;
        if (!frustum.sphereVisible(it.center, it.radius)) continue;
        // Only uncut meshes can be dropped for size. With a focal length of 800 pixels, a radius
        // of 0.5 m is drawn up to 400 m away and left out beyond.
        if (focalPixels > 0.0f && it.gpu->chunks.empty() &&
            !largeEnoughToDraw(it.radius, glm::length(it.center - eye), focalPixels,
                               kMinDrawnPixels))
            continue;
        const GpuMesh& g = *it.gpu;
        const Material& mat = *it.material;
        if (g.chunks.empty() && nearFirst && it.ground && !g.far) {
            // Land too small to be cut still goes among the patches, so the road
            // over it hides it.
            const float d = std::max(glm::length(it.center - eye) - it.radius, 0.0f);
            patches.push_back({d * d, &it, &g, &g.whole});
        } else if (g.chunks.empty()) {
            drawGpu(p, wholeFor(it, eye, farFrom), it.model, mat.color, mat.emissive, g.hasColors);
        } else if (nearFirst) {
            for (const MeshChunk& c : g.chunks) {
                const glm::vec3 at = glm::vec3(it.model * glm::vec4(c.center, 1.0f));
                const float r = c.radius * it.scale;
                if (!frustum.sphereVisible(at, r)) continue;
                const auto [mesh, chunk] = patchFor(g, c, at, r, eye, farFrom);
                if (!chunk) continue;
                // Measured to the patch's near side, so a wide flat patch under the
                // camera comes before a hill further on.
                const float d = std::max(glm::length(at - eye) - r, 0.0f);
                // The clamp to zero must come before squaring: an eye 10 m from the centre of a
                // patch of radius 30 would otherwise give -20, squared to 400, and sort as if 20 m
                // away.
                patches.push_back({d * d, &it, mesh, chunk});
            }
        } else {
            drawChunks(p, g, it.model, it.scale, frustum, mat.color, mat.emissive, g.hasColors);
        }
    }
    // The patches wait until the loop has drawn the other meshes, so the depth test can reject
    // ground hidden behind them.
    if (nearFirst) drawPatchesNearFirst(p);
    // Quads are vehicles and so belong to the moving things; a static pass ends here.
    if (pick == Pick::Static) return;
    // A quad that carries its own model is drawn by its meshes above; the map
    // still marks every quad with the stand-in.
    for (const Quad& q : quads)
        if (onMap || !q.hasModel) drawQuad(p, frustum, *q.object, onMap);
}

void WorldRenderer::Impl::drawLampBodies(const Program& p, const std::vector<const Light*>& lights,
                                         bool night, const Frustum& frustum) const {
    for (const Light* l : lights) {
        if (!l->drawBody) continue;
        const GameObject& o = l->gameObject();
        const glm::vec3 at = o.position();
        if (!frustum.sphereVisible(at, glm::length(l->bodySize))) continue;
        const bool on = !l->nightOnly || night;
        // `mat4_cast` expects a unit quaternion, hence the normalising. The object's own scale is
        // not used; `bodySize` alone sets the dimensions.
        const glm::mat4 model = glm::scale(
            glm::translate(glm::mat4(1.0f), at) * glm::mat4_cast(glm::normalize(o.rotation())),
            l->bodySize);
        // An unlit lamp keeps its hue at 55 percent with a faint glow, so the body can still be
        // seen by day.
        const glm::vec4 color(on ? l->color : l->color * 0.55f, 1.0f);
        drawGpu(p, box, model, color, on ? 2.5f : 0.15f, false);
    }
}

}  // namespace eng::render

/*
 * Draws skid marks and particles over the finished world in two blended passes that share one set
 * of GL state. A draw call sets up blending with depth writes off, lays the ground decals first so
 * that puffs blend over them, then the sprites, and puts the state back. Both passes follow one
 * path: collect from the scene into vectors that persist between frames, upload to a stream
 * buffer, set the uniforms, draw. Decal triangles stay on the GPU until their sources change,
 * while sprites are gathered, sorted and uploaded anew for each call. Programs, buffers and vertex
 * arrays come from init, and until it succeeds drawing does nothing.
 */
#include "engine/render/effects_renderer.h"
#include "engine/render/gl_program.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <array>
#include <glm/gtc/type_ptr.hpp>
#include <vector>

#include "engine/object.h"
#include "engine/particles.h"
#include "engine/quality.h"
#include "engine/scene.h"

namespace eng::render {

namespace {

// One sprite per instance; the four corners come from the vertex id (a strip).
constexpr const char* kSpriteVertex = R"(
layout(location = 0) in vec4 aCenterSize;
layout(location = 1) in vec4 aColor;
layout(location = 2) in float aGlow;
uniform mat4 uViewProj;
uniform vec3 uCameraPos;
uniform vec3 uRight;
uniform vec3 uUp;
out vec2 vCorner;
out vec4 vColor;
out float vGlow;
out float vDist;
void main() {
    vec2 corner = vec2(float(gl_VertexID & 1), float(gl_VertexID >> 1)) * 2.0 - 1.0;
    vec3 world = aCenterSize.xyz + (uRight * corner.x + uUp * corner.y) * (0.5 * aCenterSize.w);
    vCorner = corner;
    vColor = aColor;
    vGlow = aGlow;
    vDist = length(world - uCameraPos);
    gl_Position = uViewProj * vec4(world, 1.0);
}
)";

// A soft round puff made here, no texture. Output is premultiplied: glowing particles
// add their light (alpha 0), plain ones cover what is behind them.
constexpr const char* kSpriteFragment = R"(
precision mediump float;
in vec2 vCorner;
in vec4 vColor;
in float vGlow;
in float vDist;
uniform vec3 uAmbient;
uniform vec3 uFogColor;
uniform vec2 uFogRange;
uniform float uFogDensity;
out vec4 fragColor;
void main() {
    float r2 = dot(vCorner, vCorner);
    if (r2 >= 1.0) discard;
    float soft = (1.0 - r2) * (1.0 - r2);
    // Puffs the camera drives into thin out instead of filling the screen.
    float a = clamp(vColor.a * soft, 0.0, 1.0) * smoothstep(0.5, 3.0, vDist);
    vec3 lit = mix(vColor.rgb * uAmbient, vColor.rgb, vGlow);
    float fog = max(smoothstep(uFogRange.x, uFogRange.y, vDist), 1.0 - exp(-uFogDensity * vDist));
    vec3 rgb = mix(lit, uFogColor, fog) * a * (1.0 - fog * vGlow);
    fragColor = vec4(rgb, a * (1.0 - vGlow));
}
)";

// The quads are built in world space on the CPU, so this stage only projects them. The fourth
// component carries the mark's alpha, which keeps a vertex to a single vec4.
constexpr const char* kDecalVertex = R"(
layout(location = 0) in vec4 aPositionAlpha;
uniform mat4 uViewProj;
uniform vec3 uCameraPos;
out float vAlpha;
out float vDist;
void main() {
    vAlpha = aPositionAlpha.w;
    vDist = length(aPositionAlpha.xyz - uCameraPos);
    gl_Position = uViewProj * vec4(aPositionAlpha.xyz, 1.0);
}
)";

// Fog is the stronger of the ranged and the exponential kind. With a range of 100 to 400 and no
// density, a mark 250 away gets smoothstep 0.5, so an alpha of 0.8 is drawn as 0.4. Colour is
// multiplied by that same alpha because the blend function expects premultiplied output.
constexpr const char* kDecalFragment = R"(
precision mediump float;
in float vAlpha;
in float vDist;
uniform vec3 uColor;
uniform vec3 uFogColor;
uniform vec2 uFogRange;
uniform float uFogDensity;
out vec4 fragColor;
void main() {
    float fog = max(smoothstep(uFogRange.x, uFogRange.y, vDist), 1.0 - exp(-uFogDensity * vDist));
    // A mark in the fog is hidden by it, not tinted: it fades out with distance.
    float a = vAlpha * (1.0 - fog);
    fragColor = vec4(uColor * a, a);
}
)";

// Rubber and mud pressed into the ground.
constexpr glm::vec3 kSkidColor{0.045f, 0.04f, 0.035f};
// Decals sit this far above the ground along its normal, with a polygon offset on top.
constexpr float kDecalLift = 0.02f;

// Per-instance record uploaded byte for byte, so its layout must agree with the attribute pointers
// set in init and the locations in the sprite vertex shader.
struct Sprite {
    // World-space centre in xyz and full width in w; the shader halves w to step from the centre
    // to a corner.
    glm::vec4 centerSize;
    glm::vec4 color;
    // 0 is lit by the ambient light and covers what is behind, 1 keeps its own colour and only
    // adds light; values between blend the two.
    float glow;
};

// Sorting these small keys avoids moving whole sprites about; the index points into the gathered
// list and is valid only until that list is next cleared.
struct SortKey {
    float distance2;
    uint32_t index;
};

// A buffer written whole each time it is used; grows, never shrinks.
struct StreamBuffer {
    GLuint vbo = 0;
    std::size_t capacity = 0;  // bytes

    // Leaves the buffer bound to GL_ARRAY_BUFFER. The buffer name never changes, so the vertex
    // arrays that recorded it in init stay valid when the storage is replaced.
    void upload(const void* data, std::size_t bytes) {
        glBindBuffer(GL_ARRAY_BUFFER, vbo);
        if (bytes > capacity) {
            // At least doubling keeps reallocations rare while the load climbs: from 1000 bytes, a
            // request for 1200 gives 2000, and one for 3000 gives exactly 3000.
            capacity = std::max(bytes, capacity * 2);
            glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(capacity), nullptr,
                         GL_DYNAMIC_DRAW);
        } else {
            // Orphan the old storage so the driver need not wait for last frame's draw.
            glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(capacity), nullptr,
                         GL_DYNAMIC_DRAW);
        }
        glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(bytes), data);
    }
};

}  // namespace

// All GL names and scratch storage live here, which keeps GL types out of the header. A name of 0
// means not created yet.
struct EffectsRenderer::Impl {
    GLuint spriteProgram = 0;
    GLuint decalProgram = 0;
    GLuint spriteVao = 0;
    GLuint decalVao = 0;
    StreamBuffer spriteBuffer;
    StreamBuffer decalBuffer;
    // Uniform locations, looked up once in init. The brace initialisers there are positional, so
    // the order of these members must match them.
    struct {
        GLint viewProj, cameraPos, right, up, ambient, fogColor, fogRange, fogDensity;
    } sprite{};
    struct {
        GLint viewProj, cameraPos, color, fogColor, fogRange, fogDensity;
    } decal{};

    // Kept between frames so drawing allocates nothing once they have grown.
    std::vector<Sprite> gathered;
    std::vector<SortKey> order;
    std::vector<Sprite> sorted;
    // Scratch list of marks, refilled only when the decal triangles are rebuilt.
    std::vector<GroundDecal> decals;
    std::vector<glm::vec4> decalVertices;
    // The decal buffer matches these sources at these revisions.
    std::vector<std::pair<const DecalTrail*, uint64_t>> decalSources;
    // This frame's list, built to be compared with decalSources; a member so that its storage is
    // reused.
    std::vector<std::pair<const DecalTrail*, uint64_t>> currentSources;
    // Outlives the frame: when nothing changed, the vertices already in the buffer are drawn again
    // with this count.
    GLsizei decalVertexCount = 0;
    Stats stats;

    // Needs the GL context current if init got as far as linking a program. After an init that
    // failed halfway some names are still 0, which the GL delete calls ignore.
    ~Impl() {
        if (!spriteProgram && !decalProgram) return;  // never initialised: no GL to free
        glDeleteBuffers(1, &spriteBuffer.vbo);
        glDeleteBuffers(1, &decalBuffer.vbo);
        glDeleteVertexArrays(1, &spriteVao);
        glDeleteVertexArrays(1, &decalVao);
        glDeleteProgram(spriteProgram);
        glDeleteProgram(decalProgram);
    }

    void drawDecals(const Scene& scene, const EffectsView& view);
    void drawSprites(const Scene& scene, const EffectsView& view);
};

EffectsRenderer::EffectsRenderer() : impl_(std::make_unique<Impl>()) {}
// Defined here rather than in the header because unique_ptr needs the complete Impl to delete it.
EffectsRenderer::~EffectsRenderer() = default;

const EffectsRenderer::Stats& EffectsRenderer::lastStats() const {
    return impl_->stats;
}

// Call once, with a context current, before the first draw. On failure the programs linked so far
// stay in Impl for its destructor, and draw keeps returning early because one of the two is 0.
bool EffectsRenderer::init(std::string* error) {
    Impl& m = *impl_;
    m.spriteProgram = linkProgram("effects", kSpriteVertex, kSpriteFragment, error);
    if (!m.spriteProgram) return false;
    m.decalProgram = linkProgram("effects", kDecalVertex, kDecalFragment, error);
    if (!m.decalProgram) return false;
    // A uniform the linker dropped gives -1, and setting location -1 is silently ignored, so no
    // lookup needs a check.
    auto at = [](GLuint p, const char* name) { return glGetUniformLocation(p, name); };
    const GLuint sp = m.spriteProgram;
    m.sprite = {at(sp, "uViewProj"), at(sp, "uCameraPos"), at(sp, "uRight"),
                at(sp, "uUp"),       at(sp, "uAmbient"),   at(sp, "uFogColor"),
                at(sp, "uFogRange"), at(sp, "uFogDensity")};
    const GLuint dp = m.decalProgram;
    m.decal = {at(dp, "uViewProj"), at(dp, "uCameraPos"), at(dp, "uColor"),
               at(dp, "uFogColor"), at(dp, "uFogRange"),  at(dp, "uFogDensity")};

    glGenBuffers(1, &m.spriteBuffer.vbo);
    glGenBuffers(1, &m.decalBuffer.vbo);
    glGenVertexArrays(1, &m.spriteVao);
    glGenVertexArrays(1, &m.decalVao);

    // Sprites: one instance each, the corners made in the shader.
    glBindVertexArray(m.spriteVao);
    // Each pointer call below records the buffer bound at that moment in the vertex array, so this
    // bind has to come first. The buffer has no storage yet; upload supplies it later under the
    // same name.
    glBindBuffer(GL_ARRAY_BUFFER, m.spriteBuffer.vbo);
    const auto stride = static_cast<GLsizei>(sizeof(Sprite));
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const void*>(offsetof(Sprite, centerSize)));
    // A divisor of 1 advances the attribute once per instance, so all four corners of a sprite
    // read the same record.
    glVertexAttribDivisor(0, 1);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const void*>(offsetof(Sprite, color)));
    glVertexAttribDivisor(1, 1);
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 1, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const void*>(offsetof(Sprite, glow)));
    glVertexAttribDivisor(2, 1);

    // Decals: plain triangles of position and alpha.
    glBindVertexArray(m.decalVao);
    glBindBuffer(GL_ARRAY_BUFFER, m.decalBuffer.vbo);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, static_cast<GLsizei>(sizeof(glm::vec4)),
                          nullptr);
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return true;
}

// Works in two halves: bring the vertex buffer up to date if its sources differ, then draw
// whatever it holds. Expects the blend and depth state that draw has set.
void EffectsRenderer::Impl::drawDecals(const Scene& scene, const EffectsView& view) {
    // Rebuild the triangles only when a source laid new marks (or the sources changed).
    currentSources.clear();
    const std::vector<DecalTrail*> trails = scene.findObjectsOfType<DecalTrail>();
    // The comparison covers the trails, their order and their revisions, so an added, removed or
    // changed trail each triggers a rebuild.
    for (const DecalTrail* t : trails) currentSources.emplace_back(t, t->decalRevision());
    // Lower qualities draw only the newest share of the marks (the particles' density).
    currentSources.emplace_back(nullptr, static_cast<uint64_t>(std::clamp(view.quality, 0, 4)));
    if (currentSources != decalSources) {
        decalSources = currentSources;
        decals.clear();
        for (const DecalTrail* t : trails) t->appendDecals(decals);
        const float share = qualityProfile(view.quality).particleDensity;
        // Rounds down, and the marks left out come from the front of the list: 10 marks at a share
        // of 0.25 keep 2 and skip the first 8.
        const auto keep = static_cast<std::size_t>(static_cast<float>(decals.size()) * share);
        const std::size_t skip = decals.size() - std::min(decals.size(), keep);
        decalVertices.clear();
        for (std::size_t k = skip; k < decals.size(); ++k) {
            const GroundDecal& d = decals[k];
            const glm::vec3 along = d.to - d.from;
            // Lies in the ground plane, square to the direction of travel; its length is divided
            // out below.
            glm::vec3 side = glm::cross(d.normal, along);
            const float len = glm::length(side);
            // Drops marks without a usable direction, such as from equal to to, before the
            // division by len. Written as negated comparisons so that NaN is dropped too.
            if (!(len > 1e-6f) || !(d.alpha > 0.0f)) continue;
            // Scales to half the width, since the corners go out to both sides: a mark 0.2 wide
            // reaches 0.1 each way.
            side *= 0.5f * d.width / len;
            const glm::vec3 lift = d.normal * kDecalLift;
            const glm::vec3 a = d.from - side + lift, b = d.from + side + lift;
            const glm::vec3 c = d.to + side + lift, e = d.to - side + lift;
            // Two triangles, a-b-c and a-c-e, sharing the diagonal from a to c. Six vertices per
            // mark is what the count in the stats relies on.
            for (const glm::vec3& p : {a, b, c, a, c, e}) decalVertices.emplace_back(p, d.alpha);
        }
        decalVertexCount = static_cast<GLsizei>(decalVertices.size());
        if (decalVertexCount > 0)
            decalBuffer.upload(decalVertices.data(), decalVertices.size() * sizeof(glm::vec4));
    }
    // Taken from the kept count, so it is right on frames that skip the rebuild as well.
    stats.decals = static_cast<std::size_t>(decalVertexCount / 6);
    if (decalVertexCount == 0) return;

    glUseProgram(decalProgram);
    glUniformMatrix4fv(decal.viewProj, 1, GL_FALSE, glm::value_ptr(view.viewProj));
    glUniform3fv(decal.cameraPos, 1, glm::value_ptr(view.cameraPos));
    glUniform3fv(decal.color, 1, glm::value_ptr(kSkidColor));
    glUniform3fv(decal.fogColor, 1, glm::value_ptr(view.fogColor));
    glUniform2fv(decal.fogRange, 1, glm::value_ptr(view.fogRange));
    glUniform1f(decal.fogDensity, std::max(view.fogDensity, 0.0f));
    glEnable(GL_POLYGON_OFFSET_FILL);
    // Negative values pull the marks towards the viewer in depth, so they win against the ground
    // they lie on. Switched off again after the draw so that sprites and later passes are not
    // shifted.
    glPolygonOffset(-1.0f, -4.0f);
    glBindVertexArray(decalVao);
    glDrawArrays(GL_TRIANGLES, 0, decalVertexCount);
    glDisable(GL_POLYGON_OFFSET_FILL);
}

// Gathers the visible particles of all emitters into one list before sorting, because particles of
// different emitters can overlap and must blend in a common order.
void EffectsRenderer::Impl::drawSprites(const Scene& scene, const EffectsView& view) {
    gathered.clear();
    order.clear();
    // Past full fog a sprite is the fog's own colour: not worth a fragment.
    const float reach = view.fogRange.y > 0.0f ? view.fogRange.y : 1e9f;
    const float reach2 = reach * reach;
    for (const ParticleEmitter* e : scene.findObjectsOfType<ParticleEmitter>()) {
        if (e->liveCount() == 0) continue;
        const glm::mat4 toWorld = e->simulationToWorld();
        // World-space emitters already store world positions, so the matrix is skipped for them.
        const bool identity = e->worldSpace;
        for (const Particle& p : e->particles()) {
            const glm::vec3 at =
                identity ? p.position : glm::vec3(toWorld * glm::vec4(p.position, 1.0f));
            const glm::vec3 d = at - view.cameraPos;
            const float d2 = glm::dot(d, d);
            // Compares squares to save a square root per particle; the same squared distance then
            // serves as the sort key.
            if (d2 > reach2) continue;
            const glm::vec4 c = p.color();
            if (!(c.a > 0.0f) && !(p.glow > 0.0f)) continue;
            // The key must be pushed before the sprite, while the size of gathered is still the
            // index the sprite is about to take.
            order.push_back({d2, static_cast<uint32_t>(gathered.size())});
            gathered.push_back({glm::vec4(at, p.size()), c, p.glow});
        }
    }
    stats.particles = gathered.size();
    if (gathered.empty()) return;

    // Back to front: a few hundred keys, cheap next to what blending them costs.
    std::sort(order.begin(), order.end(),
              [](const SortKey& a, const SortKey& b) { return a.distance2 > b.distance2; });
    sorted.clear();
    // Instances are drawn in buffer order, so the sorted order has to be written out as a
    // contiguous array.
    for (const SortKey& k : order) sorted.push_back(gathered[k.index]);
    spriteBuffer.upload(sorted.data(), sorted.size() * sizeof(Sprite));

    glUseProgram(spriteProgram);
    glUniformMatrix4fv(sprite.viewProj, 1, GL_FALSE, glm::value_ptr(view.viewProj));
    glUniform3fv(sprite.cameraPos, 1, glm::value_ptr(view.cameraPos));
    glUniform3fv(sprite.right, 1, glm::value_ptr(view.cameraRight));
    glUniform3fv(sprite.up, 1, glm::value_ptr(view.cameraUp));
    glUniform3fv(sprite.ambient, 1, glm::value_ptr(view.ambient));
    glUniform3fv(sprite.fogColor, 1, glm::value_ptr(view.fogColor));
    glUniform2fv(sprite.fogRange, 1, glm::value_ptr(view.fogRange));
    glUniform1f(sprite.fogDensity, std::max(view.fogDensity, 0.0f));
    glBindVertexArray(spriteVao);
    // Vertex ids 0 to 3 become the corners (-1,-1), (1,-1), (-1,1) and (1,1), which a strip joins
    // into a quad. No vertex attribute holds a corner.
    glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, static_cast<GLsizei>(sorted.size()));
}

void EffectsRenderer::draw(const Scene& scene, const EffectsView& view) {
    Impl& m = *impl_;
    // Cleared before the early return, so a renderer without programs reports zeros rather than
    // old counts.
    m.stats = {};
    if (!m.spriteProgram || !m.decalProgram) return;

    // The only state that is read and put back as found; the depth and blend settings are reset to
    // fixed values at the end.
    const GLboolean culling = glIsEnabled(GL_CULL_FACE);
    glDisable(GL_CULL_FACE);  // sprites and decals are seen from either side
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    // Depth is still tested, so the world hides effects behind it, but not written, or a near puff
    // could cut out another one drawn after it.
    glDepthMask(GL_FALSE);
    glEnable(GL_BLEND);
    // With alpha 0 the background is kept whole and the colour added; with alpha 1 it is replaced.
    // One blend mode therefore serves glowing and plain particles in a single sorted draw.
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);  // premultiplied: covers and glows at once

    m.drawDecals(scene, view);
    m.drawSprites(scene, view);

    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glUseProgram(0);
    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
    glDepthFunc(GL_LESS);
    if (culling) glEnable(GL_CULL_FACE);
}

}  // namespace eng::render

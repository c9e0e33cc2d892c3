// The world renderer: meshes uploaded and cached, the sun's shadow maps, the frame's passes.

#include "engine/render/world_renderer.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/packing.hpp>
#include <glm/gtc/type_ptr.hpp>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "engine/camera.h"
#include "engine/light.h"
#include "engine/mesh.h"
#include "engine/object.h"
#include "engine/physics.h"
#include "engine/quality.h"
#include "engine/render/build_queue.h"
#include "engine/render/effects_renderer.h"
#include "engine/render/gl_program.h"
#include "engine/render/mesh_indices.h"
#include "engine/render/texture_pair.h"
#include "engine/render/view_math.h"
#include "engine/render/world_shaders.h"
#include "engine/scene.h"

namespace eng::render {

namespace {

// Lamps the mesh shader takes at most (the best quality's count), and the texture
// units of the sun's two shadow maps: the static world's, drawn once, and the moving
// things' near the camera, drawn every frame.
constexpr int kMaxLights = 16;
constexpr GLint kShadowUnit = 1;
constexpr GLint kMovingShadowUnit = 2;

struct Material {
    glm::vec4 color;
    float emissive = 0.0f;
};

const Material kUnknownMaterial{{1.0f, 0.0f, 1.0f, 1.0f}, 0.3f};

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
    return {0.75f, 0.75f, 0.75f, 1.0f};
}

// Vertex layout on the GPU, 20 bytes: the position as floats, the normal as signed
// 10-bit fractions (GL_INT_2_10_10_10_REV, x in the low bits; the shaders normalise
// it) and the linear colour as bytes holding its square root, which the vertex shader
// squares back: that spends the byte's steps where the eye tells shades apart, so no
// colour moves by as much as a step of the 8-bit screen. Alpha is kept as it is. The
// meshes' colours lie in 0..1 (anything outside is clamped).
struct Vertex {
    glm::vec3 position;
    uint32_t normal;
    uint32_t color;

    Vertex() = default;
    Vertex(const glm::vec3& p, const glm::vec3& n, const glm::vec4& c)
        : position(p),
          normal(glm::packSnorm3x10_1x2(glm::vec4(n, 0.0f))),
          color(glm::packUnorm4x8(glm::vec4(glm::sqrt(glm::max(glm::vec3(c), 0.0f)), c.a))) {}
};
static_assert(sizeof(Vertex) == 20, "the vertex layout is packed");

// A run of a mesh's index buffer whose triangles lie close together, with a sphere
// around them (in the mesh's own frame) for culling.
struct MeshChunk {
    GLsizei first = 0;
    GLsizei count = 0;
    int cell = 0;  // of the grid the mesh was cut by
    glm::vec3 center{0.0f};
    float radius = 0.0f;
};

struct GpuMesh {
    GLuint vao = 0;
    GLuint vbo = 0;
    GLuint ibo = 0;
    GLsizei indexCount = 0;
    GLenum indexType = GL_UNSIGNED_INT;  // GL_UNSIGNED_SHORT for meshes small enough
    std::uintptr_t indexBytes = 4;
    bool hasColors = false;
    // A sphere around the vertices, in the mesh's own frame, for culling.
    glm::vec3 center{0.0f};
    float radius = 0.0f;
    // A large mesh (the ground, the road) is split into patches culled one by one;
    // empty for the others, which are drawn whole.
    std::vector<MeshChunk> chunks;
    // The mesh's far version, cut by the same grid: a patch of it stands for the patch
    // of the same cell here (farOfCell: its index in far->chunks, or -1).
    std::shared_ptr<GpuMesh> far;
    std::vector<int> farOfCell;
    // All of it as one patch, for a ground mesh too small to be cut.
    MeshChunk whole;
};

// Meshes with at least this many triangles spread wider than this are cut into a
// grid of at most kChunkGrid x kChunkGrid patches (no smaller than kChunkMinCell).
constexpr std::size_t kChunkMinTriangles = 2048;
constexpr float kChunkMinRadius = 60.0f;
constexpr int kChunkGrid = 8;
constexpr float kChunkMinCell = 32.0f;

// Groups the triangles of `indices` by the grid cell (across x and z) their centre
// falls in, keeping their order within a cell; fills `chunks` with the runs and
// returns the reordered indices. The grid is over the bounds `lo`..`hi`.
std::vector<uint32_t> chunkTriangles(const std::vector<glm::vec3>& positions,
                                     const std::vector<uint32_t>& indices, glm::vec3 lo,
                                     glm::vec3 hi, std::vector<MeshChunk>& chunks) {
    const float cellX = std::max(kChunkMinCell, (hi.x - lo.x) / static_cast<float>(kChunkGrid));
    const float cellZ = std::max(kChunkMinCell, (hi.z - lo.z) / static_cast<float>(kChunkGrid));
    auto cellOf = [&](std::size_t t) {
        const glm::vec3 c = (positions[indices[t * 3]] + positions[indices[t * 3 + 1]] +
                             positions[indices[t * 3 + 2]]) /
                            3.0f;
        const int cx = std::clamp(static_cast<int>((c.x - lo.x) / cellX), 0, kChunkGrid - 1);
        const int cz = std::clamp(static_cast<int>((c.z - lo.z) / cellZ), 0, kChunkGrid - 1);
        return cz * kChunkGrid + cx;
    };
    const std::size_t triangles = indices.size() / 3;
    std::vector<int> cell(triangles);
    std::array<std::size_t, kChunkGrid * kChunkGrid + 1> start{};
    for (std::size_t t = 0; t < triangles; ++t) {
        cell[t] = cellOf(t);
        ++start[static_cast<std::size_t>(cell[t]) + 1];
    }
    for (std::size_t k = 1; k < start.size(); ++k) start[k] += start[k - 1];
    std::vector<uint32_t> out(triangles * 3);
    auto next = start;
    for (std::size_t t = 0; t < triangles; ++t) {
        const std::size_t at = next[static_cast<std::size_t>(cell[t])]++ * 3;
        for (std::size_t k = 0; k < 3; ++k) out[at + k] = indices[t * 3 + k];
    }
    for (std::size_t k = 0; k + 1 < start.size(); ++k) {
        if (start[k] == start[k + 1]) continue;
        MeshChunk c;
        c.first = static_cast<GLsizei>(start[k] * 3);
        c.cell = static_cast<int>(k);
        c.count = static_cast<GLsizei>((start[k + 1] - start[k]) * 3);
        glm::vec3 clo = positions[out[start[k] * 3]];
        glm::vec3 chi = clo;
        for (std::size_t i = start[k] * 3; i < start[k + 1] * 3; ++i) {
            clo = glm::min(clo, positions[out[i]]);
            chi = glm::max(chi, positions[out[i]]);
        }
        c.center = (clo + chi) * 0.5f;
        for (std::size_t i = start[k] * 3; i < start[k + 1] * 3; ++i)
            c.radius = std::max(c.radius, glm::length(positions[out[i]] - c.center));
        chunks.push_back(c);
    }
    return out;
}

GpuMesh upload(const std::vector<Vertex>& vertices, const std::vector<uint32_t>& indices,
               bool hasColors) {
    GpuMesh g;
    g.hasColors = hasColors;
    g.indexCount = static_cast<GLsizei>(indices.size());
    glGenVertexArrays(1, &g.vao);
    glGenBuffers(1, &g.vbo);
    glGenBuffers(1, &g.ibo);
    glBindVertexArray(g.vao);
    glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(Vertex)),
                 vertices.data(), GL_STATIC_DRAW);
    {
        const PackedIndices packed = packIndices(indices, vertices.size());
        g.indexType = packed.indexBytes == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT;
        g.indexBytes = static_cast<std::uintptr_t>(packed.indexBytes);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ibo);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(packed.bytes.size()),
                     packed.bytes.data(), GL_STATIC_DRAW);
    }
    const auto stride = static_cast<GLsizei>(sizeof(Vertex));
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const void*>(offsetof(Vertex, position)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 4, GL_INT_2_10_10_10_REV, GL_TRUE, stride,
                          reinterpret_cast<const void*>(offsetof(Vertex, normal)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                          reinterpret_cast<const void*>(offsetof(Vertex, color)));
    glBindVertexArray(0);
    return g;
}

// With `grid` (the bounds of the mesh it is the far version of), cut by that grid
// whatever its size.
GpuMesh upload(const RenderMesh& mesh, const std::pair<glm::vec3, glm::vec3>* grid = nullptr) {
    const std::size_t n = mesh.positions.size();
    const bool hasNormals = mesh.normals.size() == n;
    const bool hasColors = mesh.colors.size() == n;
    std::vector<Vertex> vertices(n);
    for (std::size_t i = 0; i < n; ++i)
        vertices[i] = Vertex(mesh.positions[i], hasNormals ? mesh.normals[i] : glm::vec3(0, 1, 0),
                             hasColors ? mesh.colors[i] : glm::vec4(1.0f));
    // An index past the vertices would read outside the buffer: draw such a mesh
    // without its triangles rather than risk it.
    const bool indicesFit =
        std::all_of(mesh.indices.begin(), mesh.indices.end(), [n](uint32_t i) { return i < n; });
    const std::size_t whole = mesh.indices.size() / 3 * 3;
    std::vector<uint32_t> indices;
    if (indicesFit)
        indices.assign(mesh.indices.begin(),
                       mesh.indices.begin() + static_cast<std::ptrdiff_t>(whole));
    glm::vec3 center(0.0f);
    float radius = 0.0f;
    glm::vec3 lo(0.0f);
    glm::vec3 hi(0.0f);
    if (n > 0) {
        lo = hi = mesh.positions[0];
        for (const glm::vec3& p : mesh.positions) {
            lo = glm::min(lo, p);
            hi = glm::max(hi, p);
        }
        center = (lo + hi) * 0.5f;
        for (const glm::vec3& p : mesh.positions)
            radius = std::max(radius, glm::length(p - center));
    }
    std::vector<MeshChunk> chunks;
    if (grid)
        indices = chunkTriangles(mesh.positions, indices, grid->first, grid->second, chunks);
    else if (indices.size() / 3 >= kChunkMinTriangles && radius >= kChunkMinRadius)
        indices = chunkTriangles(mesh.positions, indices, lo, hi, chunks);
    GpuMesh g = upload(vertices, indices, hasColors);
    g.center = center;
    g.radius = radius;
    g.whole = {0, g.indexCount, -1, center, radius};
    if (chunks.size() > 1 || grid) g.chunks = std::move(chunks);
    if (mesh.far && !grid) {
        const std::pair<glm::vec3, glm::vec3> bounds(lo, hi);
        g.far = std::make_shared<GpuMesh>(upload(*mesh.far, g.chunks.empty() ? nullptr : &bounds));
        if (g.far->chunks.empty() != g.chunks.empty()) g.far->chunks.clear();
        g.farOfCell.assign(kChunkGrid * kChunkGrid, -1);
        for (std::size_t k = 0; k < g.far->chunks.size(); ++k)
            g.farOfCell[static_cast<std::size_t>(g.far->chunks[k].cell)] = static_cast<int>(k);
    }
    return g;
}

void release(GpuMesh& g) {
    if (g.far) release(*g.far);
    glDeleteVertexArrays(1, &g.vao);
    glDeleteBuffers(1, &g.vbo);
    glDeleteBuffers(1, &g.ibo);
    g = GpuMesh{};
}

// A unit cube centred on the origin, faces wound outwards.
GpuMesh unitBox() {
    std::vector<Vertex> vertices;
    std::vector<uint32_t> indices;
    const std::array<glm::vec3, 3> axes = {glm::vec3(1, 0, 0), glm::vec3(0, 1, 0),
                                           glm::vec3(0, 0, 1)};
    for (int a = 0; a < 3; ++a)
        for (float side : {1.0f, -1.0f}) {
            const glm::vec3 n = axes[static_cast<std::size_t>(a)] * side;
            const glm::vec3 u = axes[static_cast<std::size_t>((a + 1) % 3)] * side;
            const glm::vec3 v = axes[static_cast<std::size_t>((a + 2) % 3)];  // u x v = n
            const auto base = static_cast<uint32_t>(vertices.size());
            for (const glm::vec2 c :
                 {glm::vec2(-1, -1), glm::vec2(1, -1), glm::vec2(1, 1), glm::vec2(-1, 1)})
                vertices.emplace_back((n + u * c.x + v * c.y) * 0.5f, n, glm::vec4(1.0f));
            for (uint32_t k : {0u, 1u, 2u, 0u, 2u, 3u}) indices.push_back(base + k);
        }
    GpuMesh g = upload(vertices, indices, false);
    g.radius = 0.8660254f;  // half the cube's diagonal
    return g;
}

// Uniform locations of one of the world's programs; -1 (ignored by GL) where the
// program has no such uniform.
struct Program {
    GLuint id = 0;
    GLint model = -1, normalMatrix = -1, viewProj = -1, baseColor = -1, useVertexColor = -1,
          emissive = -1, sunDir = -1, sunColor = -1, ambientSky = -1, ambientGround = -1,
          fogColor = -1, cameraPos = -1, fogRange = -1, fogDensity = -1, lightPos = -1,
          lightColor = -1, lightDir = -1, shadowMatrix = -1, shadowNormalOffset = -1,
          shadowMap = -1, staticShadowMatrix = -1, staticNormalOffset = -1, staticShadowMap = -1;

    bool build(const char* vertex, const char* fragment, const char* defines, std::string* error) {
        id = linkProgram("world", vertex, fragment, error, defines);
        if (!id) return false;
        auto at = [this](const char* name) { return glGetUniformLocation(id, name); };
        model = at("uModel");
        normalMatrix = at("uNormalMatrix");
        viewProj = at("uViewProj");
        baseColor = at("uBaseColor");
        useVertexColor = at("uUseVertexColor");
        emissive = at("uEmissive");
        sunDir = at("uSunDir");
        sunColor = at("uSunColor");
        ambientSky = at("uAmbientSky");
        ambientGround = at("uAmbientGround");
        fogColor = at("uFogColor");
        cameraPos = at("uCameraPos");
        fogRange = at("uFogRange");
        fogDensity = at("uFogDensity");
        lightPos = at("uLightPos");
        lightColor = at("uLightColor");
        lightDir = at("uLightDir");
        shadowMatrix = at("uShadowMatrix");
        shadowNormalOffset = at("uShadowNormalOffset");
        shadowMap = at("uShadowMap");
        staticShadowMatrix = at("uStaticShadowMatrix");
        staticNormalOffset = at("uStaticNormalOffset");
        staticShadowMap = at("uStaticShadowMap");
        return true;
    }
};

// An offscreen framebuffer: a colour texture and a depth renderbuffer, or (for the
// shadow map) a depth texture alone.
struct Target {
    GLuint fbo = 0;
    GLuint color = 0;
    GLuint depth = 0;  // renderbuffer, or the shadow map's texture
    bool depthTexture = false;
    bool depthShared = false;  // the renderbuffer belongs to someone else
    int width = 0;
    int height = 0;
};

void release(Target& t) {
    if (t.fbo) glDeleteFramebuffers(1, &t.fbo);
    if (t.color) glDeleteTextures(1, &t.color);
    if (t.depth && !t.depthShared) {
        if (t.depthTexture)
            glDeleteTextures(1, &t.depth);
        else
            glDeleteRenderbuffers(1, &t.depth);
    }
    t = Target{};
}

void setTextureSampling(GLint filter) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

// A depth renderbuffer of `w` x `h`.
GLuint depthRenderbuffer(int w, int h) {
    GLuint depth = 0;
    glGenRenderbuffers(1, &depth);
    glBindRenderbuffer(GL_RENDERBUFFER, depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, w, h);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    return depth;
}

// Makes `t` a colour + depth target of `w` x `h`; kept as it is when the size holds.
// With `sharedDepth` (a renderbuffer of the same size) it draws on that one instead
// of a depth buffer of its own.
void ensureColorTarget(Target& t, int w, int h, GLuint sharedDepth = 0) {
    if (t.fbo && t.width == w && t.height == h && (!sharedDepth || t.depth == sharedDepth)) return;
    release(t);
    t.width = w;
    t.height = h;
    glGenTextures(1, &t.color);
    glBindTexture(GL_TEXTURE_2D, t.color);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    setTextureSampling(GL_LINEAR);
    glBindTexture(GL_TEXTURE_2D, 0);
    t.depthShared = sharedDepth != 0;
    t.depth = sharedDepth ? sharedDepth : depthRenderbuffer(w, h);
    glGenFramebuffers(1, &t.fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.color, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, t.depth);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Makes `t` the sun's square depth map of `size` texels, compared on lookup.
void ensureShadowTarget(Target& t, int size) {
    if (t.fbo && t.width == size) return;
    release(t);
    t.width = t.height = size;
    t.depthTexture = true;
    glGenTextures(1, &t.depth);
    glBindTexture(GL_TEXTURE_2D, t.depth);
    // Sixteen bits: the boxes are at most a few hundred metres deep, and the static
    // world's map covers all of it at half the memory of 24.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT16, size, size, 0, GL_DEPTH_COMPONENT,
                 GL_UNSIGNED_SHORT, nullptr);
    setTextureSampling(GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenFramebuffers(1, &t.fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, t.depth, 0);
    const GLenum none = GL_NONE;
    glDrawBuffers(1, &none);
    glReadBuffer(GL_NONE);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Where a camera looks from and what it sees.
struct View {
    glm::mat4 viewProj{1.0f};
    glm::vec3 eye{0.0f};
    glm::vec3 right{1.0f, 0.0f, 0.0f};
    glm::vec3 up{0.0f, 1.0f, 0.0f};
    glm::vec3 forward{0.0f, 0.0f, 1.0f};
    float farClip = 100.0f;
};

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
    v.right = rotation * glm::vec3(1, 0, 0);
    v.up = rotation * glm::vec3(0, 1, 0);
    v.forward = rotation * glm::vec3(0, 0, 1);
    return v;
}

// How the world is lit and fogged in one pass.
struct Lighting {
    glm::vec3 sunDir{0.0f, 1.0f, 0.0f};
    glm::vec3 sunColor{1.0f};
    glm::vec3 ambientSky{0.3f};
    glm::vec3 ambientGround{0.2f};
    glm::vec3 fogColor{0.7f};
    glm::vec2 fogRange{1.0e6f, 2.0e6f};
    float fogDensity = 0.0f;
};

// The lamps lighting a pass, packed as the mesh shader takes them.
struct LampUniforms {
    int count = 0;
    std::array<glm::vec4, kMaxLights> position{};  // xyz, range
    std::array<glm::vec3, kMaxLights> color{};     // times intensity
    std::array<glm::vec4, kMaxLights> axis{};      // spot axis, cosine of the cone's edge
};

// The lamp slots of the shader variant that takes `count` lamps.
int lampSlots(int count) {
    if (count <= 0) return 0;
    int slots = 2;
    while (slots < count && slots < kMaxLights) slots *= 2;
    return slots;
}

// Quads seen on the map: this much larger than they are, and glowing.
constexpr float kMapRacerScale = 3.2f;
constexpr float kMapRacerGlow = 0.8f;
// The moving things' shadow box: half its width, how far it reaches along the sun's
// rays, and how far ahead of the camera its centre lies.
constexpr float kShadowHalfExtent = 30.0f;
constexpr float kShadowDepthHalf = 150.0f;
constexpr float kShadowAhead = 12.0f;
// Props and trees whose bounding radius spans less than this many pixels are left out
// of the picture (the fog has all but hidden them by then).
constexpr float kMinDrawnPixels = 1.0f;
// Free heap worth handing back to the system after meshes are uploaded.
constexpr std::size_t kTrimAfterBytes = 1u << 20;

}  // namespace

struct WorldRenderer::Impl {
    GLuint skyProgram = 0;
    // Lit variants by shadows and lamp slots, built when first needed.
    std::unordered_map<int, Program> lit;
    Program depth;
    Program overlay;      // the moving things' shadows, built when first needed
    GLuint emptyVao = 0;  // core profile draws need a vertex array bound
    GpuMesh box;
    EffectsRenderer effects;
    bool effectsReady = false;
    bool initialised = false;  // GL objects made: there is GL to free
    // The shaders, built after the window's first frame (see buildNext()).
    BuildQueue builds;

    // A camera's texture in two copies: one drawn into while the UI shows the other.
    // Depth matters only while a copy is drawn, so both draw on one depth buffer.
    struct Copies {
        std::array<Target, 2> copies;
        GLuint depth = 0;
        int depthSize = 0;
        TexturePair pair;
    };
    Target sceneTarget;                                     // the world below full resolution
    Target shadowTarget;                                    // the moving things' sun depth
    Target staticShadowTarget;                              // the static world's, drawn once
    std::unordered_map<std::string, Copies> renderTargets;  // cameras' textures by name
    unsigned frameCount = 0;
    uint64_t framesDrawn = 0;

    struct Cached {
        std::weak_ptr<const RenderMesh> mesh;
        GpuMesh gpu;
    };
    std::unordered_map<const RenderMesh*, Cached> cache;

    struct {
        GLint invViewProj, zenith, horizon, sunDir, sunColor, discSharpness;
    } sky{};

    ~Impl() {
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

    // The GPU copy of a mesh, uploaded the first time it is drawn; then the mesh's own
    // arrays are freed (the ground keeps what the dust reads), so a mesh is uploaded
    // once for the renderer's life and never again from the same object.
    const GpuMesh& gpuFor(const std::shared_ptr<const RenderMesh>& m, bool ground) {
        auto [it, fresh] = cache.try_emplace(m.get());
        Cached& c = it->second;
        // A dead entry at the same address is a different mesh that reused it.
        if (!fresh && c.mesh.expired()) release(c.gpu);
        if (fresh || c.mesh.expired()) {
            c.mesh = m;
            c.gpu = upload(*m);
            freedSinceTrim += m->freeUploaded(ground);
            if (m->far) freedSinceTrim += m->far->freeUploaded(false);
        }
        return c.gpu;
    }

    // The meshes' arrays freed since the heap was last handed back to the system: the
    // first frame of a scene frees tens of megabytes, which would otherwise stay in
    // the process as free heap.
    std::size_t freedSinceTrim = 0;
    void trimHeap() {
        if (freedSinceTrim < kTrimAfterBytes) return;
        freedSinceTrim = 0;
#if defined(__GLIBC__)
        malloc_trim(0);
#endif
    }

    void dropDeadMeshes() {
        for (auto it = cache.begin(); it != cache.end();) {
            if (it->second.mesh.expired()) {
                release(it->second.gpu);
                it = cache.erase(it);
            } else {
                ++it;
            }
        }
    }

    static void setObject(const Program& p, const GpuMesh& g, const glm::mat4& model,
                          const glm::vec4& color, float emissive, bool useVertexColor) {
        const glm::mat3 normalMatrix = glm::transpose(glm::inverse(glm::mat3(model)));
        glUniformMatrix4fv(p.model, 1, GL_FALSE, glm::value_ptr(model));
        glUniformMatrix3fv(p.normalMatrix, 1, GL_FALSE, glm::value_ptr(normalMatrix));
        glUniform4fv(p.baseColor, 1, glm::value_ptr(color));
        glUniform1f(p.useVertexColor, useVertexColor ? 1.0f : 0.0f);
        glUniform1f(p.emissive, emissive);
        glBindVertexArray(g.vao);
    }

    static void drawGpu(const Program& p, const GpuMesh& g, const glm::mat4& model,
                        const glm::vec4& color, float emissive, bool useVertexColor) {
        if (g.indexCount == 0) return;
        setObject(p, g, model, color, emissive, useVertexColor);
        glDrawElements(GL_TRIANGLES, g.indexCount, g.indexType, nullptr);
    }

    // A split mesh: only its patches inside the frustum, neighbouring runs drawn as one.
    static void drawChunks(const Program& p, const GpuMesh& g, const glm::mat4& model, float scale,
                           const Frustum& frustum, const glm::vec4& color, float emissive,
                           bool useVertexColor) {
        bool objectSet = false;
        GLsizei runFirst = 0;
        GLsizei runCount = 0;
        auto flush = [&] {
            if (runCount == 0) return;
            if (!objectSet) setObject(p, g, model, color, emissive, useVertexColor);
            objectSet = true;
            glDrawElements(GL_TRIANGLES, runCount, g.indexType,
                           reinterpret_cast<const void*>(static_cast<std::uintptr_t>(runFirst) *
                                                         g.indexBytes));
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
        flush();
    }

    // A stand-in quad-bike: the body box (from its collider when it has one) and
    // four wheels at the corners of its underside. On the map it is drawn larger and
    // glowing, so it reads as a dot.
    void drawQuad(const Program& p, const Frustum& frustum, const GameObject& o, bool onMap) const {
        glm::vec3 size{1.2f, 0.7f, 2.0f};
        glm::vec3 center{0.0f, 0.45f, 0.0f};
        if (const auto* collider = o.get<BoxCollider>()) {
            size = collider->size;
            center = collider->center;
        }
        const float grow = onMap ? kMapRacerScale : 1.0f;
        const float glow = onMap ? kMapRacerGlow : 0.0f;
        glm::mat4 world = o.localToWorld();
        if (!frustum.sphereVisible(glm::vec3(world * glm::vec4(center, 1.0f)),
                                   glm::length(size) * grow))
            return;
        if (onMap) world = glm::scale(glm::translate(world, center), glm::vec3(grow));
        if (onMap) center = glm::vec3(0.0f);
        const glm::vec4 body = racerColor(o.tag);
        drawGpu(p, box, glm::scale(glm::translate(world, center), size), body, glow, false);
        if (onMap) return;
        const glm::vec3 seat{size.x * 0.45f, size.y * 0.35f, size.z * 0.3f};
        drawGpu(
            p, box,
            glm::scale(glm::translate(world, center + glm::vec3(0, size.y * 0.6f, -size.z * 0.1f)),
                       seat),
            glm::vec4(0.08f, 0.08f, 0.09f, 1.0f), 0.0f, false);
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

    // What the passes of one frame draw, gathered once: the meshes with their
    // transforms and materials, and the quads drawn as stand-ins.
    struct Item {
        const GpuMesh* gpu;
        glm::mat4 model;
        glm::vec3 center;  // of the bounding sphere, in the world
        float radius;
        float scale;
        const Material* material;
        uint32_t order;  // gathered as n-th: ties in the draw order keep the scene's order
        bool moving;     // cast into the moving things' shadow map, not the static one
        bool onQuad;     // part of a quad's model
        bool ground;     // cut in patches, or on the ground's layer: drawn nearest first
    };
    std::vector<Item> items;
    struct Quad {
        const GameObject* object;
        bool hasModel;  // drawn by its own meshes, except on the map
    };
    std::vector<Quad> quads;

    // Meshes of the scene that have moved since they were first drawn (a pickup that
    // spins, a prop knocked over), and where the others were: a mesh that moves leaves
    // the static shadow map, which is drawn again without it.
    const Scene* trackedScene = nullptr;
    std::unordered_map<const MeshView*, glm::mat4> stillAt;
    std::unordered_map<const MeshView*, bool> movedViews;

    static bool onVehicle(const GameObject& o) {
        for (const GameObject* a = &o; a; a = a->parent())
            if (a->layer == layers::Vehicle) return true;
        return false;
    }

    // A mesh on a quad or on any body the physics moves.
    static bool onMovingBody(const GameObject& o) {
        for (const GameObject* a = &o; a; a = a->parent()) {
            if (a->layer == layers::Vehicle) return true;
            if (const auto* rb = a->get<RigidBody>(); rb && (rb->mass > 0.0f || rb->isKinematic))
                return true;
        }
        return false;
    }

    void gather(const Scene& scene) {
        items.clear();
        quads.clear();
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
            const float scale =
                std::max({glm::length(m3[0]), glm::length(m3[1]), glm::length(m3[2])});
            const bool onQuad = onVehicle(v.gameObject());
            bool moving = onQuad || movedViews.count(&v) > 0 || onMovingBody(v.gameObject());
            if (!moving) {
                auto [at, fresh] = stillAt.try_emplace(&v, model);
                if (!fresh && at->second != model) {
                    movedViews.emplace(&v, true);
                    stillAt.erase(at);
                    moving = true;
                }
            }
            const bool ground = !g.chunks.empty() || v.gameObject().layer == layers::Ground;
            items.push_back({&g, model, glm::vec3(model * glm::vec4(g.center, 1.0f)),
                             g.radius * scale, scale, &materialNamed(v.material),
                             static_cast<uint32_t>(items.size()), moving, onQuad, ground});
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

    // Near things first and the ground (the meshes cut in patches) last, so the
    // pixels of ground hidden behind bikes, props and trees fail the depth test
    // before they are shaded.
    void sortNearFirst(glm::vec3 eye) {
        // A plain sort with the gathered order as the last key: as stable as a stable
        // sort, without the buffer that one takes from the heap every frame.
        auto key = [eye](const Item& it) {
            const glm::vec3 d = it.center - eye;
            return std::tuple(it.ground, glm::dot(d, d), it.order);
        };
        std::sort(items.begin(), items.end(),
                  [&key](const Item& a, const Item& b) { return key(a) < key(b); });
    }

    // Back to the order the meshes were gathered in.
    void sortAsGathered() {
        std::sort(items.begin(), items.end(),
                  [](const Item& a, const Item& b) { return a.order < b.order; });
    }

    // Which of the gathered meshes a pass draws.
    enum class Pick { All, Static, Moving };

    // Every gathered mesh inside the frustum that `pick` takes, then the quads (not in
    // the static pass). With a `focalPixels` above 0, small meshes far from `eye` are
    // left out.
    // The patches of the split meshes (the ground, the road, the verges) a view
    // sees, nearest first across all of them: a near hill then hides the ground behind
    // it before that is shaded, and the road the terrain under it.
    struct Patch {
        float distance2;
        const Item* item;
        const GpuMesh* mesh;  // the item's mesh or its far version
        const MeshChunk* chunk;
    };

    // The patch of `g` (or its far version's, beyond `farFrom` from `eye`) that draws
    // `c`'s cell; null when the far version has nothing there.
    static std::pair<const GpuMesh*, const MeshChunk*> patchFor(const GpuMesh& g,
                                                                const MeshChunk& c, glm::vec3 at,
                                                                float radius, glm::vec3 eye,
                                                                float farFrom) {
        if (!g.far || g.far->chunks.empty() || !drawnFar(radius, glm::length(at - eye), farFrom))
            return {&g, &c};
        const int k = g.farOfCell[static_cast<std::size_t>(c.cell)];
        if (k < 0) return {g.far.get(), nullptr};
        return {g.far.get(), &g.far->chunks[static_cast<std::size_t>(k)]};
    }

    // The whole of `it`'s mesh, or its far version.
    static const GpuMesh& wholeFor(const Item& it, glm::vec3 eye, float farFrom) {
        const GpuMesh& g = *it.gpu;
        return g.far && drawnFar(it.radius, glm::length(it.center - eye), farFrom) ? *g.far : g;
    }
    mutable std::vector<Patch> patches;

    void drawPatchesNearFirst(const Program& p) const {
        // The patches the eye stands in all lie at no distance: of those the smaller
        // come first, so the road's hides the wide land and verges under it.
        std::sort(patches.begin(), patches.end(), [](const Patch& a, const Patch& b) {
            return std::tie(a.distance2, a.chunk->radius, a.item->order, a.chunk->first) <
                   std::tie(b.distance2, b.chunk->radius, b.item->order, b.chunk->first);
        });
        const Item* current = nullptr;
        const GpuMesh* currentMesh = nullptr;
        for (const Patch& pt : patches) {
            const Item& it = *pt.item;
            if (&it != current || pt.mesh != currentMesh) {
                setObject(p, *pt.mesh, it.model, it.material->color, it.material->emissive,
                          it.gpu->hasColors);
                current = &it;
                currentMesh = pt.mesh;
            }
            glDrawElements(GL_TRIANGLES, pt.chunk->count, it.gpu->indexType,
                           reinterpret_cast<const void*>(
                               static_cast<std::uintptr_t>(pt.chunk->first) * it.gpu->indexBytes));
        }
        patches.clear();
    }

    void drawGeometry(const Program& p, const Frustum& frustum, bool onMap, Pick pick = Pick::All,
                      glm::vec3 eye = glm::vec3(0.0f), float focalPixels = 0.0f,
                      float farFrom = 0.0f) const {
        const bool nearFirst = focalPixels > 0.0f;
        patches.clear();
        for (const Item& it : items) {
            if (pick == Pick::Static && it.moving) continue;
            if (pick == Pick::Moving && !it.moving) continue;
            if (!frustum.sphereVisible(it.center, it.radius)) continue;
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
                drawGpu(p, wholeFor(it, eye, farFrom), it.model, mat.color, mat.emissive,
                        g.hasColors);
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
                    patches.push_back({d * d, &it, mesh, chunk});
                }
            } else {
                drawChunks(p, g, it.model, it.scale, frustum, mat.color, mat.emissive, g.hasColors);
            }
        }
        if (nearFirst) drawPatchesNearFirst(p);
        if (pick == Pick::Static) return;
        // A quad that carries its own model is drawn by its meshes above; the map
        // still marks every quad with the stand-in.
        for (const Quad& q : quads)
            if (onMap || !q.hasModel) drawQuad(p, frustum, *q.object, onMap);
    }

    // The lamps themselves: bright while lit, a pale lens by day.
    void drawLampBodies(const Program& p, const std::vector<const Light*>& lights, bool night,
                        const Frustum& frustum) const {
        for (const Light* l : lights) {
            if (!l->drawBody) continue;
            const GameObject& o = l->gameObject();
            const glm::vec3 at = o.position();
            if (!frustum.sphereVisible(at, glm::length(l->bodySize))) continue;
            const bool on = !l->nightOnly || night;
            const glm::mat4 model = glm::scale(
                glm::translate(glm::mat4(1.0f), at) * glm::mat4_cast(glm::normalize(o.rotation())),
                l->bodySize);
            const glm::vec4 color(on ? l->color : l->color * 0.55f, 1.0f);
            drawGpu(p, box, model, color, on ? 2.5f : 0.15f, false);
        }
    }

    static void setLighting(const Program& p, const Lighting& l, const View& v) {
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

    // The lit program for shadows on or off and `slots` lamps; null when it does not
    // build (the plainest and fullest were checked before the world's first frame).
    const Program* litProgram(bool shadows, int slots, std::string* error = nullptr) {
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

    // Fills every slot of `p`: the lamps, then black ones far away.
    static void setLamps(const Program& p, const LampUniforms& lamps, int slots) {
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

    static void opaqueState() {
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
        glDepthMask(GL_TRUE);
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
        glFrontFace(GL_CW);
        glDisable(GL_BLEND);
    }

    // Drawn after the opaque world, at the far plane with the depth test on, so only
    // the pixels nothing else covers are shaded as sky.
    void drawSky(const SkyMaterial& skyMat, glm::vec3 sunDir, const View& v) const {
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
    }

    // The rectangles of the world's target (x, y, width, height) the moving things'
    // shadows can fall in, and the world boxes they cover, overlapping ones merged so
    // no pixel is darkened twice.
    struct ShadeRect {
        glm::vec2 lo, hi;    // pixels
        glm::vec3 wlo, whi;  // world
    };
    std::vector<ShadeRect> shadeRects;

    void findShadeRects(glm::vec3 sunDir, const View& v, const Frustum& frustum,
                        glm::vec3 boxCenter, const std::array<GLint, 4>& src) {
        shadeRects.clear();
        // A shadow reaches the ground this far below what casts it (a quad over a jump).
        constexpr float kDrop = 3.0f;
        const glm::vec3 along = -sunDir * (kDrop / std::max(sunDir.y, 0.25f));
        // What casts lies in the box `local` (centre and half size in the frame `model`);
        // its shadow in the box swept from there along the sun's rays by kDrop.
        auto add = [&](const glm::mat4& model, glm::vec3 center, glm::vec3 half) {
            std::array<glm::vec3, 16> points;
            for (std::size_t k = 0; k < 8; ++k) {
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
            if (glm::length(glm::vec2(mid.x - boxCenter.x, mid.z - boxCenter.z)) >
                kShadowHalfExtent + r)
                return;
            if (!frustum.sphereVisible(mid, r)) return;
            const glm::vec2 size(static_cast<float>(src[2]), static_cast<float>(src[3]));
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
                if (clip[a].w > kNearW) {
                    include(clip[a]);
                    continue;
                }
                for (std::size_t b = 0; b < 16; ++b)
                    if (clip[b].w > kNearW)
                        include(glm::mix(clip[a], clip[b],
                                         (kNearW - clip[a].w) / (clip[b].w - clip[a].w)));
            }
            lo = glm::max(glm::floor(lo) - 1.0f, glm::vec2(0.0f));
            hi = glm::min(glm::ceil(hi) + 1.0f, size);
            if (hi.x <= lo.x || hi.y <= lo.y) return;
            shadeRects.push_back({lo, hi, wlo, whi});
        };
        for (const Quad& q : quads) {
            const GameObject& o = *q.object;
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
            merged = false;
            for (std::size_t i = 0; i < shadeRects.size() && !merged; ++i)
                for (std::size_t j = i + 1; j < shadeRects.size() && !merged; ++j) {
                    ShadeRect& a = shadeRects[i];
                    const ShadeRect& b = shadeRects[j];
                    if (a.lo.x >= b.hi.x || b.lo.x >= a.hi.x || a.lo.y >= b.hi.y ||
                        b.lo.y >= a.hi.y)
                        continue;
                    a = {glm::min(a.lo, b.lo), glm::max(a.hi, b.hi), glm::min(a.wlo, b.wlo),
                         glm::max(a.whi, b.whi)};
                    shadeRects.erase(shadeRects.begin() + static_cast<std::ptrdiff_t>(j));
                    merged = true;
                }
        }
    }

    // The moving things' shadows over the lit picture (see kOverlayFragment).
    void drawMovingShadows(const Lighting& l, const View& v, const Frustum& frustum,
                           const glm::mat4& shadowMatrix, const std::array<GLint, 4>& src,
                           float farFrom) {
        if (shadeRects.empty()) return;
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
        glDepthFunc(GL_LEQUAL);
        glDepthMask(GL_FALSE);
        glEnable(GL_BLEND);
        glBlendFunc(GL_DST_COLOR, GL_ZERO);
        glEnable(GL_SCISSOR_TEST);
        for (const ShadeRect& r : shadeRects) {
            glScissor(src[0] + static_cast<GLint>(r.lo.x), src[1] + static_cast<GLint>(r.lo.y),
                      static_cast<GLsizei>(r.hi.x - r.lo.x), static_cast<GLsizei>(r.hi.y - r.lo.y));
            // Only what reaches into the rectangle's world box can take a shadow there:
            // anything else would be multiplied by one.
            auto touches = [&r](glm::vec3 center, float radius) {
                return glm::length(glm::clamp(center, r.wlo, r.whi) - center) <= radius;
            };
            for (const Item& it : items) {
                if (it.moving || it.material->emissive > 0.0f) continue;
                if (!touches(it.center, it.radius)) continue;
                if (!frustum.sphereVisible(it.center, it.radius)) continue;
                // The same version of each mesh and patch as the lit pass drew, so the
                // depths match.
                const GpuMesh& g = *it.gpu;
                if (g.chunks.empty()) {
                    drawGpu(p, wholeFor(it, v.eye, farFrom), it.model, it.material->color, 0.0f,
                            false);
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
                    if (set != mesh) setObject(p, *mesh, it.model, it.material->color, 0.0f, false);
                    set = mesh;
                    glDrawElements(
                        GL_TRIANGLES, chunk->count, GL_UNSIGNED_INT,
                        reinterpret_cast<const void*>(static_cast<std::uintptr_t>(chunk->first) *
                                                      sizeof(uint32_t)));
                }
            }
        }
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_BLEND);
        glDepthMask(GL_TRUE);
        glDepthFunc(GL_LESS);
    }

    static glm::mat4 toTexture(const glm::mat4& viewProj) {
        return glm::translate(glm::mat4(1.0f), glm::vec3(0.5f)) *
               glm::scale(glm::mat4(1.0f), glm::vec3(0.5f)) * viewProj;
    }

    // The static world's sun depth over all of it, drawn again only when the scene,
    // the sun, the map's size or the set of still meshes changes (a circuit's first
    // frame, a mesh that starts to move): what it keys on, and what it gave.
    struct StaticShadow {
        const Scene* scene = nullptr;
        glm::vec3 sunDir{0.0f};
        int size = 0;
        std::size_t count = 0;
        std::size_t hash = 0;
        glm::mat4 matrix{1.0f};
        float texelWorld = 0.0f;
    } staticShadow;
    unsigned staticShadowDraws = 0;

    // `size` is the quality's map side; a small world takes a smaller map whose texels
    // are still as fine as the moving things' map's (`finestTexel` metres).
    void bakeStaticShadows(const Scene& scene, glm::vec3 sunDir, int size, float finestTexel) {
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
        fit.texelWorld = extent / static_cast<float>(mapSize);
        ensureShadowTarget(staticShadowTarget, mapSize);
        glBindFramebuffer(GL_FRAMEBUFFER, staticShadowTarget.fbo);
        glViewport(0, 0, mapSize, mapSize);
        depthPassState();
        glUseProgram(depth.id);
        glUniformMatrix4fv(depth.viewProj, 1, GL_FALSE, glm::value_ptr(fit.viewProj));
        drawGeometry(depth, Frustum(fit.viewProj), false, Pick::Static);
        glDisable(GL_POLYGON_OFFSET_FILL);
        k = {&scene, sunDir, size, count, hash, toTexture(fit.viewProj), fit.texelWorld};
        ++staticShadowDraws;
    }

    static void depthPassState() {
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
        glDepthMask(GL_TRUE);
        glClear(GL_DEPTH_BUFFER_BIT);
        // Thin walls and the one-sided ground cast from either side.
        glDisable(GL_CULL_FACE);
        glEnable(GL_POLYGON_OFFSET_FILL);
        glPolygonOffset(1.5f, 3.0f);  // slope-scaled: steep faces are pushed back more
    }

    // The moving things' sun depth (the quads, anything that has moved) from a small
    // box around where the camera looks; returns the matrix that takes world
    // positions to the map's texture coordinates and depth.
    glm::mat4 drawShadowMap(glm::vec3 sunDir, const View& v, int size) {
        ensureShadowTarget(shadowTarget, size);
        glm::vec3 ahead(v.forward.x, 0.0f, v.forward.z);
        ahead = glm::length(ahead) > 1e-3f ? glm::normalize(ahead) : glm::vec3(0.0f);
        const ShadowBox fit = fitShadowBox(sunDir, v.eye + ahead * kShadowAhead, kShadowHalfExtent,
                                           kShadowDepthHalf, size);
        glBindFramebuffer(GL_FRAMEBUFFER, shadowTarget.fbo);
        glViewport(0, 0, size, size);
        depthPassState();
        glUseProgram(depth.id);
        glUniformMatrix4fv(depth.viewProj, 1, GL_FALSE, glm::value_ptr(fit.viewProj));
        drawGeometry(depth, Frustum(fit.viewProj), false, Pick::Moving);
        glDisable(GL_POLYGON_OFFSET_FILL);
        shadowTexelWorld = fit.texelWorld;
        shadowFocus = v.eye + ahead * kShadowAhead;
        return toTexture(fit.viewProj);
    }
    glm::vec3 shadowFocus{0.0f};
    float shadowTexelWorld = 0.0f;

    // A camera with a render target: the world from above into its texture, lit the
    // same by day and night so the track reads, without sky, fog, lamps or shadows.
    void drawToTexture(const Camera& camera, int size, glm::vec3 clearColor) {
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

    // The camera that shows the world (the deepest of those drawn to the window) and
    // the cameras that draw into textures.
    static const Camera* pickCameras(const Scene& scene,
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

    static void clearWindow(int pixelWidth, int pixelHeight, const float (&clearColor)[3]) {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glViewport(0, 0, std::max(pixelWidth, 0), std::max(pixelHeight, 0));
        glDepthMask(GL_TRUE);
        glClearColor(clearColor[0], clearColor[1], clearColor[2], 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }

    // The width of the copy of a camera's texture the UI shows, -1 before there is one.
    int shownWidth(const std::string& name) {
        const Copies& t = renderTargets[name];
        return t.pair.showsEarlierFrame() ? t.copies[static_cast<std::size_t>(t.pair.shown())].width
                                          : -1;
    }

    void drawMaps(const std::vector<const Camera*>& textureCameras, bool refreshMaps, int mapSize,
                  glm::vec3 clearColor) {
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

    // Night light is the moon's: dimmer, with more of the sky's own glow.
    static Lighting lightingFor(const Scene& scene, const SkyMaterial& skyMat, glm::vec3 sunDir,
                                const View& v) {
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

    // The lamps that are lit, and of those the nearest few the shader takes.
    static LampUniforms nearestLamps(const std::vector<const Light*>& lights,
                                     const SkyMaterial& skyMat, const QualityProfile& q,
                                     const View& v) {
        std::vector<const Light*> lit;
        std::vector<glm::vec3> positions;
        std::vector<float> ranges;
        for (const Light* light : lights)
            if ((!light->nightOnly || skyMat.night) && light->intensity > 0.0f &&
                light->range > 0.0f) {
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

    // Below full scale the world goes to the smaller target; else to the window.
    void bindWorldTarget(bool scaled, int fw, int fh, const std::array<GLint, 4>& src) {
        if (scaled) {
            ensureColorTarget(sceneTarget, fw, fh);
            glBindFramebuffer(GL_FRAMEBUFFER, sceneTarget.fbo);
            glDepthMask(GL_TRUE);
            glClear(GL_DEPTH_BUFFER_BIT);
        } else {
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
        }
        glViewport(src[0], src[1], src[2], src[3]);
    }

    // The lit program for this frame's shadows and lamps, in use, with its uniforms and
    // the shadow maps bound.
    const Program& useLitProgram(bool shadows, const LampUniforms& lamps, const Lighting& l,
                                 const View& v) {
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
            glUniformMatrix4fv(p.staticShadowMatrix, 1, GL_FALSE,
                               glm::value_ptr(staticShadow.matrix));
            glUniform1f(p.staticNormalOffset, staticShadow.texelWorld * 1.5f);
        }
        return p;
    }

    void drawEffects(const Scene& scene, const View& v, const Lighting& l, int quality) {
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

    // The world through the camera into its target: the opaque world with its shadows,
    // the lamps' bodies, the sky, then the effects.
    void drawWorldView(const Scene& scene, const Camera* camera, const QualityProfile& q,
                       int quality, const SkyMaterial& skyMat, glm::vec3 sunDir, bool scaled,
                       int fw, int fh, const std::array<GLint, 4>& src,
                       const std::array<GLint, 4>& dst) {
        const float aspect = static_cast<float>(dst[2]) / static_cast<float>(dst[3]);
        const View v = viewOf(*camera, aspect, q.reach);
        const Lighting l = lightingFor(scene, skyMat, sunDir, v);
        const std::vector<const Light*> lights = scene.findObjectsOfType<const Light>();
        const LampUniforms lamps = nearestLamps(lights, skyMat, q, v);

        const bool shadows = q.shadowMapSize > 0 && q.movingShadowSize > 0;
        glm::mat4 shadowMatrix(1.0f);
        if (shadows) {
            bakeStaticShadows(scene, sunDir, q.shadowMapSize,
                              2.0f * kShadowHalfExtent / static_cast<float>(q.movingShadowSize));
            shadowMatrix = drawShadowMap(sunDir, v, q.movingShadowSize);
        }

        bindWorldTarget(scaled, fw, fh, src);
        opaqueState();
        const Program& p = useLitProgram(shadows, lamps, l, v);
        const Frustum frustum(v.viewProj);
        sortNearFirst(v.eye);
        // The focal length in pixels of the world's own target, for leaving out what
        // is too small to see.
        const float focalPixels =
            camera->orthographic ? 0.0f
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
        drawSky(skyMat, sunDir, v);

        if (effectsReady) drawEffects(scene, v, l, quality);
    }

    // The world's smaller target stretched over the camera's part of the window.
    void blitToWindow(const std::array<GLint, 4>& src, const std::array<GLint, 4>& dst) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, sceneTarget.fbo);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        glBlitFramebuffer(src[0], src[1], src[0] + src[2], src[1] + src[3], dst[0], dst[1],
                          dst[0] + dst[2], dst[1] + dst[3], GL_COLOR_BUFFER_BIT, GL_LINEAR);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
};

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
    // frames; the others are built when a frame first needs them.
    for (const bool shadows : {false, true})
        for (const int slots : {0, kMaxLights})
            m.builds.add([&m, shadows, slots](std::string* why) {
                const bool built = m.litProgram(shadows, slots, why) != nullptr;
                glUseProgram(0);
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
    if (!coversWindow) Impl::clearWindow(pixelWidth, pixelHeight, clearColor);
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
    // Below full scale the map is refreshed every other frame: it moves slowly.
    const bool refreshMaps = q.renderScale >= 0.999f || (++m.frameCount & 1u) == 0;
    ++m.framesDrawn;
    for (const Camera* c : textureCameras)
        m.renderTargets[c->renderTarget].pair.beginFrame(m.framesDrawn);
    auto drawMaps = [&] {
        m.drawMaps(textureCameras, refreshMaps, mapSize, skyMat.horizon * 0.5f);
    };

    if (!camera || !scaled) drawMaps();
    if (camera) {
        const int fw = scaled ? std::max(1, static_cast<int>(std::lround(
                                                static_cast<float>(pixelWidth) * q.renderScale)))
                              : pixelWidth;
        const int fh = scaled ? std::max(1, static_cast<int>(std::lround(
                                                static_cast<float>(pixelHeight) * q.renderScale)))
                              : pixelHeight;
        const glm::vec4 vp = camera->viewport;
        auto pixelRect = [&vp](int w, int h) {
            const auto x = static_cast<GLint>(vp.x * static_cast<float>(w));
            const auto y = static_cast<GLint>(vp.y * static_cast<float>(h));
            const auto rw = std::max(1, static_cast<GLsizei>(vp.z * static_cast<float>(w)));
            const auto rh = std::max(1, static_cast<GLsizei>(vp.w * static_cast<float>(h)));
            return std::array<GLint, 4>{x, y, rw, rh};
        };
        const auto src = pixelRect(fw, fh);
        const auto dst = pixelRect(pixelWidth, pixelHeight);
        m.drawWorldView(scene, camera, q, quality, skyMat, sunDir, scaled, fw, fh, src, dst);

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

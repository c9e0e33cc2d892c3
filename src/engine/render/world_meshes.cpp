// The GPU meshes: upload (16-bit indices where they fit), patches of large meshes, the cache.

#include "engine/render/world_renderer_impl.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <glm/gtc/packing.hpp>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <vector>

#include "engine/mesh.h"
#include "engine/render/mesh_indices.h"

namespace eng::render {

namespace world {

namespace {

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
    g.lo = lo;
    g.hi = hi;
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

}  // namespace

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

}  // namespace world

namespace {

// Free heap worth handing back to the system after meshes are uploaded.
constexpr std::size_t kTrimAfterBytes = 1u << 20;

}  // namespace

const GpuMesh& WorldRenderer::Impl::gpuFor(const std::shared_ptr<const RenderMesh>& m,
                                           bool ground) {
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

void WorldRenderer::Impl::trimHeap() {
    if (freedSinceTrim < kTrimAfterBytes) return;
    freedSinceTrim = 0;
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

void WorldRenderer::Impl::dropDeadMeshes() {
    for (auto it = cache.begin(); it != cache.end();) {
        if (it->second.mesh.expired()) {
            release(it->second.gpu);
            it = cache.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace eng::render

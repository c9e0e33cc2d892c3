/*
 * Merges bit-identical vertices of a mesh in three passes: it packs each vertex's attributes into
 * a fixed-width byte key, numbers the distinct keys in order of first appearance, then rewrites
 * the indices and compacts the arrays. Corners A B C C B D get the numbers 0 1 2 2 1 3, old
 * vertices 0 1 2 5 are kept, and the call returns 2.
 */
#include "engine/mesh.h"

#include <cstring>
#include <string_view>
#include <unordered_map>

namespace eng {

std::size_t shareCorners(RenderMesh& mesh) {
    const std::size_t n = mesh.positions.size();
    // An attribute array takes part only when it has one entry per position; otherwise it is left
    // out of the key and stays untouched.
    const bool normals = mesh.normals.size() == n;
    const bool colors = mesh.colors.size() == n;
    const bool uvs = mesh.uvs.size() == n;
    const bool surfaces = mesh.surfaces.size() == n;
    // Each corner's bytes, one after another, as the key of its vertex.
    const std::size_t width = sizeof(glm::vec3) + (normals ? sizeof(glm::vec3) : 0) +
                              (colors ? sizeof(glm::vec4) : 0) + (uvs ? sizeof(glm::vec2) : 0) +
                              (surfaces ? sizeof(SurfaceId) : 0);
    std::string bytes(n * width, '\0');
    for (std::size_t i = 0; i < n; ++i) {
        char* at = bytes.data() + i * width;
        auto put = [&at](const auto& v) {
            std::memcpy(at, &v, sizeof(v));
            at += sizeof(v);
        };
        put(mesh.positions[i]);
        if (normals) put(mesh.normals[i]);
        if (colors) put(mesh.colors[i]);
        if (uvs) put(mesh.uvs[i]);
        if (surfaces) put(mesh.surfaces[i]);
    }
    // The keys are views into bytes, so that string must not be resized while the map is in use.
    std::unordered_map<std::string_view, uint32_t> first;
    first.reserve(n);
    std::vector<uint32_t> to(n);
    std::vector<std::size_t> kept;
    for (std::size_t i = 0; i < n; ++i) {
        const auto [it, fresh] = first.try_emplace(
            std::string_view(bytes.data() + i * width, width), static_cast<uint32_t>(kept.size()));
        if (fresh) kept.push_back(i);
        to[i] = it->second;
    }
    if (kept.size() == n) return 0;
    for (uint32_t& k : mesh.indices)
        if (k < n) k = to[k];
    auto keep = [&kept](auto& v, bool present) {
        if (!present) return;
        std::remove_reference_t<decltype(v)> out;
        out.reserve(kept.size());
        for (std::size_t i : kept) out.push_back(v[i]);
        v.swap(out);
    };
    keep(mesh.positions, true);
    keep(mesh.normals, normals);
    keep(mesh.colors, colors);
    keep(mesh.uvs, uvs);
    keep(mesh.surfaces, surfaces);
    return n - kept.size();
}

}  // namespace eng

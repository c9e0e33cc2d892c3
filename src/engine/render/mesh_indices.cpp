/*
 * Packs a mesh's indices into raw bytes at one of two widths, and reads single ones back by the
 * width recorded with them.
 */
#include "engine/render/mesh_indices.h"

#include <cstring>

namespace eng::render {

PackedIndices packIndices(const std::vector<uint32_t>& indices, std::size_t vertexCount) {
    PackedIndices p;
    p.count = indices.size();
    if (vertexCount <= kShortIndexVertices) {
        p.indexBytes = 2;
        p.bytes.resize(indices.size() * sizeof(uint16_t));
        auto* out = reinterpret_cast<uint16_t*>(p.bytes.data());
        // The cast keeps the low 16 bits: an index of 65536 would become 0 without notice.
        for (std::size_t i = 0; i < indices.size(); ++i) out[i] = static_cast<uint16_t>(indices[i]);
    } else {
        p.indexBytes = 4;
        p.bytes.resize(indices.size() * sizeof(uint32_t));
        if (!indices.empty()) std::memcpy(p.bytes.data(), indices.data(), p.bytes.size());
    }
    return p;
}

uint32_t packedIndex(const PackedIndices& p, std::size_t i) {
    if (p.indexBytes == 2) {
        uint16_t v = 0;
        // Index 3 sits in bytes 6 and 7; `i` is not checked against `count`.
        std::memcpy(&v, p.bytes.data() + i * 2, 2);
        return v;
    }
    uint32_t v = 0;
    std::memcpy(&v, p.bytes.data() + i * 4, 4);
    return v;
}

}  // namespace eng::render

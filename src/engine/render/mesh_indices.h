#pragma once
// How a mesh's triangle indices go to the GPU: 16 bits each when every vertex can be
// named in 16 bits (at most 65,536 vertices), 32 bits otherwise. Small meshes, most
// of the world's, so take half the index memory. GL-free, so it is tested alone.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace eng::render {

constexpr std::size_t kShortIndexVertices = 65536;  // indices 0..65535

struct PackedIndices {
    std::vector<uint8_t> bytes;  // the index buffer as uploaded
    int indexBytes = 4;          // 2 or 4
    std::size_t count = 0;
};

// `indices` must all be below `vertexCount`.
PackedIndices packIndices(const std::vector<uint32_t>& indices, std::size_t vertexCount);

// The index at `i` of a packed buffer (tests and checks).
uint32_t packedIndex(const PackedIndices& p, std::size_t i);

}  // namespace eng::render

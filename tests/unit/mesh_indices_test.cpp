#include "engine/render/mesh_indices.h"

#include <gtest/gtest.h>

namespace {

using eng::render::kShortIndexVertices;
using eng::render::packedIndex;
using eng::render::packIndices;

// The last vertices of a mesh at, just under and just over the 16-bit limit: each
// size is packed in the width it needs and every index, the highest included, comes
// back as it went in (a 16-bit buffer that wrapped 65,536 to 0 would draw a spike).
TEST(MeshIndices, WidthFollowsTheVertexCountAndKeepsEveryIndex) {
    struct Case {
        std::size_t vertices;
        int bytes;
    };
    for (const Case c : {Case{3, 2}, Case{kShortIndexVertices - 1, 2}, Case{kShortIndexVertices, 2},
                         Case{kShortIndexVertices + 1, 4}, Case{200000, 4}}) {
        SCOPED_TRACE(c.vertices);
        const auto n = static_cast<uint32_t>(c.vertices);
        const std::vector<uint32_t> indices = {0, 1, 2, n - 3, n - 2, n - 1, n - 1, 0, n / 2};
        const auto p = packIndices(indices, c.vertices);
        EXPECT_EQ(p.indexBytes, c.bytes);
        ASSERT_EQ(p.count, indices.size());
        ASSERT_EQ(p.bytes.size(), indices.size() * static_cast<std::size_t>(c.bytes));
        for (std::size_t i = 0; i < indices.size(); ++i) EXPECT_EQ(packedIndex(p, i), indices[i]);
    }
}

TEST(MeshIndices, AnEmptyMeshPacksToNothing) {
    const auto p = packIndices({}, 0);
    EXPECT_EQ(p.count, 0u);
    EXPECT_TRUE(p.bytes.empty());
}

}  // namespace

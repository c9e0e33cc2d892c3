// Corners alike in every array become one vertex; the triangles drawn stay the same.

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "content/world/quad_models.h"
#include "engine/mesh.h"

namespace {

using eng::RenderMesh;
using eng::SurfaceId;

// Each triangle as the values of its three corners, in order.
struct Corner {
    glm::vec3 p, n;
    glm::vec4 c;
    glm::vec2 uv;
    SurfaceId s;
    bool operator==(const Corner&) const = default;
};
std::vector<std::array<Corner, 3>> triangles(const RenderMesh& m) {
    std::vector<std::array<Corner, 3>> out;
    for (std::size_t t = 0; t + 2 < m.indices.size(); t += 3) {
        std::array<Corner, 3> tri;
        for (std::size_t k = 0; k < 3; ++k) {
            const uint32_t i = m.indices[t + k];
            tri[k] = {m.positions[i], m.normals.empty() ? glm::vec3(0) : m.normals[i],
                      m.colors.empty() ? glm::vec4(0) : m.colors[i],
                      m.uvs.empty() ? glm::vec2(0) : m.uvs[i],
                      m.surfaces.empty() ? SurfaceId::Ground : m.surfaces[i]};
        }
        out.push_back(tri);
    }
    return out;
}

// Two triangles of a square, three corners of their own each; corner 3 and 4 repeat
// corners 0 and 2.
RenderMesh square() {
    RenderMesh m;
    const std::array<glm::vec3, 6> p = {glm::vec3(0, 0, 0), {1, 0, 0}, {1, 0, 1},
                                        glm::vec3(0, 0, 0), {1, 0, 1}, {0, 0, 1}};
    for (std::size_t i = 0; i < p.size(); ++i) {
        m.positions.push_back(p[i]);
        m.normals.emplace_back(0, 1, 0);
        m.colors.emplace_back(0.5f, 0.25f, 0.125f, 1.0f);
        m.indices.push_back(static_cast<uint32_t>(i));
    }
    return m;
}

TEST(MeshCorners, SharesOnlyCornersAlikeInEveryArray) {
    struct Case {
        const char* what;
        void (*change)(RenderMesh&);  // applied to corner 3 (a copy of corner 0)
        std::size_t vertices;
    };
    const Case cases[] = {
        {"alike", [](RenderMesh&) {}, 4},
        {"another normal",
         [](RenderMesh& m) {
             m.normals[3] = {0, -1, 0};
         },
         5},
        {"another colour", [](RenderMesh& m) { m.colors[3].a = 0.5f; }, 5},
        {"minus zero is not zero", [](RenderMesh& m) { m.positions[3].x = -0.0f; }, 5},
        {"another surface",
         [](RenderMesh& m) {
             m.surfaces.assign(6, SurfaceId::Dirt);
             m.surfaces[3] = SurfaceId::Mud;
         },
         5},
        {"another texture place",
         [](RenderMesh& m) {
             m.uvs.assign(6, glm::vec2(0.5f));
             m.uvs[3].y = 0.75f;
         },
         5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RenderMesh m = square();
        c.change(m);
        const auto before = triangles(m);
        EXPECT_EQ(eng::shareCorners(m), 6 - c.vertices);
        EXPECT_EQ(m.vertexCount(), c.vertices);
        EXPECT_EQ(m.normals.size(), c.vertices);
        EXPECT_EQ(m.colors.size(), c.vertices);
        EXPECT_TRUE(m.surfaces.empty() || m.surfaces.size() == c.vertices);
        EXPECT_TRUE(m.uvs.empty() || m.uvs.size() == c.vertices);
        EXPECT_EQ(triangles(m), before);
    }
}

TEST(MeshCorners, QuadModelsDrawTheirTrianglesWithSharedCorners) {
    // Every quad part is built a triangle at a time: shared, it has fewer vertices
    // than corners, and no two of its vertices are alike.
    const content::QuadMeshes& q = content::quadMeshes(2, true);
    for (const auto* mesh : {q.body.get(), q.wheels[0].get(), q.bars(0).get()}) {
        ASSERT_NE(mesh, nullptr);
        EXPECT_LT(mesh->vertexCount(), mesh->indices.size());
        RenderMesh again = *mesh;
        EXPECT_EQ(eng::shareCorners(again), 0u);
    }
}

}  // namespace

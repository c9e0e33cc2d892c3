// The world renderer's GL-free choices: which lamps light a frame, where the sun's
// shadow boxes go (the moving things' near the camera, the static world's around all
// of it), what a view can see and what is too small to draw, and what a mesh keeps
// once uploaded.

#include <gtest/gtest.h>

#include <cmath>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <limits>
#include <vector>

#include "engine/light.h"
#include "engine/mesh.h"
#include "engine/render/view_math.h"

namespace {

using eng::nearestLights;
using eng::render::drawnFar;
using eng::render::fitShadowBox;
using eng::render::fitShadowBoxAround;
using eng::render::Frustum;
using eng::render::GroundFloor;
using eng::render::largeEnoughToDraw;
using eng::render::RowSpan;
using eng::render::skyRows;
using eng::render::staticShadowMapSize;

TEST(WorldRendererLights, NearestFirstWithinCountAndReach) {
    // Along the x axis from a camera at the origin: 30, 5, 12, 5 (a tie), 400 metres.
    const std::vector<glm::vec3> at = {{30, 0, 0}, {5, 0, 0}, {-12, 0, 0}, {0, 0, 5}, {400, 0, 0}};
    const std::vector<float> range = {10, 10, 10, 10, 10};
    const glm::vec3 eye(0.0f);
    struct Case {
        int maxCount;
        float reach;
        std::vector<std::size_t> want;
    };
    const std::vector<Case> cases = {
        {2, 500.0f, {1, 3}},           // the tie keeps the lights' order
        {8, 500.0f, {1, 3, 2, 0, 4}},  // fewer lights than the cap: all, sorted
        {8, 100.0f, {1, 3, 2, 0}},     // the one at 400 m cannot light what is drawn
        {8, 390.0f, {1, 3, 2, 0, 4}},  // ... unless its range reaches within the view
        {0, 500.0f, {}},
        {-1, 500.0f, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(nearestLights(at, range, eye, c.reach, c.maxCount), c.want)
            << "max " << c.maxCount << " reach " << c.reach;
    EXPECT_TRUE(nearestLights({}, {}, eye, 100.0f, 4).empty());
}

// Where a world point falls on the shadow map, in texels.
glm::vec2 texelOf(const glm::mat4& viewProj, glm::vec3 p, int size) {
    const glm::vec4 c = viewProj * glm::vec4(p, 1.0f);
    return (glm::vec2(c) / c.w * 0.5f + 0.5f) * static_cast<float>(size);
}

TEST(WorldRendererShadows, BoxMovesInWholeTexelsAndHoldsTheFocus) {
    const int size = 1024;
    const float half = 60.0f;
    const glm::vec3 sun = glm::normalize(glm::vec3(0.35f, 0.8f, 0.45f));
    const glm::vec3 fixedPoint(13.7f, 1.2f, -42.1f);
    const glm::vec2 first =
        texelOf(fitShadowBox(sun, {0, 0, 0}, half, 150, size).viewProj, fixedPoint, size);
    for (const glm::vec3 focus : {glm::vec3(0.031f, 0, 0.017f), glm::vec3(7.3f, 2.0f, -3.9f),
                                  glm::vec3(-211.5f, 14.0f, 388.25f)}) {
        const eng::render::ShadowBox box = fitShadowBox(sun, focus, half, 150, size);
        EXPECT_NEAR(box.texelWorld, 2.0f * half / size, 1e-6f);
        // A still point moves across the map by whole texels only: no crawling edges.
        const glm::vec2 moved = texelOf(box.viewProj, fixedPoint, size) - first;
        EXPECT_NEAR(moved.x, std::round(moved.x), 0.02f) << focus.x;
        EXPECT_NEAR(moved.y, std::round(moved.y), 0.02f) << focus.x;
        // The focus stays within a texel of the centre, in front of the far plane.
        const glm::vec4 c = box.viewProj * glm::vec4(focus, 1.0f);
        EXPECT_LE(std::abs(c.x), 1.0f / size * 2.0f);
        EXPECT_LE(std::abs(c.y), 1.0f / size * 2.0f);
        EXPECT_NEAR(c.z, 0.0f, 1e-3f);
        // Casters up the sun's rays, within the depth reach, are still in the box.
        const glm::vec4 high = box.viewProj * glm::vec4(focus + sun * 120.0f, 1.0f);
        EXPECT_GT(high.z, -1.0f);
    }
}

TEST(WorldRendererShadows, SunOverheadOrMissingStillGivesABox) {
    for (const glm::vec3 sun : {glm::vec3(0, 1, 0), glm::vec3(0, -1, 0), glm::vec3(0.0f)}) {
        const glm::mat4 m = fitShadowBox(sun, {5, 0, 5}, 60, 150, 2048).viewProj;
        for (int col = 0; col < 4; ++col)
            for (int row = 0; row < 4; ++row) ASSERT_TRUE(std::isfinite(m[col][row]));
        const glm::vec4 c = m * glm::vec4(5, 0, 5, 1);
        EXPECT_LE(std::abs(c.x), 0.01f);
        EXPECT_LE(std::abs(c.y), 0.01f);
    }
}

// The static world's map: a 2 m box standing on a 200 m ground, under a low sun.
TEST(WorldRendererShadows, StaticBoxHoldsTheWorldAndShadowsTheGroundBehindACaster) {
    const int size = 2048;
    const glm::vec3 sun = glm::normalize(glm::vec3(0.6f, 0.5f, 0.2f));
    std::vector<glm::vec4> spheres;
    for (float x = -90.0f; x <= 90.0f; x += 20.0f)
        for (float z = -90.0f; z <= 90.0f; z += 20.0f) spheres.emplace_back(x, 0.0f, z, 14.2f);
    const glm::vec3 boxTop(10.0f, 2.0f, -5.0f);
    spheres.emplace_back(10.0f, 1.0f, -5.0f, 1.8f);
    const eng::render::ShadowBox box = fitShadowBoxAround(sun, spheres, size);
    auto clip = [&box](glm::vec3 p) { return glm::vec3(box.viewProj * glm::vec4(p, 1.0f)); };
    // Every sphere lies inside the map, and the map is no bigger than the world needs.
    glm::vec2 reach(0.0f);
    for (const glm::vec4& s : spheres)
        for (const glm::vec3 d : {glm::vec3(1, 0, 0), glm::vec3(0, 1, 0), glm::vec3(0, 0, 1)})
            for (const float side : {-1.0f, 1.0f}) {
                const glm::vec3 c = clip(glm::vec3(s) + d * (s.w * side));
                EXPECT_LE(glm::max(glm::abs(c.x), glm::max(glm::abs(c.y), glm::abs(c.z))),
                          1.0f + 1e-4f);
                reach = glm::max(reach, glm::abs(glm::vec2(c)));
            }
    EXPECT_GT(glm::max(reach.x, reach.y), 0.95f);
    EXPECT_LT(box.texelWorld, 0.16f);  // a 200 m world at 2048 texels, with its margins
    // The ground straight down the sun's ray from the box's top falls on the same
    // texel as the top, deeper: the depth compare finds it shadowed.
    const glm::vec3 shaded = boxTop - sun * (boxTop.y / sun.y);
    const glm::vec3 top = clip(boxTop);
    const glm::vec3 under = clip(shaded);
    EXPECT_NEAR((top.x - under.x) * 0.5f * size, 0.0f, 0.01f);
    EXPECT_NEAR((top.y - under.y) * 0.5f * size, 0.0f, 0.01f);
    EXPECT_GT(under.z, top.z);
    // Ground beside the box, and on the sun's side of it, is on texels no part of the
    // box covers (the box reaches under 2 m from its centre line).
    for (const glm::vec3 lit :
         {glm::vec3(10.0f, 0.0f, 5.0f), boxTop + sun * 3.0f - glm::vec3(0, 2, 0),
          glm::vec3(-40.0f, 0.0f, 30.0f)}) {
        const glm::vec2 apart = (glm::vec2(clip(lit)) - glm::vec2(top)) * 0.5f * float(size);
        EXPECT_GT(glm::length(apart) * box.texelWorld, 2.0f) << lit.x << " " << lit.z;
    }
    // No spheres, or a flat world under an overhead sun, still give a usable box.
    for (const glm::mat4& m :
         {fitShadowBoxAround(sun, {}, size).viewProj,
          fitShadowBoxAround({0, 1, 0}, {glm::vec4(0, 0, 0, 0), glm::vec4(50, 0, 0, 0)}, size)
              .viewProj})
        for (int col = 0; col < 4; ++col)
            for (int row = 0; row < 4; ++row) ASSERT_TRUE(std::isfinite(m[col][row]));
}

TEST(WorldRendererShadows, StaticMapShrinksOnlyForASmallWorld) {
    // The moving things' texel at q2: 60 m over 512 texels.
    const float finest = 60.0f / 512.0f;
    struct Case {
        float extent;
        int maxSize;
        int want;
    };
    const std::vector<Case> cases = {
        {600.0f, 2048, 2048},  // a circuit: the quality's whole map
        {240.0f, 2048, 2048},  // 2048 texels of 0.117 m, just as fine as allowed
        {200.0f, 2048, 2048},  // 1024 would give 0.195 m texels: coarser than allowed
        {100.0f, 2048, 1024},
        {40.0f, 2048, 512},  // the garage's turntable
        {5.0f, 2048, 256},   // never below 256
        {100.0f, 512, 512},  // never above the quality's
        {100.0f, 0, 0},      // no shadows stays no shadows
        {std::numeric_limits<float>::infinity(), 2048, 2048},
        {std::numeric_limits<float>::quiet_NaN(), 2048, 2048},
    };
    for (const Case& c : cases)
        EXPECT_EQ(staticShadowMapSize(c.extent, c.maxSize, finest), c.want)
            << c.extent << " m, at most " << c.maxSize;
    // A finer allowance keeps the full map for the smaller worlds too.
    EXPECT_EQ(staticShadowMapSize(100.0f, 2048, 0.05f), 2048);
    EXPECT_EQ(staticShadowMapSize(100.0f, 2048, 0.0f), 2048);
}

TEST(WorldRendererViews, SmallThingsFarAwayAreLeftOut) {
    // A 1280x720 view at 60 degrees: a focal length of 623 pixels.
    const float focal = 720.0f / (2.0f * std::tan(glm::radians(30.0f)));
    struct Case {
        float radius;
        float distance;
        bool drawn;
    };
    for (const Case& c : std::vector<Case>{
             {0.3f, 10.0f, true},     // a cone near the road
             {0.3f, 150.0f, true},    // still over a pixel
             {0.3f, 250.0f, false},   // under a pixel
             {6.0f, 3000.0f, true},   // a tree on the horizon
             {6.0f, 4000.0f, false},  // ... and past it
             {2.0f, 1.0f, true},      // the eye inside it
             {0.0f, 50.0f, false},    // nothing to see
         })
        EXPECT_EQ(largeEnoughToDraw(c.radius, c.distance, focal, 1.0f), c.drawn)
            << "radius " << c.radius << " at " << c.distance;
}

TEST(WorldRendererViews, FarVersionOnlyWhenAllOfAPatchLiesBeyondTheDistance) {
    struct Case {
        float radius;
        float distance;
        float farFrom;
        bool far;
    };
    for (const Case& c : std::vector<Case>{
             {10.0f, 100.0f, 140.0f, false},  // near
             {10.0f, 149.0f, 140.0f, false},  // its near side still inside the distance
             {10.0f, 151.0f, 140.0f, true},   // all of it beyond
             {80.0f, 200.0f, 140.0f, false},  // a wide patch reaching back towards the eye
             {0.0f, 140.0f, 140.0f, false},   // exactly at the distance: still near
             {5.0f, 0.0f, 140.0f, false},     // the eye inside it
             {1.0f, 5000.0f, 0.0f, false},    // no far versions at this quality
         })
        EXPECT_EQ(drawnFar(c.radius, c.distance, c.farFrom), c.far)
            << "radius " << c.radius << " at " << c.distance << " from " << c.farFrom;
}

TEST(WorldRendererViews, FrustumKeepsWhatTheViewCanSee) {
    // Looking down -z from the origin, 60 degrees, 1 to 100 metres.
    const glm::mat4 proj =
        glm::mat4(glm::vec4(1.732f, 0, 0, 0), glm::vec4(0, 1.732f, 0, 0),
                  glm::vec4(0, 0, -101.0f / 99.0f, -1), glm::vec4(0, 0, -200.0f / 99.0f, 0));
    const Frustum f(proj);
    struct Case {
        glm::vec3 center;
        float radius;
        bool visible;
    };
    for (const Case& c : std::vector<Case>{
             {{0, 0, -10}, 1, true},     // straight ahead
             {{0, 0, 10}, 1, false},     // behind
             {{0, 0, 10}, 12, true},     // behind, but big enough to reach in
             {{0, 0, -150}, 10, false},  // past the far plane
             {{40, 0, -10}, 1, false},   // off to the side
             {{40, 0, -10}, 40, true},   // ... reaching into view
         })
        EXPECT_EQ(f.sphereVisible(c.center, c.radius), c.visible)
            << c.center.x << " " << c.center.z << " r " << c.radius;
}

// Whether the ray through a window pixel (row 0 at the bottom) meets the floor before
// the far clip and inside the floor's box: that pixel shows ground, never sky.
bool meetsFloor(const glm::mat4& viewProj, glm::vec3 eye, const GroundFloor& floor, float px,
                float row, int width, int height) {
    const glm::vec4 p = glm::inverse(viewProj) *
                        glm::vec4(px / static_cast<float>(width) * 2.0f - 1.0f,
                                  row / static_cast<float>(height) * 2.0f - 1.0f, 1.0f, 1.0f);
    const glm::vec3 far = glm::vec3(p) / p.w;
    if (!(far.y < floor.lo.y) || !(eye.y > floor.lo.y)) return false;
    const glm::vec3 hit = eye + (far - eye) * ((floor.lo.y - eye.y) / (far.y - eye.y));
    return hit.x >= floor.lo.x && hit.x <= floor.hi.x && hit.z >= floor.lo.z && hit.z <= floor.hi.z;
}

TEST(WorldRendererViews, SkyRowsKeepEveryPixelTheGroundDoesNotCover) {
    constexpr int kW = 1280;
    constexpr int kH = 720;
    constexpr float kFar = 780.0f;
    const glm::mat4 proj = glm::perspective(glm::radians(60.0f), 16.0f / 9.0f, 0.3f, kFar);
    const GroundFloor land{{-500, 0, -500}, {500, 30, 500}};
    struct Case {
        const char* what;
        glm::vec3 eye;
        glm::vec3 towards;  // a point looked at
        glm::vec3 up;
        bool withFloor;
        int mostRows;  // rows kept at most (the whole window: no cut)
    };
    for (const Case& c : std::vector<Case>{
             // Level: the sky and a few rows under the horizon (row 360).
             {"level", {0, 2, 0}, {0, 2, -100}, {0, 1, 0}, true, 372},
             {"looking down", {0, 3, 0}, {0, -40, -100}, {0, 1, 0}, true, 170},
             {"rolled", {0, 2, 0}, {0, 2, -100}, {0.34f, 0.94f, 0}, true, 700},
             // At the land's edge the rays leave it below the horizon: more rows.
             {"at the edge", {0, 2, -480}, {0, 2, -600}, {0, 1, 0}, true, 460},
             {"looking up", {0, 2, 0}, {0, 90, -100}, {0, 1, 0}, true, kH},
             {"turned over", {0, 2, 0}, {0, 2, -100}, {0, -1, 0}, true, kH},
             {"off the land", {0, 2, 900}, {0, 2, 800}, {0, 1, 0}, true, kH},
             {"under the floor", {0, -1, 0}, {0, -1, -100}, {0, 1, 0}, true, kH},
             {"no floor", {0, 2, 0}, {0, 2, -100}, {0, 1, 0}, false, kH},
         }) {
        const glm::mat4 viewProj = proj * glm::lookAt(c.eye, c.towards, c.up);
        const RowSpan rows = skyRows(viewProj, c.eye, kFar, c.withFloor ? &land : nullptr, kH);
        EXPECT_EQ(rows.first + rows.count, kH) << c.what;  // always up to the top
        EXPECT_LE(rows.count, c.mostRows) << c.what;
        if (c.mostRows == kH) {
            EXPECT_EQ(rows.count, kH) << c.what;
        }
        // Every row cut off shows ground right across.
        for (int row = 0; row < rows.first; row += 7)
            for (int px = 0; px <= kW; px += 160)
                ASSERT_TRUE(meetsFloor(viewProj, c.eye, land, static_cast<float>(px),
                                       static_cast<float>(row) + 0.5f, kW, kH))
                    << c.what << ": row " << row << " at " << px;
    }
    // Straight down at the ground from low: no sky at all.
    const glm::mat4 down = proj * glm::lookAt(glm::vec3(0, 2, 0), {0, 0, 0}, {0, 0, -1});
    EXPECT_EQ(skyRows(down, {0, 2, 0}, kFar, &land, kH).count, 0);
}

TEST(WorldRendererMeshes, AnUploadedMeshKeepsOnlyWhatTheGameStillReads) {
    auto filled = [] {
        eng::RenderMesh m;
        m.positions.assign(30, glm::vec3(1.0f));
        m.normals.assign(30, glm::vec3(0, 1, 0));
        m.colors.assign(30, glm::vec4(1.0f));
        m.uvs.assign(30, glm::vec2(0.0f));
        m.surfaces.assign(30, eng::SurfaceId::Mud);
        m.indices.assign(30, 0u);
        return m;
    };
    // Ground: the dust still looks its surfaces up by position.
    const eng::RenderMesh ground = filled();
    const std::size_t groundFreed = ground.freeUploaded(true);
    EXPECT_EQ(ground.positions.size(), 30u);
    EXPECT_EQ(ground.surfaces.size(), 30u);
    EXPECT_TRUE(ground.normals.empty() && ground.colors.empty() && ground.uvs.empty() &&
                ground.indices.empty());
    EXPECT_GE(groundFreed, 30u * (12 + 16 + 8 + 4));
    // Anything else keeps nothing, and its memory is given back, not just emptied.
    const eng::RenderMesh body = filled();
    EXPECT_GE(body.freeUploaded(false), groundFreed + 30u * (12 + 1));
    EXPECT_EQ(body.vertexCount(), 0u);
    EXPECT_EQ(body.positions.capacity() + body.normals.capacity() + body.indices.capacity(), 0u);
    EXPECT_EQ(body.freeUploaded(false), 0u) << "a second call finds nothing left";
}

}  // namespace

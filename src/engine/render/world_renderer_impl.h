#pragma once
// The world renderer's insides, for its own files only: the GPU-side types and its Impl.

#include <epoxy/gl.h>

#include <array>
#include <cstdint>
#include <glm/glm.hpp>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/camera.h"
#include "engine/light.h"
#include "engine/mesh.h"
#include "engine/object.h"
#include "engine/quality.h"
#include "engine/render/build_queue.h"
#include "engine/render/effects_renderer.h"
#include "engine/render/gl_program.h"
#include "engine/render/texture_pair.h"
#include "engine/render/view_math.h"
#include "engine/render/world_renderer.h"
#include "engine/scene.h"

namespace eng::render {

namespace world {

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
    glm::vec3 lo{0.0f};  // the box around the vertices, in the mesh's own frame
    glm::vec3 hi{0.0f};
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

// Uploaded meshes (world_meshes.cpp): freed with release(); the unit box the stand-ins
// and lamp bodies are drawn with.
void release(GpuMesh& g);
GpuMesh unitBox();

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

// Offscreen targets (world_targets.cpp). With `sharedDepth` a colour target draws on
// that renderbuffer instead of a depth buffer of its own.
void release(Target& t);
GLuint depthRenderbuffer(int w, int h);
void ensureColorTarget(Target& t, int w, int h, GLuint sharedDepth = 0);
void ensureShadowTarget(Target& t, int size);

// Where a camera looks from and what it sees.
struct View {
    glm::mat4 viewProj{1.0f};
    glm::vec3 eye{0.0f};
    glm::vec3 right{1.0f, 0.0f, 0.0f};
    glm::vec3 up{0.0f, 1.0f, 0.0f};
    glm::vec3 forward{0.0f, 0.0f, 1.0f};
    float farClip = 100.0f;
    bool orthographic = false;
};

View viewOf(const Camera& camera, float aspect, float reach);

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

// The moving things' shadow box: half its width, how far it reaches along the sun's
// rays, and how far ahead of the camera its centre lies.
constexpr float kShadowHalfExtent = 30.0f;
constexpr float kShadowDepthHalf = 150.0f;
constexpr float kShadowAhead = 12.0f;

}  // namespace world

using namespace world;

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

    ~Impl();

    // The GPU copy of a mesh, uploaded the first time it is drawn; then the mesh's own
    // arrays are freed (the ground keeps what the dust reads), so a mesh is uploaded
    // once for the renderer's life and never again from the same object.
    const GpuMesh& gpuFor(const std::shared_ptr<const RenderMesh>& m, bool ground);

    // The meshes' arrays freed since the heap was last handed back to the system: the
    // first frame of a scene frees tens of megabytes, which would otherwise stay in
    // the process as free heap.
    std::size_t freedSinceTrim = 0;
    void trimHeap();

    void dropDeadMeshes();

    static void setObject(const Program& p, const GpuMesh& g, const glm::mat4& model,
                          const glm::vec4& color, float emissive, bool useVertexColor);

    static void drawGpu(const Program& p, const GpuMesh& g, const glm::mat4& model,
                        const glm::vec4& color, float emissive, bool useVertexColor);

    // A split mesh: only its patches inside the frustum, neighbouring runs drawn as one.
    static void drawChunks(const Program& p, const GpuMesh& g, const glm::mat4& model, float scale,
                           const Frustum& frustum, const glm::vec4& color, float emissive,
                           bool useVertexColor);

    // A stand-in quad-bike: the body box (from its collider when it has one) and
    // four wheels at the corners of its underside. On the map it is drawn larger and
    // glowing, so it reads as a dot.
    void drawQuad(const Program& p, const Frustum& frustum, const GameObject& o, bool onMap) const;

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
        bool underlay;   // ground drawn after the other ground (MeshView::underlay)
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

    static bool onVehicle(const GameObject& o);

    // A mesh on a quad or on any body the physics moves.
    static bool onMovingBody(const GameObject& o);

    void gather(const Scene& scene);

    // Near things first and the ground (the meshes cut in patches) last, so the
    // pixels of ground hidden behind bikes, props and trees fail the depth test
    // before they are shaded.
    void sortNearFirst(glm::vec3 eye);

    // Back to the order the meshes were gathered in.
    void sortAsGathered();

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
                                                                float farFrom);

    // The whole of `it`'s mesh, or its far version.
    static const GpuMesh& wholeFor(const Item& it, glm::vec3 eye, float farFrom);
    mutable std::vector<Patch> patches;

    void drawPatchesNearFirst(const Program& p) const;

    void drawGeometry(const Program& p, const Frustum& frustum, bool onMap, Pick pick = Pick::All,
                      glm::vec3 eye = glm::vec3(0.0f), float focalPixels = 0.0f,
                      float farFrom = 0.0f) const;

    // The lamps themselves: bright while lit, a pale lens by day.
    void drawLampBodies(const Program& p, const std::vector<const Light*>& lights, bool night,
                        const Frustum& frustum) const;

    static void setLighting(const Program& p, const Lighting& l, const View& v);

    // The lit program for shadows on or off and `slots` lamps; null when it does not
    // build (the plainest and fullest were checked before the world's first frame).
    const Program* litProgram(bool shadows, int slots, std::string* error = nullptr);
    // Deletes a built variant; the next frame that needs it builds it again.
    void dropLitProgram(bool shadows, int slots);

    // Fills every slot of `p`: the lamps, then black ones far away.
    static void setLamps(const Program& p, const LampUniforms& lamps, int slots);

    static void opaqueState();

    // Drawn after the opaque world, at the far plane with the depth test on, so only
    // the pixels nothing else covers are shaded as sky.
    // Only the rows of the viewport `dst` where sky can show over the ground are shaded.
    void drawSky(const SkyMaterial& skyMat, glm::vec3 sunDir, const View& v,
                 const std::array<GLint, 4>& dst) const;

    // The gathered ground under everything (MeshView::underlay) as a floor for the sky's
    // rows, when its transform keeps the world's axes; false for a scene without one.
    bool underlayFloor(GroundFloor& floor) const;

    // The rectangles of the world's target (x, y, width, height) the moving things'
    // shadows can fall in, and the world boxes they cover, overlapping ones merged so
    // no pixel is darkened twice.
    struct ShadeRect {
        glm::vec2 lo, hi;    // pixels
        glm::vec3 wlo, whi;  // world
    };
    std::vector<ShadeRect> shadeRects;

    void findShadeRects(glm::vec3 sunDir, const View& v, const Frustum& frustum,
                        glm::vec3 boxCenter, const std::array<GLint, 4>& src);

    // The moving things' shadows over the lit picture (see kOverlayFragment).
    void drawMovingShadows(const Lighting& l, const View& v, const Frustum& frustum,
                           const glm::mat4& shadowMatrix, const std::array<GLint, 4>& src,
                           float farFrom);

    static glm::mat4 toTexture(const glm::mat4& viewProj);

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
    void bakeStaticShadows(const Scene& scene, glm::vec3 sunDir, int size, float finestTexel);

    // The depth of what `pick` chooses, seen through `viewProj`, into `target` (made
    // `size` texels a side if it is not).
    void drawDepthPass(Target& target, int size, const glm::mat4& viewProj, Pick pick);

    // The moving things' sun depth (the quads, anything that has moved) from a small
    // box around where the camera looks; returns the matrix that takes world
    // positions to the map's texture coordinates and depth.
    glm::mat4 drawShadowMap(glm::vec3 sunDir, const View& v, int size);
    glm::vec3 shadowFocus{0.0f};
    float shadowTexelWorld = 0.0f;

    // A camera with a render target: the world from above into its texture, lit the
    // same by day and night so the track reads, without sky, fog, lamps or shadows.
    void drawToTexture(const Camera& camera, int size, glm::vec3 clearColor);

    // The camera that shows the world (the deepest of those drawn to the window) and
    // the cameras that draw into textures.
    static const Camera* pickCameras(const Scene& scene,
                                     std::vector<const Camera*>& textureCameras);

    static void clearWindow(int pixelWidth, int pixelHeight, const float (&clearColor)[3],
                            bool depth);

    // The width of the copy of a camera's texture the UI shows, -1 before there is one.
    int shownWidth(const std::string& name);

    void drawMaps(const std::vector<const Camera*>& textureCameras, bool refreshMaps, int mapSize,
                  glm::vec3 clearColor);

    // Night light is the moon's: dimmer, with more of the sky's own glow.
    static Lighting lightingFor(const Scene& scene, const SkyMaterial& skyMat, glm::vec3 sunDir,
                                const View& v);

    // The lamps that are lit, and of those the nearest few the shader takes.
    static LampUniforms nearestLamps(const std::vector<const Light*>& lights,
                                     const SkyMaterial& skyMat, const QualityProfile& q,
                                     const View& v);

    // Below full scale the world goes to the smaller target; else to the window.
    void bindWorldTarget(bool scaled, int fw, int fh, const std::array<GLint, 4>& src);

    // The lit program for this frame's shadows and lamps, in use, with its uniforms and
    // the shadow maps bound.
    const Program& useLitProgram(bool shadows, const LampUniforms& lamps, const Lighting& l,
                                 const View& v);

    void drawEffects(const Scene& scene, const View& v, const Lighting& l, int quality);

    // The world through the camera into its target: the opaque world with its shadows,
    // the lamps' bodies, the sky, then the effects.
    // The sun's maps for the camera's view (the static one only when it must be drawn
    // again); returns the moving things' map's matrix, for drawWorldView.
    glm::mat4 drawWorldShadows(const Scene& scene, const Camera& camera, const QualityProfile& q,
                               glm::vec3 sunDir, const std::array<GLint, 4>& dst);
    void drawWorldView(const Scene& scene, const Camera* camera, const QualityProfile& q,
                       int quality, const SkyMaterial& skyMat, glm::vec3 sunDir, bool scaled,
                       int fw, int fh, const std::array<GLint, 4>& src,
                       const std::array<GLint, 4>& dst, const glm::mat4& shadowMatrix);

    // The world's smaller target stretched over the camera's part of the window.
    void blitToWindow(const std::array<GLint, 4>& src, const std::array<GLint, 4>& dst);
};

}  // namespace eng::render

#include "engine/render/world_renderer.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/camera.h"
#include "engine/mesh.h"
#include "engine/object.h"
#include "engine/physics.h"
#include "engine/scene.h"

namespace eng::render {

namespace {

// Both shaders stay inside GLSL ES 3.00 apart from this first line.
constexpr const char* kVersion = "#version 330 core\n";

constexpr const char* kSkyVertex = R"(
out vec2 vNdc;
void main() {
    // One triangle that covers the screen, at the far plane.
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2)) * 2.0 - 1.0;
    vNdc = p;
    gl_Position = vec4(p, 1.0, 1.0);
}
)";

constexpr const char* kSkyFragment = R"(
precision highp float;
in vec2 vNdc;
uniform mat4 uInvViewProj;
uniform vec3 uZenith;
uniform vec3 uHorizon;
uniform vec3 uSunDir;
uniform vec3 uSunColor;
uniform float uDiscSharpness;
out vec4 fragColor;
void main() {
    vec4 a = uInvViewProj * vec4(vNdc, -1.0, 1.0);
    vec4 b = uInvViewProj * vec4(vNdc, 1.0, 1.0);
    vec3 dir = normalize(b.xyz / b.w - a.xyz / a.w);
    float up = clamp(dir.y, 0.0, 1.0);
    vec3 sky = mix(uHorizon, uZenith, pow(up, 0.6));
    // Below the horizon the haze darkens a little towards the ground.
    sky = mix(sky, uHorizon * 0.85, clamp(-dir.y * 4.0, 0.0, 1.0));
    float sun = max(dot(dir, uSunDir), 0.0);
    sky += uSunColor * (pow(sun, uDiscSharpness) + 0.25 * pow(sun, 8.0));
    fragColor = vec4(sky, 1.0);
}
)";

constexpr const char* kMeshVertex = R"(
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec4 aColor;
uniform mat4 uModel;
uniform mat3 uNormalMatrix;
uniform mat4 uViewProj;
out vec3 vWorld;
out vec3 vNormal;
out vec4 vColor;
void main() {
    vec4 world = uModel * vec4(aPosition, 1.0);
    vWorld = world.xyz;
    vNormal = uNormalMatrix * aNormal;
    vColor = aColor;
    gl_Position = uViewProj * world;
}
)";

constexpr const char* kMeshFragment = R"(
precision highp float;
in vec3 vWorld;
in vec3 vNormal;
in vec4 vColor;
uniform vec4 uBaseColor;
uniform float uUseVertexColor;
uniform float uEmissive;
uniform vec3 uSunDir;
uniform vec3 uSunColor;
uniform vec3 uAmbientSky;
uniform vec3 uAmbientGround;
uniform vec3 uFogColor;
uniform vec3 uCameraPos;
uniform vec2 uFogRange;
uniform float uFogDensity;
out vec4 fragColor;
void main() {
    vec3 n = normalize(vNormal);
    // Faces seen from behind (thin walls, two-sided props) light like their front.
    if (!gl_FrontFacing) n = -n;
    vec4 base = mix(uBaseColor, vColor, uUseVertexColor);
    float sun = max(dot(n, uSunDir), 0.0);
    vec3 ambient = mix(uAmbientGround, uAmbientSky, n.y * 0.5 + 0.5);
    vec3 lit = base.rgb * (ambient + uSunColor * sun) + base.rgb * uEmissive;
    float dist = length(vWorld - uCameraPos);
    float fog = smoothstep(uFogRange.x, uFogRange.y, dist);
    fog = max(fog, 1.0 - exp(-uFogDensity * dist));
    fragColor = vec4(mix(lit, uFogColor, fog), base.a);
}
)";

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

// How far the view reaches at each quality, as a share of the camera's far clip.
float reachAt(int quality) {
    constexpr std::array<float, 5> kReach = {0.35f, 0.5f, 0.65f, 0.8f, 1.0f};
    return kReach[static_cast<std::size_t>(std::clamp(quality, 0, 4))];
}

GLuint compile(GLenum type, const char* body, std::string* error) {
    GLuint s = glCreateShader(type);
    const std::array<const char*, 2> parts = {kVersion, body};
    glShaderSource(s, 2, parts.data(), nullptr);
    glCompileShader(s);
    GLint ok = GL_FALSE;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (ok == GL_TRUE) return s;
    std::array<char, 1024> log{};
    glGetShaderInfoLog(s, static_cast<GLsizei>(log.size()), nullptr, log.data());
    if (error)
        *error = std::string("the world ") + (type == GL_VERTEX_SHADER ? "vertex" : "fragment") +
                 " shader does not compile: " + log.data();
    glDeleteShader(s);
    return 0;
}

GLuint link(const char* vertex, const char* fragment, std::string* error) {
    GLuint vs = compile(GL_VERTEX_SHADER, vertex, error);
    if (!vs) return 0;
    GLuint fs = compile(GL_FRAGMENT_SHADER, fragment, error);
    if (!fs) {
        glDeleteShader(vs);
        return 0;
    }
    GLuint p = glCreateProgram();
    glAttachShader(p, vs);
    glAttachShader(p, fs);
    glLinkProgram(p);
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = GL_FALSE;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (ok == GL_TRUE) return p;
    std::array<char, 1024> log{};
    glGetProgramInfoLog(p, static_cast<GLsizei>(log.size()), nullptr, log.data());
    if (error) *error = std::string("the world shaders do not link: ") + log.data();
    glDeleteProgram(p);
    return 0;
}

// Vertex layout on the GPU: position, normal, colour.
struct Vertex {
    glm::vec3 position;
    glm::vec3 normal;
    glm::vec4 color;
};

struct GpuMesh {
    GLuint vao = 0;
    GLuint vbo = 0;
    GLuint ibo = 0;
    GLsizei indexCount = 0;
    bool hasColors = false;
};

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
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ibo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER,
                 static_cast<GLsizeiptr>(indices.size() * sizeof(uint32_t)), indices.data(),
                 GL_STATIC_DRAW);
    const auto stride = static_cast<GLsizei>(sizeof(Vertex));
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const void*>(offsetof(Vertex, position)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const void*>(offsetof(Vertex, normal)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const void*>(offsetof(Vertex, color)));
    glBindVertexArray(0);
    return g;
}

GpuMesh upload(const RenderMesh& mesh) {
    const std::size_t n = mesh.positions.size();
    const bool hasNormals = mesh.normals.size() == n;
    const bool hasColors = mesh.colors.size() == n;
    std::vector<Vertex> vertices(n);
    for (std::size_t i = 0; i < n; ++i)
        vertices[i] = {mesh.positions[i], hasNormals ? mesh.normals[i] : glm::vec3(0, 1, 0),
                       hasColors ? mesh.colors[i] : glm::vec4(1.0f)};
    // An index past the vertices would read outside the buffer: draw such a mesh
    // without its triangles rather than risk it.
    const bool indicesFit =
        std::all_of(mesh.indices.begin(), mesh.indices.end(), [n](uint32_t i) { return i < n; });
    const std::size_t whole = mesh.indices.size() / 3 * 3;
    std::vector<uint32_t> indices;
    if (indicesFit) indices.assign(mesh.indices.begin(), mesh.indices.begin() + whole);
    return upload(vertices, indices, hasColors);
}

void release(GpuMesh& g) {
    glDeleteVertexArrays(1, &g.vao);
    glDeleteBuffers(1, &g.vbo);
    glDeleteBuffers(1, &g.ibo);
    g = {};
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
                vertices.push_back({(n + u * c.x + v * c.y) * 0.5f, n, glm::vec4(1.0f)});
            for (uint32_t k : {0u, 1u, 2u, 0u, 2u, 3u}) indices.push_back(base + k);
        }
    return upload(vertices, indices, false);
}

}  // namespace

struct WorldRenderer::Impl {
    GLuint skyProgram = 0;
    GLuint meshProgram = 0;
    GLuint emptyVao = 0;  // core profile draws need a vertex array bound
    GpuMesh box;

    struct Cached {
        std::weak_ptr<const RenderMesh> mesh;
        GpuMesh gpu;
    };
    std::unordered_map<const RenderMesh*, Cached> cache;

    struct {
        GLint invViewProj, zenith, horizon, sunDir, sunColor, discSharpness;
    } sky{};
    struct {
        GLint model, normalMatrix, viewProj, baseColor, useVertexColor, emissive, sunDir, sunColor,
            ambientSky, ambientGround, fogColor, cameraPos, fogRange, fogDensity;
    } mesh{};

    ~Impl() {
        if (!skyProgram && !meshProgram) return;  // never initialised: no GL to free
        for (auto& [ptr, c] : cache) release(c.gpu);
        release(box);
        glDeleteVertexArrays(1, &emptyVao);
        glDeleteProgram(skyProgram);
        glDeleteProgram(meshProgram);
    }

    const GpuMesh& gpuFor(const std::shared_ptr<const RenderMesh>& m) {
        auto [it, fresh] = cache.try_emplace(m.get());
        Cached& c = it->second;
        // A dead entry at the same address is a different mesh that reused it.
        if (!fresh && c.mesh.expired()) release(c.gpu);
        if (fresh || c.gpu.vao == 0) {
            c.mesh = m;
            c.gpu = upload(*m);
        }
        return c.gpu;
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

    void drawGpu(const GpuMesh& g, const glm::mat4& model, const glm::vec4& color, float emissive,
                 bool useVertexColor) const {
        if (g.indexCount == 0) return;
        const glm::mat3 normalMatrix = glm::transpose(glm::inverse(glm::mat3(model)));
        glUniformMatrix4fv(mesh.model, 1, GL_FALSE, glm::value_ptr(model));
        glUniformMatrix3fv(mesh.normalMatrix, 1, GL_FALSE, glm::value_ptr(normalMatrix));
        glUniform4fv(mesh.baseColor, 1, glm::value_ptr(color));
        glUniform1f(mesh.useVertexColor, useVertexColor ? 1.0f : 0.0f);
        glUniform1f(mesh.emissive, emissive);
        glBindVertexArray(g.vao);
        glDrawElements(GL_TRIANGLES, g.indexCount, GL_UNSIGNED_INT, nullptr);
    }

    // A stand-in quad-bike: the body box (from its collider when it has one) and
    // four wheels at the corners of its underside.
    void drawQuad(const GameObject& o) const {
        glm::vec3 size{1.2f, 0.7f, 2.0f};
        glm::vec3 center{0.0f, 0.45f, 0.0f};
        if (const auto* collider = o.get<BoxCollider>()) {
            size = collider->size;
            center = collider->center;
        }
        const glm::mat4 world = o.localToWorld();
        const glm::vec4 body = racerColor(o.tag);
        drawGpu(box, glm::scale(glm::translate(world, center), size), body, 0.0f, false);
        const glm::vec3 seat{size.x * 0.45f, size.y * 0.35f, size.z * 0.3f};
        drawGpu(
            box,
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
                drawGpu(box, glm::scale(glm::translate(world, at), wheelSize),
                        glm::vec4(0.07f, 0.07f, 0.07f, 1.0f), 0.0f, false);
            }
    }
};

WorldRenderer::WorldRenderer() : impl_(std::make_unique<Impl>()) {}
WorldRenderer::~WorldRenderer() = default;

std::size_t WorldRenderer::cachedMeshes() const {
    return impl_->cache.size();
}

bool WorldRenderer::init(std::string* error) {
    Impl& m = *impl_;
    m.skyProgram = link(kSkyVertex, kSkyFragment, error);
    if (!m.skyProgram) return false;
    m.meshProgram = link(kMeshVertex, kMeshFragment, error);
    if (!m.meshProgram) return false;
    auto at = [](GLuint p, const char* name) { return glGetUniformLocation(p, name); };
    m.sky = {at(m.skyProgram, "uInvViewProj"), at(m.skyProgram, "uZenith"),
             at(m.skyProgram, "uHorizon"),     at(m.skyProgram, "uSunDir"),
             at(m.skyProgram, "uSunColor"),    at(m.skyProgram, "uDiscSharpness")};
    const GLuint p = m.meshProgram;
    m.mesh = {at(p, "uModel"),         at(p, "uNormalMatrix"),   at(p, "uViewProj"),
              at(p, "uBaseColor"),     at(p, "uUseVertexColor"), at(p, "uEmissive"),
              at(p, "uSunDir"),        at(p, "uSunColor"),       at(p, "uAmbientSky"),
              at(p, "uAmbientGround"), at(p, "uFogColor"),       at(p, "uCameraPos"),
              at(p, "uFogRange"),      at(p, "uFogDensity")};
    glGenVertexArrays(1, &m.emptyVao);
    m.box = unitBox();
    return true;
}

void WorldRenderer::draw(const Scene& scene, int pixelWidth, int pixelHeight, int quality) {
    Impl& m = *impl_;
    if (!m.meshProgram || pixelWidth <= 0 || pixelHeight <= 0) return;
    m.dropDeadMeshes();

    const Camera* camera = nullptr;
    for (const Camera* c : scene.findObjectsOfType<Camera>())
        if (c->renderTarget.empty() && (!camera || c->depth > camera->depth)) camera = c;
    if (!camera) return;

    // The camera's viewport, in pixels.
    const glm::vec4 vp = camera->viewport;
    const auto vx = static_cast<GLint>(vp.x * static_cast<float>(pixelWidth));
    const auto vy = static_cast<GLint>(vp.y * static_cast<float>(pixelHeight));
    const auto vw = std::max(1, static_cast<GLsizei>(vp.z * static_cast<float>(pixelWidth)));
    const auto vh = std::max(1, static_cast<GLsizei>(vp.w * static_cast<float>(pixelHeight)));
    glViewport(vx, vy, vw, vh);
    const float aspect = static_cast<float>(vw) / static_cast<float>(vh);

    // The world is x right, y up, z forward. Camera space keeps those axes and GL's
    // clip space looks down -z, so z is mirrored on the way: +x stays on the right of
    // the screen, and the mirror turns outward-wound faces clockwise.
    const GameObject& eye = camera->gameObject();
    const glm::vec3 eyePos = eye.position();
    const glm::mat4 cameraToWorld =
        glm::translate(glm::mat4(1.0f), eyePos) * glm::mat4_cast(glm::normalize(eye.rotation()));
    const glm::mat4 view =
        glm::scale(glm::mat4(1.0f), glm::vec3(1, 1, -1)) * glm::inverse(cameraToWorld);
    const float nearClip = std::max(camera->nearClip, 0.01f);
    const float farClip = std::max(camera->farClip * reachAt(quality), nearClip * 2.0f);
    glm::mat4 proj;
    if (camera->orthographic) {
        const float h = camera->orthographicSize;
        proj = glm::ortho(-h * aspect, h * aspect, -h, h, nearClip, farClip);
    } else {
        proj = glm::perspective(glm::radians(camera->fieldOfView), aspect, nearClip, farClip);
    }
    const glm::mat4 viewProj = proj * view;

    const SkyMaterial fallbackSky;
    const SkyMaterial& sky = scene.render.skybox ? *scene.render.skybox : fallbackSky;
    const glm::vec3 sunDir = glm::length(sky.sunDirection) > 0.0f ? glm::normalize(sky.sunDirection)
                                                                  : glm::vec3(0, 1, 0);

    // Sky first, behind everything.
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    glUseProgram(m.skyProgram);
    const glm::mat4 invViewProj = glm::inverse(viewProj);
    glUniformMatrix4fv(m.sky.invViewProj, 1, GL_FALSE, glm::value_ptr(invViewProj));
    glUniform3fv(m.sky.zenith, 1, glm::value_ptr(sky.zenith));
    glUniform3fv(m.sky.horizon, 1, glm::value_ptr(sky.horizon));
    glUniform3fv(m.sky.sunDir, 1, glm::value_ptr(sunDir));
    glUniform3fv(m.sky.sunColor, 1, glm::value_ptr(sky.sunColor));
    glUniform1f(m.sky.discSharpness, sky.night ? 2000.0f : 600.0f);
    glBindVertexArray(m.emptyVao);
    glDrawArrays(GL_TRIANGLES, 0, 3);

    // Then the world.
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glDepthMask(GL_TRUE);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CW);
    glUseProgram(m.meshProgram);
    // Night light is the moon's: dimmer, with more of the sky's own glow.
    const float sunStrength = sky.night ? 0.6f : 1.0f;
    const float ambientStrength = sky.night ? 2.4f : 0.8f;
    const glm::vec3 ambientSky = sky.zenith * ambientStrength + glm::vec3(sky.night ? 0.05f : 0.0f);
    const glm::vec3 ambientGround = sky.horizon * (ambientStrength * 0.45f);
    const glm::vec3 sunColor = sky.sunColor * sunStrength;
    glUniformMatrix4fv(m.mesh.viewProj, 1, GL_FALSE, glm::value_ptr(viewProj));
    glUniform3fv(m.mesh.sunDir, 1, glm::value_ptr(sunDir));
    glUniform3fv(m.mesh.sunColor, 1, glm::value_ptr(sunColor));
    glUniform3fv(m.mesh.ambientSky, 1, glm::value_ptr(ambientSky));
    glUniform3fv(m.mesh.ambientGround, 1, glm::value_ptr(ambientGround));
    glUniform3fv(m.mesh.fogColor, 1, glm::value_ptr(sky.horizon));
    glUniform3fv(m.mesh.cameraPos, 1, glm::value_ptr(eyePos));
    glUniform2f(m.mesh.fogRange, farClip * 0.35f, farClip * 0.95f);
    glUniform1f(m.mesh.fogDensity, std::max(scene.render.fogDensity, 0.0f));

    for (const MeshView* v : scene.findObjectsOfType<MeshView>()) {
        if (!v->mesh || v->mesh->indices.empty()) continue;
        const Material& mat = materialNamed(v->material);
        const GpuMesh& g = m.gpuFor(v->mesh);
        m.drawGpu(g, v->gameObject().localToWorld(), mat.color, mat.emissive, g.hasColors);
    }
    for (const RigidBody* rb : scene.findObjectsOfType<RigidBody>())
        if (rb->gameObject().layer == layers::Vehicle) m.drawQuad(rb->gameObject());

    glBindVertexArray(0);
    glUseProgram(0);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glFrontFace(GL_CCW);
    glViewport(0, 0, pixelWidth, pixelHeight);
}

}  // namespace eng::render

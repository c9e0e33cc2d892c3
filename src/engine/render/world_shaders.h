// The world renderer's GLSL sources: sky, lit meshes, the moving things' shadow overlay, depth.
#pragma once

namespace eng::render {

inline constexpr const char* kSkyVertex = R"(
uniform mat4 uInvViewProj;
out vec3 vDir;
void main() {
    // One triangle that covers the screen, at the far plane. The view ray through a
    // point of the screen varies linearly across it, so it is found at the corners
    // and interpolated rather than unprojected for every pixel.
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2)) * 2.0 - 1.0;
    vec4 a = uInvViewProj * vec4(p, -1.0, 1.0);
    vec4 b = uInvViewProj * vec4(p, 1.0, 1.0);
    vDir = b.xyz / b.w - a.xyz / a.w;
    gl_Position = vec4(p, 1.0, 1.0);
}
)";

inline constexpr const char* kSkyFragment = R"(
precision highp float;
in vec3 vDir;
uniform vec3 uZenith;
uniform vec3 uHorizon;
uniform vec3 uSunDir;
uniform vec3 uSunColor;
uniform float uDiscSharpness;
out vec4 fragColor;
void main() {
    vec3 dir = normalize(vDir);
    float up = clamp(dir.y, 0.0, 1.0);
    vec3 sky = mix(uHorizon, uZenith, pow(up, 0.6));
    // Below the horizon the haze darkens a little towards the ground.
    sky = mix(sky, uHorizon * 0.85, clamp(-dir.y * 4.0, 0.0, 1.0));
    float sun = max(dot(dir, uSunDir), 0.0);
    sky += uSunColor * (pow(sun, uDiscSharpness) + 0.25 * pow(sun, 8.0));
    fragColor = vec4(sky, 1.0);
}
)";

// The lit mesh shader. SHADOWS (0 or 1) and LIGHTS (lamps taken, a constant so the
// loop unrolls: llvmpipe runs a loop with a uniform bound far slower) are defined in
// front of it; the static world's sun shadow map is sampled only in the variants
// built with it, one filtered tap (the quads' shadows are laid over the picture
// afterwards, where they fall, by the overlay below). Whatever varies slowly across
// a triangle (the base colour, the sky's light, how square the face is to the sun,
// the fog, where the point falls in the shadow map) is worked out per vertex: the
// software renderer shades several times as many fragments as it transforms
// vertices. Back faces are culled in the world's passes, so a vertex lights the
// front. Only the lamps, whose pools are smaller than the triangles they light, are
// worked out per fragment. The vertex hands the fragment its colour already lit and
// fogged in two parts, what the sky gives (vLit) and what the sun adds where it is
// not shadowed (vSunLit), so a fragment interpolates two colours and does one
// multiply-add; the lamp variants also take the fogged base colour (vLampTint).
inline constexpr const char* kMeshVertex = R"(
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec4 aColor;
uniform mat4 uModel;
uniform mat3 uNormalMatrix;
uniform mat4 uViewProj;
uniform vec4 uBaseColor;
uniform float uUseVertexColor;
uniform float uEmissive;
uniform vec3 uSunDir;
uniform vec3 uAmbientSky;
uniform vec3 uAmbientGround;
uniform vec3 uCameraPos;
uniform vec2 uFogRange;
uniform float uFogDensity;
uniform vec3 uSunColor;
uniform vec3 uFogColor;
out vec4 vLit;     // lit by the sky and its own glow, fogged; alpha the base colour's
out vec3 vSunLit;  // what the sun adds unshadowed, fogged as much
#if LIGHTS > 0
out vec3 vLampTint;  // the base colour fogged as much, for the lamps' light
out vec3 vWorld;
out vec3 vNormal;
#endif
// The moving things' shadow overlay draws the same surfaces again at the same depth.
invariant gl_Position;
#if SHADOWS
uniform mat4 uStaticShadowMatrix;
uniform float uStaticNormalOffset;
out vec3 vStaticShadow;
#endif
void main() {
    vec4 world = uModel * vec4(aPosition, 1.0);
    vec3 n = normalize(uNormalMatrix * aNormal);
    vec4 color = vec4(aColor.rgb * aColor.rgb, aColor.a);  // stored as its square root
    color = mix(uBaseColor, color, uUseVertexColor);
    vec3 sky = mix(uAmbientGround, uAmbientSky, n.y * 0.5 + 0.5) + vec3(uEmissive);
    float sun = max(dot(n, uSunDir), 0.0);
    float dist = length(world.xyz - uCameraPos);
    float fog = max(smoothstep(uFogRange.x, uFogRange.y, dist), 1.0 - exp(-uFogDensity * dist));
    vLit = vec4(mix(color.rgb * sky, uFogColor, fog), color.a);
    vSunLit = color.rgb * uSunColor * (sun * (1.0 - fog));
#if LIGHTS > 0
    vLampTint = color.rgb * (1.0 - fog);
    vWorld = world.xyz;
    vNormal = n;
#endif
#if SHADOWS
    // Looked up a little off the surface, so a face does not shadow itself.
    vec3 s = (uStaticShadowMatrix * vec4(world.xyz + n * uStaticNormalOffset, 1.0)).xyz;
    // Outside the static world's box nothing casts: compared at depth 0, always lit.
    bool inside = all(greaterThan(s.xy, vec2(0.0))) && all(lessThan(s.xy, vec2(1.0)));
    vStaticShadow = inside ? s : vec3(s.xy, 0.0);
#endif
    gl_Position = uViewProj * world;
}
)";

inline constexpr const char* kMeshFragment = R"(
precision highp float;
precision highp sampler2DShadow;
in vec4 vLit;
in vec3 vSunLit;
#if LIGHTS > 0
in vec3 vLampTint;
in vec3 vWorld;
in vec3 vNormal;
// Lamps: position and range; colour times intensity; spot axis and the cosine of the
// cone's edge (below -1 for a light that shines all round). Unused slots are black.
uniform vec4 uLightPos[LIGHTS];
uniform vec3 uLightColor[LIGHTS];
uniform vec4 uLightDir[LIGHTS];
#endif
#if SHADOWS
in vec3 vStaticShadow;
uniform sampler2DShadow uStaticShadowMap;
#endif
out vec4 fragColor;
void main() {
#if SHADOWS
    // One filtered tap: it blends 2x2 texels, a soft edge.
    vec3 color = vLit.rgb + vSunLit * texture(uStaticShadowMap, vStaticShadow);
#else
    vec3 color = vLit.rgb + vSunLit;
#endif
#if LIGHTS > 0
    vec3 n = normalize(vNormal);
    // A face seen from behind lights like its front.
    if (!gl_FrontFacing) n = -n;
    vec3 lamps = vec3(0.0);
    for (int i = 0; i < LIGHTS; ++i) {
        vec3 toLight = uLightPos[i].xyz - vWorld;
        float d2 = dot(toLight, toLight);
        float r = uLightPos[i].w;
        float fall = clamp(1.0 - d2 / (r * r), 0.0, 1.0);
        vec3 l = toLight * inversesqrt(max(d2, 1e-4));
        float cone = smoothstep(uLightDir[i].w, mix(uLightDir[i].w, 1.0, 0.35),
                                dot(-l, uLightDir[i].xyz));
        // Lamps light the ground they graze too, not only what faces them.
        float facing = clamp(dot(n, l) * 0.75 + 0.25, 0.0, 1.0);
        lamps += uLightColor[i] * (fall * fall * cone * facing);
    }
    // Lamp light saturates smoothly, so a pool under a headlight (or a grid of them at
    // night) stays the colour of the ground instead of burning it white or orange.
    color += vLampTint * (lamps / (1.0 + 0.6 * lamps));
#endif
    fragColor = vec4(color, vLit.a);
}
)";

// The moving things' shadows (the quads, a prop knocked over), laid over the lit
// picture where they fall: the still surfaces near them are drawn again at the same
// depth, and the picture is multiplied by how much darker the sun's share makes them
// there. Only the pixels of a few small rectangles around the quads' shadows run it.
inline constexpr const char* kOverlayVertex = R"(
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
uniform mat4 uModel;
uniform mat3 uNormalMatrix;
uniform mat4 uViewProj;
uniform mat4 uStaticShadowMatrix;
uniform float uStaticNormalOffset;
uniform mat4 uShadowMatrix;
uniform float uShadowNormalOffset;
invariant gl_Position;
out vec3 vNormal;
out vec3 vStaticShadow;
out vec3 vShadow;
void main() {
    vec4 world = uModel * vec4(aPosition, 1.0);
    vNormal = uNormalMatrix * aNormal;
    vec3 n = normalize(vNormal);
    vec3 s = (uStaticShadowMatrix * vec4(world.xyz + n * uStaticNormalOffset, 1.0)).xyz;
    bool inside = all(greaterThan(s.xy, vec2(0.0))) && all(lessThan(s.xy, vec2(1.0)));
    vStaticShadow = inside ? s : vec3(s.xy, 0.0);
    vShadow = (uShadowMatrix * vec4(world.xyz + n * uShadowNormalOffset, 1.0)).xyz;
    gl_Position = uViewProj * world;
}
)";

inline constexpr const char* kOverlayFragment = R"(
precision highp float;
precision highp sampler2DShadow;
in vec3 vNormal;
in vec3 vStaticShadow;
in vec3 vShadow;
uniform vec3 uSunDir;
uniform vec3 uSunColor;
uniform vec3 uAmbientSky;
uniform vec3 uAmbientGround;
uniform sampler2DShadow uStaticShadowMap;
uniform sampler2DShadow uShadowMap;
out vec4 fragColor;
void main() {
    vec3 n = normalize(vNormal);
    if (!gl_FrontFacing) n = -n;
    float sun = max(dot(n, uSunDir), 0.0);
    float still = texture(uStaticShadowMap, vStaticShadow);
    vec2 e = abs(vShadow.xy - 0.5) * 2.0;
    float moving = mix(texture(uShadowMap, vShadow), 1.0, smoothstep(0.8, 1.0, max(e.x, e.y)));
    vec3 ambient = mix(uAmbientGround, uAmbientSky, n.y * 0.5 + 0.5);
    vec3 lit = ambient + uSunColor * (sun * still);
    vec3 shaded = ambient + uSunColor * (sun * min(still, moving));
    fragColor = vec4(shaded / max(lit, vec3(1e-4)), 1.0);
}
)";

// Depth only, from the sun, for the shadow map.
inline constexpr const char* kDepthVertex = R"(
layout(location = 0) in vec3 aPosition;
uniform mat4 uModel;
uniform mat4 uViewProj;
void main() {
    gl_Position = uViewProj * (uModel * vec4(aPosition, 1.0));
}
)";

inline constexpr const char* kDepthFragment = R"(
precision mediump float;
void main() {}
)";

}  // namespace eng::render

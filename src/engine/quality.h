#pragma once
// What each graphics quality level (0..4) buys. One table for the whole game: the
// world renderer takes its render scale, shadows and reach from here, the effects
// their particle density. Anything outside 0..4 reads as the nearest level.

#include <algorithm>
#include <array>

namespace eng {

struct QualityProfile {
    float renderScale;      // share of the window's pixels the 3D world is drawn at
    int shadowMapSize;      // texels per side of the static world's sun shadow map, drawn
                            // once per circuit and sun; 0 = no shadows
    int movingShadowSize;   // texels per side of the map of the quads' (and other moving
                            // things') shadows near the camera, drawn every frame
    float reach;            // share of the camera's far clip that is drawn
    float particleDensity;  // share of each emitter's particles that are spawned
    int maxPointLights;     // lamps and headlights lighting a pixel at once
    float farDetailFrom;    // metres from the eye beyond which scenery with a far version
                            // (trees with fewer triangles) is drawn by it
};

inline const QualityProfile& qualityProfile(int level) {
    static constexpr std::array<QualityProfile, 5> kProfiles = {{
        {0.5f, 0, 0, 0.35f, 0.25f, 2, 80.0f},
        {0.75f, 0, 0, 0.5f, 0.5f, 4, 110.0f},
        {1.0f, 2048, 512, 0.65f, 0.75f, 8, 140.0f},
        {1.0f, 2048, 1024, 0.8f, 1.0f, 8, 180.0f},
        {1.0f, 2048, 1024, 1.0f, 1.0f, 16, 240.0f},
    }};
    return kProfiles[static_cast<std::size_t>(std::clamp(level, 0, 4))];
}

// Frames between two refreshes of the camera textures (the race's map): every other
// frame up to the default quality, where a frame's cost counts most; the map's markers
// still move 30 times a second. Every frame above it.
inline int mapRefreshFrames(int level) {
    return level >= 3 ? 1 : 2;
}

}  // namespace eng

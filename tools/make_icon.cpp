// Draws Mudline's 48x48 icon as a PNG (the same picture as dist/mudline.svg: a knobbly
// quad wheel in the game's orange throwing up mud), so the installed PNG is made by
// the build rather than kept as a binary file. Usage: make_icon OUT.png [SIZE]
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

struct Rgba {
    float r, g, b, a;
};

constexpr Rgba kBack{0x1e / 255.0f, 0x21 / 255.0f, 0x27 / 255.0f, 1.0f};
constexpr Rgba kOrange{0xee / 255.0f, 0x8c / 255.0f, 0x1f / 255.0f, 1.0f};
constexpr Rgba kHub{1.0f, 0xcc / 255.0f, 0x40 / 255.0f, 1.0f};
constexpr Rgba kMud{0x8a / 255.0f, 0x5a / 255.0f, 0x2b / 255.0f, 1.0f};
constexpr Rgba kGround{0x6b / 255.0f, 0x44 / 255.0f, 0x23 / 255.0f, 1.0f};
constexpr Rgba kNone{0, 0, 0, 0};
constexpr float kPi = 3.14159265f;

bool inRoundRect(float x, float y, float x0, float y0, float x1, float y1, float r) {
    const float cx = std::clamp(x, x0 + r, x1 - r);
    const float cy = std::clamp(y, y0 + r, y1 - r);
    return x >= x0 && x <= x1 && y >= y0 && y <= y1 && std::hypot(x - cx, y - cy) <= r;
}

// The colour at a point of the 48-unit picture.
Rgba at(float x, float y) {
    Rgba c = kNone;
    if (inRoundRect(x, y, 1, 1, 47, 47, 10)) c = kBack;
    // The splash: a blob behind the wheel and a few drops.
    if (std::hypot((x - 12.5f) / 7.5f, (y - 31.0f) / 4.5f) <= 1.0f) c = kMud;
    if (std::hypot(x - 8, y - 23) <= 2.2f || std::hypot(x - 13, y - 19) <= 1.6f ||
        std::hypot(x - 4.5f, y - 29) <= 1.4f)
        c = kMud;
    // The tyre with eight knobs, the rim and the hub.
    const float dx = x - 28, dy = y - 25;
    const float r = std::hypot(dx, dy);
    float ang = std::atan2(dx, -dy);  // 0 at the top, clockwise
    if (ang < 0) ang += 2 * kPi;
    const float sector = std::fmod(ang + kPi / 8, kPi / 4) - kPi / 8;
    const float across = std::fabs(r * std::sin(sector));
    if (r <= 15 || (r <= 18 && across <= 2.5f)) c = kOrange;
    if (r <= 8.5f) c = kBack;
    if (r <= 5) c = kHub;
    if (r <= 1.8f) c = kBack;
    // The ground.
    const float groundTop = 41 + 1.2f * std::sin(x * 0.35f);
    if (y >= groundTop && inRoundRect(x, y, 1, 1, 47, 47, 10) && y <= 45.5f) c = kGround;
    return c;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_icon OUT.png [SIZE]\n");
        return 2;
    }
    const int size = argc > 2 ? std::atoi(argv[2]) : 48;
    if (size < 16 || size > 1024) {
        std::fprintf(stderr, "make_icon: SIZE is 16..1024\n");
        return 2;
    }
    constexpr int kSamples = 4;  // per axis, for smooth edges
    std::vector<unsigned char> px(static_cast<std::size_t>(size) * size * 4);
    const float unit = 48.0f / static_cast<float>(size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            float r = 0, g = 0, b = 0, a = 0;
            for (int sy = 0; sy < kSamples; ++sy)
                for (int sx = 0; sx < kSamples; ++sx) {
                    const Rgba c = at(
                        (static_cast<float>(x) + (static_cast<float>(sx) + 0.5f) / kSamples) * unit,
                        (static_cast<float>(y) + (static_cast<float>(sy) + 0.5f) / kSamples) *
                            unit);
                    r += c.r * c.a;
                    g += c.g * c.a;
                    b += c.b * c.a;
                    a += c.a;
                }
            unsigned char* p = &px[(static_cast<std::size_t>(y) * size + x) * 4];
            const float n = kSamples * kSamples;
            const auto byte = [](float v) {
                return static_cast<unsigned char>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
            };
            p[0] = byte(a > 0 ? r / a : 0);
            p[1] = byte(a > 0 ? g / a : 0);
            p[2] = byte(a > 0 ? b / a : 0);
            p[3] = byte(a / n);
        }
    if (!stbi_write_png(argv[1], size, size, 4, px.data(), size * 4)) {
        std::fprintf(stderr, "make_icon: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}

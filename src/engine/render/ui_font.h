#pragma once
// The UI's font atlas: DejaVu Sans regular and bold baked once into one
// single-channel bitmap, with the glyph boxes and line metrics to lay out labels.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace eng::render {

// One glyph as baked: the atlas box (pixels), where it sits from the pen at the
// baseline (bake pixels, y down) and how far it moves the pen.
struct UiGlyph {
    float u0 = 0, v0 = 0, u1 = 0, v1 = 0;  // atlas texture coordinates 0..1
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // quad relative to the pen
    float advance = 0;
};

struct UiFontFace {
    std::unordered_map<uint32_t, UiGlyph> glyphs;
    float ascent = 0;      // bake pixels above the baseline
    float descent = 0;     // below it (positive)
    float lineHeight = 0;  // baseline to baseline
    const UiGlyph* find(uint32_t codepoint) const;
};

struct UiMipLevel {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> pixels;
};

class UiFontAtlas {
  public:
    static constexpr float kBakePixels = 48.0f;

    // Reads both font files and packs the game's characters; false with the
    // missing file or the packing fault in `error`. Takes the atlas prepare() made
    // when there is one.
    bool bake(std::string* error);

    // Starts baking on a worker thread, so that the next bake() (the window's UI,
    // once its GL context is up) finds the atlas made, or waits only for the rest.
    static void prepare();
    // Waits for a bake prepare() started that no bake() took (a run that ends before
    // its window's UI is up) and drops it, so no worker outlives the run.
    static void dropPrepared();

    const UiFontFace& face(bool bold) const { return bold ? bold_ : regular_; }
    int width() const { return width_; }
    int height() const { return height_; }
    const std::vector<unsigned char>& pixels() const { return pixels_; }
    // The smaller mipmap levels of pixels(), halving down to 1x1, made with the bake
    // (on the worker when prepared) so that the upload does not filter them on the
    // GL side, which on a software renderer first compiles its blit shaders.
    const std::vector<UiMipLevel>& mips() const { return mips_; }
    // Frees the bitmap and its mipmap levels once they are on the GPU; the glyph boxes,
    // metrics and the atlas' size stay for laying out text.
    void releasePixels();

  private:
    bool bakeHere(std::string* error);

    UiFontFace regular_;
    UiFontFace bold_;
    int width_ = 0;
    int height_ = 0;
    std::vector<unsigned char> pixels_;
    std::vector<UiMipLevel> mips_;
};

// A single-channel image halved in each dimension (GL's next mipmap size: at least
// 1): each pixel the rounded mean of the 2x2 box it covers, an odd last row or
// column counted in the box before it.
UiMipLevel halveImage(const unsigned char* pixels, int width, int height);

// The font file fontconfig holds for `family` in its regular or bold upright style
// (normal width, face 0 of the file), or empty when it has none. Fontconfig answers
// every question with some font, so its match counts only when it is that family in
// that style.
std::filesystem::path matchSystemFont(const std::string& family, bool bold);

// Where the UI's font file is: the system's font of `family` (matchSystemFont), else
// `fallbackFile` in the first of the usual DejaVu folders that has it. Empty, with what
// is missing in `error`, when neither is there.
std::filesystem::path findUiFontFile(const std::string& family, bool bold,
                                     const std::string& fallbackFile, std::string* error);

// Code points of a UTF-8 string; a malformed byte reads as U+FFFD.
std::vector<uint32_t> decodeUtf8(std::string_view s);

}  // namespace eng::render

#include "engine/render/ui_font.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using eng::render::findUiFontFile;
using eng::render::matchSystemFont;
using eng::render::UiFontAtlas;
using eng::render::UiFontFace;
using eng::render::UiGlyph;
using eng::render::UiMipLevel;

void expectSameFace(const UiFontFace& a, const UiFontFace& b) {
    EXPECT_EQ(a.ascent, b.ascent);
    EXPECT_EQ(a.descent, b.descent);
    EXPECT_EQ(a.lineHeight, b.lineHeight);
    ASSERT_EQ(a.glyphs.size(), b.glyphs.size());
    for (const auto& [code, g] : a.glyphs) {
        const UiGlyph* other = b.find(code);
        ASSERT_NE(other, nullptr) << code;
        EXPECT_EQ(g.u0, other->u0) << code;
        EXPECT_EQ(g.v1, other->v1) << code;
        EXPECT_EQ(g.x0, other->x0) << code;
        EXPECT_EQ(g.y1, other->y1) << code;
        EXPECT_EQ(g.advance, other->advance) << code;
    }
}

// The window's UI takes the atlas a worker baked at start-up: it must be the one
// the UI would have baked itself, and later bakes still work on their own.
TEST(UiFontAtlas, PreparedAtlasIsTheOneABakeMakes) {
    std::string error;
    UiFontAtlas own;
    ASSERT_TRUE(own.bake(&error)) << error;

    UiFontAtlas::prepare();
    UiFontAtlas::prepare();  // a second call while one is under way starts nothing more
    UiFontAtlas prepared;
    ASSERT_TRUE(prepared.bake(&error)) << error;
    EXPECT_EQ(prepared.width(), own.width());
    EXPECT_EQ(prepared.height(), own.height());
    EXPECT_TRUE(prepared.pixels() == own.pixels());
    expectSameFace(prepared.face(false), own.face(false));
    expectSameFace(prepared.face(true), own.face(true));

    UiFontAtlas after;  // the prepared atlas was taken: this one bakes anew
    ASSERT_TRUE(after.bake(&error)) << error;
    EXPECT_TRUE(after.pixels() == own.pixels());
}

// Halving takes the rounded mean of each 2x2 box; an odd last row or column joins
// the box before it (nothing is dropped), and a single row or column halves along
// the other side only.
TEST(UiFontAtlas, HalvingAveragesEachBox) {
    struct Case {
        const char* what;
        int w, h;
        std::vector<unsigned char> in;
        int outW, outH;
        std::vector<unsigned char> out;
    };
    const std::vector<Case> cases = {
        {"even", 4, 2, {0, 255, 10, 20, 255, 0, 30, 41}, 2, 1, {128, 25}},
        {"odd width", 3, 2, {0, 3, 6, 0, 3, 6}, 1, 1, {3}},
        {"odd height", 2, 3, {10, 10, 20, 20, 90, 90}, 1, 1, {40}},
        {"one row", 4, 1, {0, 100, 200, 255}, 2, 1, {50, 228}},
        {"one column", 1, 2, {7, 8}, 1, 1, {8}},
        {"one pixel", 1, 1, {42}, 1, 1, {42}},
    };
    for (const Case& c : cases) {
        const UiMipLevel m = eng::render::halveImage(c.in.data(), c.w, c.h);
        EXPECT_EQ(m.width, c.outW) << c.what;
        EXPECT_EQ(m.height, c.outH) << c.what;
        EXPECT_EQ(m.pixels, c.out) << c.what;
    }
}

// The atlas carries every smaller level GL needs for a complete mipmapped texture,
// each the halving of the one above, down to 1x1.
TEST(UiFontAtlas, MipChainHalvesDownToOnePixel) {
    std::string error;
    UiFontAtlas atlas;
    ASSERT_TRUE(atlas.bake(&error)) << error;
    const std::vector<UiMipLevel>& mips = atlas.mips();
    ASSERT_FALSE(mips.empty());
    EXPECT_EQ(mips.back().width, 1);
    EXPECT_EQ(mips.back().height, 1);
    int w = atlas.width();
    int h = atlas.height();
    const unsigned char* above = atlas.pixels().data();
    for (const UiMipLevel& m : mips) {
        const UiMipLevel expected = eng::render::halveImage(above, w, h);
        ASSERT_EQ(m.width, expected.width);
        ASSERT_EQ(m.height, expected.height);
        ASSERT_TRUE(m.pixels == expected.pixels) << m.width << "x" << m.height;
        w = m.width;
        h = m.height;
        above = m.pixels.data();
    }
    // Once uploaded the bitmaps go; what lays out text stays.
    const int width = atlas.width();
    const eng::render::UiGlyph* g = atlas.face(true).find('M');
    ASSERT_NE(g, nullptr);
    const eng::render::UiGlyph before = *g;
    atlas.releasePixels();
    EXPECT_TRUE(atlas.pixels().empty());
    EXPECT_EQ(atlas.pixels().capacity(), 0u);
    EXPECT_TRUE(atlas.mips().empty());
    EXPECT_EQ(atlas.width(), width);
    ASSERT_NE(atlas.face(true).find('M'), nullptr);
    EXPECT_EQ(atlas.face(true).find('M')->advance, before.advance);
    EXPECT_EQ(atlas.face(true).find('M')->u1, before.u1);
}

// The font is found through fontconfig, wherever the system keeps it: DejaVu Sans in
// both styles the atlas bakes. A family the system lacks is no match (fontconfig
// would answer with its default font), and the UI falls back to the usual folders;
// with nothing there either, the error names what is missing.
TEST(UiFontLookup, SystemFontFoundAndMissingFamilyFallsBack) {
    struct Case {
        bool bold;
        const char* file;
    };
    for (const Case c : {Case{false, "DejaVuSans.ttf"}, Case{true, "DejaVuSans-Bold.ttf"}}) {
        const std::filesystem::path found = matchSystemFont("DejaVu Sans", c.bold);
        EXPECT_EQ(found.filename(), c.file);
        EXPECT_TRUE(std::filesystem::is_regular_file(found)) << found;
        std::string error;
        EXPECT_EQ(findUiFontFile("dejavu sans", c.bold, "unused.ttf", &error), found) << error;

        EXPECT_EQ(matchSystemFont("Mudline No Such Family", c.bold), std::filesystem::path());
        const std::filesystem::path fallback =
            findUiFontFile("Mudline No Such Family", c.bold, c.file, &error);
        EXPECT_EQ(fallback.filename(), c.file);
        EXPECT_NE(fallback.string().find("/fonts/"), std::string::npos) << fallback;
    }
    // The family asked for decides: DejaVu Sans Mono, installed beside it, is its own file.
    EXPECT_EQ(matchSystemFont("DejaVu Sans Mono", false).filename(), "DejaVuSansMono.ttf");

    std::string error;
    EXPECT_EQ(findUiFontFile("Mudline No Such Family", true, "NoSuch-Bold.ttf", &error),
              std::filesystem::path());
    for (const char* part : {"Mudline No Such Family Bold", "NoSuch-Bold.ttf",
                             "/usr/share/fonts/truetype/dejavu", "fonts-dejavu-core"})
        EXPECT_NE(error.find(part), std::string::npos) << part << " in: " << error;
}

}  // namespace

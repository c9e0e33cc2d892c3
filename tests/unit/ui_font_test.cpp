#include "engine/render/ui_font.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using eng::render::UiFontAtlas;
using eng::render::UiFontFace;
using eng::render::UiGlyph;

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

}  // namespace

#include "engine/render/ui_renderer.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "engine/engine.h"
#include "engine/object.h"
#include "engine/render/gl_program.h"
#include "engine/render/ui_font.h"
#include "engine/scene.h"
#include "engine/ui.h"

namespace eng::render {

namespace {

// Every quad shares one vertex layout; the fragment work is split into variants
// chosen per quad, so a plain panel pays for no corner maths and no widget pays for
// the radial fill's arc unless it shows one. Software GL runs every branch of a
// shader for every pixel, so one shader for everything cost the whole UI the arc.
// Shapes are rectangles measured by a signed distance in pixels, clipped by the
// image's fill; text samples the atlas.
const char* const kVertexShader = R"(
layout(location = 0) in vec2 aPos;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aColor;
layout(location = 3) in vec4 aShape;
layout(location = 4) in vec2 aFill;
uniform vec2 uViewport;
out vec2 vUv;
out vec4 vColor;
out vec4 vShape;
out vec2 vFill;
void main() {
    vUv = aUv;
    vColor = aColor;
    vShape = aShape;
    vFill = aFill;
    gl_Position = vec4(aPos.x / uViewport.x * 2.0 - 1.0, 1.0 - aPos.y / uViewport.y * 2.0, 0.0, 1.0);
}
)";

// Joined in front of each variant's main by init, so the bodies use these names without declaring
// them. The inputs must match the outputs of kVertexShader in name and type, or the programs won't
// link.
const char* const kFragmentHead = R"(
precision mediump float;
in vec2 vUv;
in vec4 vColor;
in vec4 vShape;  // half width, half height, corner radius (pixels), kind (0 shape, 1 text,
                 // 2 shape showing a render texture)
in vec2 vFill;   // fill kind (0 none, 1 horizontal, 2 vertical, 3 radial), amount
uniform sampler2D uAtlas;
out vec4 fragColor;
)";

// Text: the glyph's coverage from the atlas.
const char* const kTextMain = R"(
void main() {
    float a = texture(uAtlas, vUv).r;
    fragColor = vec4(vColor.rgb, vColor.a * a);
}
)";

// Bar fills cut the box along one axis.
#define MUD_UI_BAR_FILL                                \
    "    int fill = int(vFill.x + 0.5);\n"             \
    "    if (fill == 1 && vUv.x > vFill.y) discard;\n" \
    "    if (fill == 2 && 1.0 - vUv.y > vFill.y) discard;\n"

// The radial fill, clockwise from twelve o'clock (y runs down the box).
#define MUD_UI_RADIAL_FILL                                             \
    "    if (fill == 3) {\n"                                           \
    "        vec2 d = vUv - vec2(0.5);\n"                              \
    "        float turn = fract(atan(d.x, -d.y) / 6.2831853 + 1.0);\n" \
    "        if (turn > vFill.y) discard;\n"                           \
    "    }\n"

// The rounded box's edge coverage.
#define MUD_UI_ROUNDED_COVER                                                      \
    "    vec2 half_ = vShape.xy;\n"                                               \
    "    float r = min(vShape.z, min(half_.x, half_.y));\n"                       \
    "    vec2 p = (vUv - vec2(0.5)) * 2.0 * half_;\n"                             \
    "    vec2 q = abs(p) - half_ + vec2(r);\n"                                    \
    "    float dist = length(max(q, vec2(0.0))) + min(max(q.x, q.y), 0.0) - r;\n" \
    "    float cover = clamp(0.5 - dist, 0.0, 1.0);\n"

// Inside a box, clear of its edge by half a pixel or more: full cover.
const char* const kSolidMain = "void main() {\n" MUD_UI_BAR_FILL
                               "    fragColor = vColor;\n"
                               "}\n";

// A square-cornered box, or the straight edges of a rounded one: the same distance
// with no radius.
const char* const kFlatMain =
    "void main() {\n" MUD_UI_BAR_FILL
    "    vec2 half_ = vShape.xy;\n"
    "    vec2 p = (vUv - vec2(0.5)) * 2.0 * half_;\n"
    "    vec2 q = abs(p) - half_;\n"
    "    float dist = length(max(q, vec2(0.0))) + min(max(q.x, q.y), 0.0);\n"
    "    float cover = clamp(0.5 - dist, 0.0, 1.0);\n"
    "    fragColor = vec4(vColor.rgb, vColor.a * cover);\n"
    "}\n";

// The radius is capped at half the shorter side, so a 100x40 box asking for 30 gets 20 and becomes
// a pill. Cover is 0.5 exactly on the outline and reaches 1 half a pixel inside it, which smooths
// the edge.
const char* const kRoundedMain = "void main() {\n" MUD_UI_BAR_FILL MUD_UI_ROUNDED_COVER
                                 "    fragColor = vec4(vColor.rgb, vColor.a * cover);\n"
                                 "}\n";

// The bar fill text has to come first because it declares the `fill` that the radial test reads.
// At the middle of the right edge d is (0.5, 0), giving a turn of 0.25; at the left edge the angle
// is negative, and adding 1 before fract makes it 0.75.
const char* const kRadialMain =
    "void main() {\n" MUD_UI_BAR_FILL MUD_UI_RADIAL_FILL MUD_UI_ROUNDED_COVER
    "    fragColor = vec4(vColor.rgb, vColor.a * cover);\n"
    "}\n";

// A box showing a render texture (GL's rows, bottom-up), with every fill.
const char* const kTexturedMain =
    "void main() {\n" MUD_UI_BAR_FILL MUD_UI_RADIAL_FILL MUD_UI_ROUNDED_COVER
    "    vec3 rgb = vColor.rgb * texture(uAtlas, vec2(vUv.x, 1.0 - vUv.y)).rgb;\n"
    "    fragColor = vec4(rgb, vColor.a * cover);\n"
    "}\n";

#undef MUD_UI_BAR_FILL
#undef MUD_UI_RADIAL_FILL
#undef MUD_UI_ROUNDED_COVER

// The fragment variants, in the order of kFragmentMains.
enum Variant : unsigned { kSolid, kFlat, kRounded, kRadial, kTextured, kText, kVariantCount };
const char* const kFragmentMains[kVariantCount] = {kSolidMain,  kFlatMain,     kRoundedMain,
                                                   kRadialMain, kTexturedMain, kTextMain};

// The variant that draws a batch of `v` in the renderer's frame `frame` (0 the first).
// A software renderer makes each program's code the first time it draws, at 25 to
// 40 ms apiece, and the first frame of the window waits for all it uses: there the
// rounded box also draws the solid inside and the flat edges (the same picture: with
// no corner in reach its distance is theirs), and they take over one a frame after.
Variant drawnVariant(Variant v, uint64_t frame) {
    if ((v == kSolid && frame < 1) || (v == kFlat && frame < 2)) return kRounded;
    return v;
}
const char* const kVariantNames[kVariantCount] = {"solid",  "flat",     "rounded",
                                                  "radial", "textured", "text"};

// Boxes of at least this many pixels are cut into a solid middle, flat edges and
// rounded corners; smaller ones are drawn whole.
constexpr float kSplitArea = 4096.0f;
// Labels are never drawn smaller than this where their box has the room (a small
// window scales the whole UI down; 10 px captions are not readable).
constexpr float kMinTextPixels = 12.0f;

// Fourteen packed floats, read by the GPU through the offsets that init registers. The lambdas in
// quad and glyph fill it by position, so reordering or inserting a field means changing both of
// them, and a new attribute also needs an attrib call and a shader input.
struct Vertex {
    float x, y;
    float u, v;
    float r, g, b, a;
    float halfW, halfH, radius, kind;
    float fillKind, fillAmount;
};

// A rectangle in window pixels.
struct PixelBox {
    // The top left corner and the size, with y running down; the vertex shader flips y for GL.
    float x = 0, y = 0, w = 0, h = 0;
};

// The weights add up to 1, so white comes out as 0.8 grey at 60% of its alpha. The orange (0.93,
// 0.55, 0.12) has a lightness of about 0.617 and turns into a grey of about 0.49.
glm::vec4 greyed(glm::vec4 c) {
    const float l = c.r * 0.3f + c.g * 0.59f + c.b * 0.11f;
    return {l * 0.8f, l * 0.8f, l * 0.8f, c.a * 0.6f};
}

// The button that governs how an object looks: its own, or for a caption its
// parent's.
const Button* lookingButton(const GameObject& o) {
    // An object's own button wins over the parent's. A child with an Image of its own does not
    // follow the parent, and the search goes up one level only.
    if (const auto* b = o.get<Button>()) return b;
    if (o.parent() && !o.get<Image>()) return o.parent()->get<Button>();
    return nullptr;
}

// Not being interactable is tested before being pressed, so a disabled button is greyed even while
// it is held down. Only the pressed look keeps the alpha.
glm::vec4 buttonTint(const GameObject& o, glm::vec4 c) {
    const Button* b = lookingButton(o);
    if (!b) return c;
    if (!b->interactable) return greyed(c);
    if (b->pressed()) return {c.r * 0.72f, c.g * 0.72f, c.b * 0.72f, c.a};
    return c;
}

}  // namespace

struct UiRenderer::Impl {
    UiFontAtlas font;
    // One program per fragment variant, all on the same vertex shader and layout.
    struct Program {
        // 0 means not built; draw and the destructor test the first program's id to tell whether
        // init succeeded.
        GLuint id = 0;
        // -1 is GL's answer for a uniform the program doesn't use, and setting location -1 does
        // nothing. That lets draw set both uniforms on every variant, though the plain shapes
        // never sample the atlas.
        GLint viewport = -1;
        GLint atlas = -1;
    };
    Program programs[kVariantCount];
    GLuint vao = 0;
    GLuint vbo = 0;
    GLuint atlas = 0;
    std::size_t capacity = 0;  // vertices the buffer holds
    std::vector<Vertex> verts;
    // Runs of vertices drawn with one variant and one texture (the font atlas, or a
    // render texture), in draw order.
    struct Batch {
        // Index of the run's first vertex. The run ends where the next batch starts, or at the end
        // of verts for the last one, so batches must stay in order of `first`.
        std::size_t first;
        GLuint texture;
        Variant variant;
    };
    std::vector<Batch> batches;
    uint64_t frames = 0;  // frames drawn
    // May be empty, so widget tests it before calling.
    std::function<unsigned(std::string_view)> renderTextures;
    // The caret's blink is timed from here.
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();

    // Reference units to pixels.
    float scale = 1.0f;
    // Pixels left free at the left and top when the window's shape differs from the canvas's.
    float offX = 0.0f;
    float offY = 0.0f;

    // With a scale of 1.5 and offsets of 0 and 60, a box at (100, 50) of 200x40 units lands at
    // (150, 135) with 300x60 pixels.
    PixelBox toPixels(const UiBox& b) const {
        return {offX + b.x * scale, offY + b.y * scale, b.w * scale, b.h * scale};
    }

    // Later vertices are drawn by `variant` sampling `texture` (0: the font atlas).
    void useBatch(GLuint texture, Variant variant) {
        // Storing the atlas's real name for 0 lets runs be compared by texture alone, and gives
        // untextured shapes the same texture as text, so going between them switches only the
        // program.
        const GLuint t = texture ? texture : atlas;
        if (!batches.empty() && batches.back().texture == t && batches.back().variant == variant)
            return;
        // The last run has no vertices yet, so it is replaced rather than left behind as an empty
        // draw call. This happens when quad opens a run for a piece that turns out to have no
        // size.
        if (!batches.empty() && batches.back().first == verts.size())
            batches.back() = {verts.size(), t, variant};
        else
            batches.push_back({verts.size(), t, variant});
    }

    // A texture decides first, since the textured shader handles every fill and corner itself. Bar
    // fills need no variant of their own, because each shape shader makes those cuts. Only a
    // radius of exactly 0 counts as square.
    static Variant shapeVariant(float radiusPx, Image::Fill fill, float amount, GLuint texture) {
        if (texture) return kTextured;
        // A full arc cuts nothing.
        if (fill == Image::Fill::Radial && amount < 1.0f) return kRadial;
        return radiusPx == 0.0f ? kFlat : kRounded;
    }

    void quad(const PixelBox& b, glm::vec4 c, float radiusPx, Image::Fill fill, float amount,
              GLuint texture = 0) {
        // Returning before useBatch keeps an empty or invisible box from breaking the current run.
        if (b.w <= 0 || b.h <= 0 || c.a <= 0.0f) return;
        const Variant variant = shapeVariant(radiusPx, fill, amount, texture);
        const float kind = texture ? 2.0f : 0.0f;
        // The shaders compare this number with 1, 2 and 3 for horizontal, vertical and radial, so
        // the values of Image::Fill must keep to that numbering.
        const float fk = static_cast<float>(static_cast<int>(fill));
        const float hw = b.w * 0.5f;
        const float hh = b.h * 0.5f;
        // Size, radius and fill are captured from the whole box and repeated in each vertex,
        // including those of a split box's pieces; only position and box coordinates vary.
        auto v = [&](float x, float y, float u, float t) {
            verts.push_back({x, y, u, t, c.r, c.g, c.b, c.a, hw, hh, radiusPx, kind, fk,
                             std::clamp(amount, 0.0f, 1.0f)});
        };
        // Textured and radial boxes stay whole, since their shaders do work across the entire
        // area. Bar fills may be split because kSolid, kFlat and kRounded all make the cut from
        // whole-box coordinates. A 300x60 box has 18000 pixels and is split; a 60x60 one has 3600
        // and is not.
        const bool split = (variant == kFlat || variant == kRounded) && radiusPx >= 0.0f &&
                           b.w * b.h >= kSplitArea;
        if (!split) {
            useBatch(texture, variant);
            pushQuad(v, b);
            return;
        }
        // The box's distance is the same everywhere outside the corner squares as a
        // square box's, and full cover deeper than half a pixel in; each piece carries
        // the whole box's coordinates, so the pieces draw what the box would.
        const float r = std::min(radiusPx, std::min(hw, hh));
        // The border strip is as wide as the corner radius but at least half a pixel, so the solid
        // middle never reaches the smoothed edge, and at most half the box, so the cut lines can't
        // cross. For 300x60 with radius 12 both strips are 12 and the middle is 276x36.
        const float ex = std::min(std::max(r, 0.5f), hw);
        const float ey = std::min(std::max(r, 0.5f), hh);
        const float xs[4] = {b.x, b.x + ex, b.x + b.w - ex, b.x + b.w};
        const float ys[4] = {b.y, b.y + ey, b.y + b.h - ey, b.y + b.h};
        // Emits the cell in column i and row j of the three by three grid.
        auto piece = [&](int i, int j) {
            const PixelBox p{xs[i], ys[j], xs[i + 1] - xs[i], ys[j + 1] - ys[j]};
            // A pill has no middle row: with 300x60 and radius 30 the two inner y cuts meet, and
            // the cells between them are dropped here.
            if (p.w <= 0 || p.h <= 0) return;
            const float u0 = (p.x - b.x) / b.w;
            // The far edge is set to exactly 1 instead of a quotient that may round above it; with
            // a full horizontal fill the shader would discard whatever lies past 1.
            const float u1 = i == 2 ? 1.0f : (p.x + p.w - b.x) / b.w;
            const float v0 = (p.y - b.y) / b.h;
            const float v1 = j == 2 ? 1.0f : (p.y + p.h - b.y) / b.h;
            // The far corner comes from the shared cut line, not from p.x + p.w, so neighbouring
            // pieces meet on identical coordinates. A rounding difference could leave a crack or
            // blend a strip twice.
            const float px[2] = {p.x, xs[i + 1]};
            const float py[2] = {p.y, ys[j + 1]};
            const float pu[2] = {u0, u1};
            const float pv[2] = {v0, v1};
            // Two triangles from four corners: bit 0 of k picks left or right, bit 1 top or
            // bottom, and corners 1 and 2 form the shared diagonal.
            for (const int k : {0, 1, 2, 2, 1, 3}) {
                const int a = k & 1;
                const int d = k >> 1;
                v(px[a], py[d], pu[a], pv[d]);
            }
        };
        // The pieces don't overlap, so they can be grouped by variant to keep program switches
        // few. For a square box `variant` is kFlat as well, and the corners simply extend the flat
        // run.
        useBatch(0, kSolid);
        piece(1, 1);
        useBatch(0, kFlat);
        piece(1, 0);
        piece(0, 1);
        piece(2, 1);
        piece(1, 2);
        useBatch(0, variant);
        piece(0, 0);
        piece(2, 0);
        piece(0, 2);
        piece(2, 2);
    }

    // Adds one character cell with atlas coordinates in place of box coordinates. The text shader
    // reads only those and the colour, so the shape fields are left at 0.
    void glyph(const PixelBox& b, const UiGlyph& g, glm::vec4 c) {
        useBatch(0, kText);
        auto v = [&](float x, float y, float u, float t) {
            verts.push_back({x, y, u, t, c.r, c.g, c.b, c.a, 0, 0, 0, 1.0f, 0, 1.0f});
        };
        const float xs[2] = {b.x, b.x + b.w};
        const float ys[2] = {b.y, b.y + b.h};
        const float us[2] = {g.u0, g.u1};
        const float vs[2] = {g.v0, g.v1};
        for (const int k : {0, 1, 2, 2, 1, 3}) {
            const int i = k & 1;
            const int j = k >> 1;
            v(xs[i], ys[j], us[i], vs[j]);
        }
    }

    // Passes the corners of an uncut box to the vertex maker `v`, with box coordinates going from
    // 0 to 1 and 0 at the top left.
    template <typename F>
    static void pushQuad(F& v, const PixelBox& b) {
        const float xs[2] = {b.x, b.x + b.w};
        const float ys[2] = {b.y, b.y + b.h};
        for (const int k : {0, 1, 2, 2, 1, 3}) {
            const int i = k & 1;
            const int j = k >> 1;
            v(xs[i], ys[j], static_cast<float>(i), static_cast<float>(j));
        }
    }

    // Characters the face lacks add no width, just as text skips them when drawing. The two must
    // agree, or centred and right-aligned lines would drift from where they are measured.
    float lineWidth(const UiFontFace& face, const std::vector<uint32_t>& line, float s) const {
        float w = 0;
        for (uint32_t cp : line)
            if (const UiGlyph* g = face.find(cp)) w += g->advance * s;
        return w;
    }

    // The pixel size a label is drawn at: its size on the canvas, raised to a readable
    // minimum where its box has the room (a small window), and cut to its box's width
    // when it asks to fit.
    float textPixels(const Text& t, const PixelBox& box) const {
        float px = t.fontSize * scale;
        if (t.text.empty() || px <= 0.0f) return px;
        const UiFontFace& face = font.face(t.bold);
        float widest = 0.0f;  // at 1 px
        std::vector<uint32_t> line;
        auto endLine = [&] {
            widest = std::max(widest, lineWidth(face, line, 1.0f / UiFontAtlas::kBakePixels));
            line.clear();
        };
        for (uint32_t cp : decodeUtf8(t.text)) {
            if (cp == '\n')
                endLine();
            else if (cp != '\r')
                line.push_back(cp);
        }
        endLine();
        if (widest <= 0.0f) return px;
        const float room = box.w / widest;  // the size at which the longest line fills the box
        if (px < kMinTextPixels) px = std::max(px, std::min(kMinTextPixels, room));
        if (t.shrinkToFit && px > room) px = room;
        return px;
    }

    // Lays out `text` in `box` (pixels): lines split at '\n', the block centred
    // vertically, each line aligned on its own.
    void text(const std::string& str, const PixelBox& box, float fontPx, Text::Align align,
              bool bold, glm::vec4 c) {
        // The colour test also saves decoding and layout for text that wouldn't show.
        if (str.empty() || fontPx <= 0 || c.a <= 0.0f) return;
        const UiFontFace& face = font.face(bold);
        // Glyph measures are in pixels at the bake size; this converts them to the size asked for.
        const float s = fontPx / UiFontAtlas::kBakePixels;
        // Starting with one empty line keeps lines.back() valid and lines.size() - 1 from wrapping
        // round. An empty line between two breaks still takes its full height.
        std::vector<std::vector<uint32_t>> lines(1);
        for (uint32_t cp : decodeUtf8(str)) {
            // Dropping '\r' makes a "\r\n" pair count as one break.
            if (cp == '\n')
                lines.emplace_back();
            else if (cp != '\r')
                lines.back().push_back(cp);
        }
        const float lineH = face.lineHeight * s;
        // The first line counts from ascent to descent, and each further one adds a line height.
        // With a line height of 24, an ascent of 18 and a descent of 5, two lines take 47 pixels;
        // in a box 100 high the baselines fall 44.5 and 68.5 below its top.
        const float blockH =
            lineH * static_cast<float>(lines.size() - 1) + (face.ascent + face.descent) * s;
        float baseline = box.y + (box.h - blockH) * 0.5f + face.ascent * s;
        for (const auto& line : lines) {
            const float w = lineWidth(face, line, s);
            // Left alignment is the starting case. Nothing wraps or clips here, so a line wider
            // than the box runs over its right side, or over both sides when centred, or over the
            // left when right-aligned.
            float pen = box.x;
            if (align == Text::Align::Center) pen = box.x + (box.w - w) * 0.5f;
            if (align == Text::Align::Right) pen = box.x + box.w - w;
            for (uint32_t cp : line) {
                const UiGlyph* g = face.find(cp);
                if (!g) continue;
                // A glyph with no area, such as a space, only moves the pen. The position is
                // rounded to whole pixels for sharper text, but only in the copy handed to glyph.
                if (g->x1 > g->x0 && g->y1 > g->y0)
                    glyph({std::round(pen) + g->x0 * s, std::round(baseline) + g->y0 * s,
                           (g->x1 - g->x0) * s, (g->y1 - g->y0) * s},
                          *g, c);
                // The pen itself keeps its fraction, so rounding errors don't add up along the
                // line and its end matches lineWidth.
                pen += g->advance * s;
            }
            baseline += lineH;
        }
    }

    // Finds the end of left-aligned text in the regular face, the same alignment and face
    // drawEntry uses; changing either there means changing this too.
    float caretX(const std::string& str, const PixelBox& box, float fontPx) const {
        const float s = fontPx / UiFontAtlas::kBakePixels;
        std::vector<uint32_t> line;
        for (uint32_t cp : decodeUtf8(str)) line.push_back(cp);
        return box.x + lineWidth(font.face(false), line, s);
    }

    void widget(const GameObject& o) {
        const PixelBox box = toPixels(ui::boxOf(o));
        const auto* slider = o.get<Slider>();
        const auto* entry = o.get<TextEntry>();
        if (const auto* b = o.get<Button>(); b && b->focused()) {
            const auto* img = o.get<Image>();
            focusRing(box, img ? img->cornerRadius * scale : 0.0f);
        }
        if (const auto* img = o.get<Image>(); img && img->enabled()) {
            GLuint texture = 0;
            if (!img->renderTexture.empty() && renderTextures)
                texture = renderTextures(img->renderTexture);
            quad(box, buttonTint(o, img->color), img->cornerRadius * scale, img->fill,
                 img->fillAmount, texture);
        }
        if (slider && slider->enabled()) drawSlider(*slider, box);
        if (entry && entry->enabled()) drawEntry(*entry, box, o.get<Image>() != nullptr);
        if (const auto* t = o.get<Text>(); t && t->enabled()) {
            text(t->text, box, textPixels(*t, box), t->align, t->bold, buttonTint(o, t->color));
        }
    }

    // The focused button's outline: a white rim and a dark gap around the button,
    // drawn under it, so it reads on orange and dark buttons alike.
    void focusRing(const PixelBox& box, float radiusPx) {
        // The widths follow the UI scale down to a minimum in pixels. At scale 1.5 they are 10.5
        // and 4.5, leaving 6 pixels of white showing; at 0.25 the minimums of 3 and 1 apply.
        const float rim = std::max(7.0f * scale, 3.0f);
        const float gap = std::max(3.0f * scale, 1.0f);
        // Grows the box on all four sides. The callers add the same amount to the radius, which
        // keeps the outlines parallel round the corners.
        auto grown = [&box](float by) {
            return PixelBox{box.x - by, box.y - by, box.w + 2 * by, box.h + 2 * by};
        };
        // The rim is a full box, not a frame: the dark box covers its inside, and the button's
        // image then covers that.
        quad(grown(rim), {1.0f, 1.0f, 1.0f, 1.0f}, radiusPx + rim, Image::Fill::None, 1.0f);
        quad(grown(gap), {0.05f, 0.05f, 0.06f, 1.0f}, radiusPx + gap, Image::Fill::None, 1.0f);
    }

    void drawSlider(const Slider& sl, const PixelBox& box) {
        // Equal limits put the knob at the start instead of dividing by zero. Reversed limits work
        // too: from 10 to 0, a value of 4 gives -6 / -10 = 0.6.
        const float range = sl.maxValue - sl.minValue;
        const float f =
            range != 0.0f ? std::clamp((sl.value() - sl.minValue) / range, 0.0f, 1.0f) : 0.0f;
        const float knob = std::min(box.h, 36.0f * scale);
        const float trackH = std::max(knob * 0.3f, 2.0f);
        // The track is inset by half a knob at each end, so the knob stays within the box at both
        // extremes. In a box 200 wide and 40 high at scale 1 the knob is 36 and the track runs
        // from 18 to 182; at half way the knob's centre is at 100.
        const float left = box.x + knob * 0.5f;
        const float width = std::max(box.w - knob, 0.0f);
        const PixelBox track{left, box.y + (box.h - trackH) * 0.5f, width, trackH};
        quad(track, {0.18f, 0.19f, 0.22f, 0.95f}, trackH * 0.5f, Image::Fill::None, 1.0f);
        // At f = 0 this has no width and quad drops it.
        quad({track.x, track.y, width * f, trackH}, {0.93f, 0.55f, 0.12f, 1.0f}, trackH * 0.5f,
             Image::Fill::None, 1.0f);
        const float kx = left + width * f - knob * 0.5f;
        const float ky = box.y + (box.h - knob) * 0.5f;
        quad({kx, ky, knob, knob}, {0.1f, 0.1f, 0.12f, 0.6f}, knob * 0.5f, Image::Fill::None, 1.0f);
        // Insetting by 0.08 on each side leaves 0.84 of the knob, and half of that as radius makes
        // a circle; the darker disc beneath remains visible as a thin ring.
        quad({kx + knob * 0.08f, ky + knob * 0.08f, knob * 0.84f, knob * 0.84f},
             {1.0f, 1.0f, 1.0f, 1.0f}, knob * 0.42f, Image::Fill::None, 1.0f);
    }

    void drawEntry(const TextEntry& e, const PixelBox& box, bool hasImage) {
        // Without an Image the entry paints its own frame: a rim, coloured by focus, with a
        // smaller dark box over it. With one, widget has already painted the background.
        if (!hasImage) {
            const float r = 8.0f * scale;
            const glm::vec4 rim = e.focused ? glm::vec4{0.93f, 0.55f, 0.12f, 1.0f}
                                            : glm::vec4{0.45f, 0.47f, 0.52f, 1.0f};
            quad(box, rim, r, Image::Fill::None, 1.0f);
            // Also taken off the inner radius, so the rim is equally thick round the corners.
            const float in = std::max(2.0f * scale, 1.0f);
            quad({box.x + in, box.y + in, box.w - 2 * in, box.h - 2 * in},
                 {0.08f, 0.09f, 0.11f, 0.95f}, r - in, Image::Fill::None, 1.0f);
        }
        const float pad = 12.0f * scale;
        const PixelBox inner{box.x + pad, box.y, std::max(box.w - 2 * pad, 0.0f), box.h};
        // The text size follows the box's height, already in pixels, so it must not be multiplied
        // by scale again.
        const float fontPx = box.h * 0.5f;
        // The placeholder depends only on the text being empty, so it stays visible while the
        // entry has focus.
        if (!e.text.empty())
            text(e.text, inner, fontPx, Text::Align::Left, false, {1, 1, 1, 1});
        else if (!e.placeholder.empty())
            text(e.placeholder, inner, fontPx, Text::Align::Left, false, {0.6f, 0.62f, 0.66f, 1});
        if (e.focused) {
            const double t =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            // Lit for the first 0.55 of each second. The phase is shared by all entries and
            // doesn't restart on focus or typing.
            if (std::fmod(t, 1.0) < 0.55) {
                // Measured from the typed text, not the placeholder, so the caret stands at the
                // start of an empty entry.
                const float x = caretX(e.text, inner, fontPx) + 1.0f * scale;
                const float h = fontPx * 1.1f;
                quad({x, box.y + (box.h - h) * 0.5f, std::max(2.0f * scale, 1.0f), h}, {1, 1, 1, 1},
                     0.0f, Image::Fill::None, 1.0f);
            }
        }
    }
};

// Makes no GL calls; those begin with init.
UiRenderer::UiRenderer() : impl_(std::make_unique<Impl>()) {}

// Can be set at any time, and an empty function turns the lookup off. draw keeps only the returned
// GL names until it has issued its draw calls, so those textures must live at least that long.
void UiRenderer::setRenderTextures(std::function<unsigned(std::string_view)> lookup) {
    impl_->renderTextures = std::move(lookup);
}

// Defined here because destroying the unique_ptr needs the complete Impl.
UiRenderer::~UiRenderer() {
    if (!impl_) return;
    // The window keeps its context current until the renderer has gone.
    if (impl_->programs[0].id) {
        for (const auto& p : impl_->programs)
            if (p.id) glDeleteProgram(p.id);
        glDeleteBuffers(1, &impl_->vbo);
        glDeleteVertexArrays(1, &impl_->vao);
        glDeleteTextures(1, &impl_->atlas);
    }
}

bool UiRenderer::init(std::string* error) {
    Impl& m = *impl_;
    if (!m.font.bake(error)) return false;

    const GLuint vs = compileShader(GL_VERTEX_SHADER, "UI", "", kVertexShader, error);
    if (!vs) return false;
    bool built = true;
    for (unsigned k = 0; k < kVariantCount && built; ++k) {
        const std::string what = std::string("UI ") + kVariantNames[k];
        const std::string body = std::string(kFragmentHead) + kFragmentMains[k];
        const GLuint fs = compileShader(GL_FRAGMENT_SHADER, what.c_str(), "", body.c_str(), error);
        const GLuint program = fs ? linkShaders(vs, fs, what.c_str(), error) : 0;
        if (fs) glDeleteShader(fs);
        built = program != 0;
        if (built)
            m.programs[k] = {program, glGetUniformLocation(program, "uViewport"),
                             glGetUniformLocation(program, "uAtlas")};
    }
    glDeleteShader(vs);
    if (!built) {
        for (auto& p : m.programs) {
            if (p.id) glDeleteProgram(p.id);
            p = {};
        }
        return false;
    }

    GLint prevTex = 0;
    GLint prevVao = 0;
    GLint prevBuf = 0;
    GLint prevUnpack = 4;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &prevTex);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &prevVao);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &prevBuf);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &prevUnpack);

    glGenTextures(1, &m.atlas);
    glBindTexture(GL_TEXTURE_2D, m.atlas);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, m.font.width(), m.font.height(), 0, GL_RED,
                 GL_UNSIGNED_BYTE, m.font.pixels().data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // The smaller levels come with the atlas: filtering them here would make a software
    // renderer compile its blit shaders first (most of a tenth of a second at start-up).
    for (std::size_t level = 0; level < m.font.mips().size(); ++level) {
        const UiMipLevel& mip = m.font.mips()[level];
        glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(level + 1), GL_R8, mip.width, mip.height, 0,
                     GL_RED, GL_UNSIGNED_BYTE, mip.pixels.data());
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(m.font.mips().size()));
    m.font.releasePixels();  // the GPU holds them now

    glGenVertexArrays(1, &m.vao);
    glGenBuffers(1, &m.vbo);
    glBindVertexArray(m.vao);
    glBindBuffer(GL_ARRAY_BUFFER, m.vbo);
    const auto stride = static_cast<GLsizei>(sizeof(Vertex));
    auto attrib = [&](GLuint loc, GLint n, std::size_t offset) {
        glEnableVertexAttribArray(loc);
        glVertexAttribPointer(loc, n, GL_FLOAT, GL_FALSE, stride,
                              reinterpret_cast<const void*>(offset));
    };
    attrib(0, 2, offsetof(Vertex, x));
    attrib(1, 2, offsetof(Vertex, u));
    attrib(2, 4, offsetof(Vertex, r));
    attrib(3, 4, offsetof(Vertex, halfW));
    attrib(4, 2, offsetof(Vertex, fillKind));

    glBindVertexArray(static_cast<GLuint>(prevVao));
    glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(prevBuf));
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(prevTex));
    glPixelStorei(GL_UNPACK_ALIGNMENT, prevUnpack);
    return true;
}

void UiRenderer::draw(const Scene& scene, int pixelWidth, int pixelHeight) {
    Impl& m = *impl_;
    if (!m.programs[0].id || pixelWidth <= 0 || pixelHeight <= 0) return;
    const float w = static_cast<float>(pixelWidth);
    const float h = static_cast<float>(pixelHeight);
    // The canvas (the reference screen over the UI scale, grown to the window's
    // shape) fitted to the window.
    const UiFit fit =
        uiFitFor({scene.engine().uiCanvasWidth(), scene.engine().uiCanvasHeight()}, w, h);
    m.scale = fit.scale;
    m.offX = fit.offsetX;
    m.offY = fit.offsetY;

    m.verts.clear();
    m.batches.clear();
    for (const GameObject* o : ui::drawOrder(scene))
        if (ui::visible(*o)) m.widget(*o);
    if (m.verts.empty()) return;

    // Everything this pass changes, to put back afterwards.
    const GLboolean blend = glIsEnabled(GL_BLEND);
    const GLboolean depth = glIsEnabled(GL_DEPTH_TEST);
    const GLboolean cull = glIsEnabled(GL_CULL_FACE);
    const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
    GLboolean depthMask = GL_TRUE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask);
    GLint srcRgb = 0, dstRgb = 0, srcA = 0, dstA = 0, eqRgb = 0, eqA = 0;
    glGetIntegerv(GL_BLEND_SRC_RGB, &srcRgb);
    glGetIntegerv(GL_BLEND_DST_RGB, &dstRgb);
    glGetIntegerv(GL_BLEND_SRC_ALPHA, &srcA);
    glGetIntegerv(GL_BLEND_DST_ALPHA, &dstA);
    glGetIntegerv(GL_BLEND_EQUATION_RGB, &eqRgb);
    glGetIntegerv(GL_BLEND_EQUATION_ALPHA, &eqA);
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    GLint prevProgram = 0, prevVao = 0, prevBuf = 0, prevTex = 0, prevActive = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &prevProgram);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &prevVao);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &prevBuf);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &prevActive);
    glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &prevTex);

    glViewport(0, 0, pixelWidth, pixelHeight);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_SCISSOR_TEST);
    glDepthMask(GL_FALSE);
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);

    for (const auto& p : m.programs) {
        glUseProgram(p.id);
        glUniform2f(p.viewport, w, h);
        glUniform1i(p.atlas, 0);
    }
    glBindTexture(GL_TEXTURE_2D, m.atlas);
    glBindVertexArray(m.vao);
    glBindBuffer(GL_ARRAY_BUFFER, m.vbo);
    const auto bytes = static_cast<GLsizeiptr>(m.verts.size() * sizeof(Vertex));
    if (m.verts.size() > m.capacity) {
        m.capacity = std::max(m.verts.size(), m.capacity * 2);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(m.capacity * sizeof(Vertex)), nullptr,
                     GL_DYNAMIC_DRAW);
    } else {
        // Orphan last frame's storage so the upload never waits for the GPU.
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(m.capacity * sizeof(Vertex)), nullptr,
                     GL_DYNAMIC_DRAW);
    }
    glBufferSubData(GL_ARRAY_BUFFER, 0, bytes, m.verts.data());
    const uint64_t frame = m.frames++;
    for (std::size_t b = 0; b < m.batches.size(); ++b) {
        const std::size_t end = b + 1 < m.batches.size() ? m.batches[b + 1].first : m.verts.size();
        const Impl::Batch& batch = m.batches[b];
        const Variant variant = drawnVariant(batch.variant, frame);
        if (b == 0 || drawnVariant(m.batches[b - 1].variant, frame) != variant)
            glUseProgram(m.programs[variant].id);
        if (b == 0 || m.batches[b - 1].texture != batch.texture)
            glBindTexture(GL_TEXTURE_2D, batch.texture);
        glDrawArrays(GL_TRIANGLES, static_cast<GLint>(m.batches[b].first),
                     static_cast<GLsizei>(end - m.batches[b].first));
    }

    glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(prevBuf));
    glBindVertexArray(static_cast<GLuint>(prevVao));
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(prevTex));
    glActiveTexture(static_cast<GLenum>(prevActive));
    glUseProgram(static_cast<GLuint>(prevProgram));
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    glBlendEquationSeparate(static_cast<GLenum>(eqRgb), static_cast<GLenum>(eqA));
    glBlendFuncSeparate(static_cast<GLenum>(srcRgb), static_cast<GLenum>(dstRgb),
                        static_cast<GLenum>(srcA), static_cast<GLenum>(dstA));
    glDepthMask(depthMask);
    auto restore = [](GLenum cap, GLboolean on) { on ? glEnable(cap) : glDisable(cap); };
    restore(GL_BLEND, blend);
    restore(GL_DEPTH_TEST, depth);
    restore(GL_CULL_FACE, cull);
    restore(GL_SCISSOR_TEST, scissor);
}

}  // namespace eng::render

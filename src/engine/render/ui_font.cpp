/*
 * Finds the regular and bold font files, packs both into one bitmap with stb_truetype, and turns
 * the packer's boxes into the glyph tables and metrics that text layout reads. bakeHere does the
 * whole job in order: find and read the files, pack, collect glyphs, build the mip chain. bake
 * either runs it on the calling thread or takes the result of a worker that prepare started. That
 * result travels through one global future under a mutex and is moved out when taken, so a
 * prepared atlas serves one bake at most. decodeUtf8 gives the code points that UiFontFace::find
 * looks up.
 */
#include "engine/render/ui_font.h"

#include <fontconfig/fontconfig.h>
#include <stb_rect_pack.h>
#include <stb_truetype.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <utility>

namespace eng::render {

namespace {

constexpr const char* kFamily = "DejaVu Sans";

// Where DejaVu lives on the common distributions, for a system whose fontconfig
// does not know it.
const char* const kFontDirs[] = {
    "/usr/share/fonts/truetype/dejavu",
    "/usr/share/fonts/dejavu",
    "/usr/local/share/fonts/dejavu",
};

// Symbols the game's texts use beyond Latin-1.
constexpr std::array<int, 20> kSymbols = {
    0x2013, 0x2014, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2026, 0x20AC, 0x2122,
    0x2190, 0x2191, 0x2192, 0x2193, 0x2605, 0x2606, 0x2713, 0x2717, 0x221E, 0xFFFD,
};

// On failure `out` is left empty. The error text is findUiFontFile's own when no file was found,
// and is written here only when a file was found but could not be read.
bool readFont(const std::string& family, bool bold, const std::string& fallbackFile,
              std::vector<unsigned char>& out, std::string* error) {
    const std::filesystem::path p = findUiFontFile(family, bold, fallbackFile, error);
    if (p.empty()) return false;
    // Read by its size (an istreambuf_iterator copy trips GCC's null-dereference check).
    std::ifstream in(p, std::ios::binary);
    // The error_code overload reports failure without throwing, and its return value is then a
    // huge number, so sizeError has to be tested before the resize. An empty file counts as
    // unreadable.
    std::error_code sizeError;
    const auto size = std::filesystem::file_size(p, sizeError);
    if (in && !sizeError && size > 0) {
        out.resize(size);
        if (in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(size)))
            return true;
    }
    out.clear();
    if (error) *error = "the UI font " + p.string() + " cannot be read";
    return false;
}

// Whether the matched pattern is `family` in the asked style, in face 0 of its file
// (the face the atlas bakes).
bool isAskedFont(FcPattern* got, const std::string& family, int weight) {
    bool named = false;
    FcChar8* name = nullptr;
    // A font can carry several family names, for instance one per language, so each is compared,
    // ignoring case, until fontconfig has no more.
    for (int i = 0; FcPatternGetString(got, FC_FAMILY, i, &name) == FcResultMatch; ++i)
        if (FcStrCmpIgnoreCase(name, reinterpret_cast<const FcChar8*>(family.c_str())) == 0)
            named = true;
    int gotWeight = -1;
    int slant = -1;
    int width = -1;
    int index = -1;
    // A property that is absent from the pattern fails the match just as a wrong value does. The
    // weight must be equal, not merely near, so a regular face is refused when bold was asked for.
    return named && FcPatternGetInteger(got, FC_WEIGHT, 0, &gotWeight) == FcResultMatch &&
           gotWeight == weight && FcPatternGetInteger(got, FC_SLANT, 0, &slant) == FcResultMatch &&
           slant == FC_SLANT_ROMAN &&
           FcPatternGetInteger(got, FC_WIDTH, 0, &width) == FcResultMatch &&
           width == FC_WIDTH_NORMAL &&
           FcPatternGetInteger(got, FC_INDEX, 0, &index) == FcResultMatch && index == 0;
}

constexpr int kRanges = 3;

// The storage stb_truetype packs one face into. `ranges` holds raw pointers into the other
// members, so an object must stay where it was built: a copy's ranges would still point into the
// source.
struct Packed {
    // 95 characters from 32 are the codes 32 to 126, and 96 from 160 are 160 to 255. The control
    // codes between them get no glyph.
    std::vector<stbtt_packedchar> ascii = std::vector<stbtt_packedchar>(95);
    std::vector<stbtt_packedchar> latin = std::vector<stbtt_packedchar>(96);
    std::vector<stbtt_packedchar> symbols = std::vector<stbtt_packedchar>(kSymbols.size());
    // A member copy because stb_truetype takes a pointer to non-const int, which the constexpr
    // kSymbols cannot give.
    std::array<int, kSymbols.size()> symbolCodes = kSymbols;
    std::array<stbtt_pack_range, kRanges> ranges{};

    // The first two ranges are consecutive codes and rely on `ranges{}` leaving their code point
    // array null. The third sets that array, and stb_truetype then reads the codes from it instead
    // of counting up from a first one.
    Packed() {
        ranges[0].font_size = UiFontAtlas::kBakePixels;
        ranges[0].first_unicode_codepoint_in_range = 32;
        ranges[0].num_chars = static_cast<int>(ascii.size());
        ranges[0].chardata_for_range = ascii.data();
        ranges[1].font_size = UiFontAtlas::kBakePixels;
        ranges[1].first_unicode_codepoint_in_range = 160;
        ranges[1].num_chars = static_cast<int>(latin.size());
        ranges[1].chardata_for_range = latin.data();
        ranges[2].font_size = UiFontAtlas::kBakePixels;
        ranges[2].array_of_unicode_codepoints = symbolCodes.data();
        ranges[2].num_chars = static_cast<int>(symbols.size());
        ranges[2].chardata_for_range = symbols.data();
    }
};

void collect(const Packed& p, const std::vector<unsigned char>& font, int w, int h,
             UiFontFace& face) {
    stbtt_fontinfo info;
    stbtt_InitFont(&info, font.data(), stbtt_GetFontOffsetForIndex(font.data(), 0));
    int ascent = 0;
    int descent = 0;
    int gap = 0;
    stbtt_GetFontVMetrics(&info, &ascent, &descent, &gap);
    // Maps ascent minus descent to kBakePixels, the same scale the packer uses for a positive
    // font_size, so the metrics and the glyph boxes agree. The font's descent is negative below
    // the baseline, hence the sign change when it is stored.
    const float s = stbtt_ScaleForPixelHeight(&info, UiFontAtlas::kBakePixels);
    face.ascent = static_cast<float>(ascent) * s;
    face.descent = static_cast<float>(-descent) * s;
    face.lineHeight = static_cast<float>(ascent - descent + gap) * s;

    // Texture coordinates are divided by the final atlas size: a box starting at x 512 in a 1024
    // wide atlas gets u0 = 0.5. The offsets and the advance stay in bake pixels, for the caller to
    // scale.
    auto add = [&](uint32_t code, const stbtt_packedchar& c) {
        UiGlyph g;
        g.u0 = static_cast<float>(c.x0) / static_cast<float>(w);
        g.v0 = static_cast<float>(c.y0) / static_cast<float>(h);
        g.u1 = static_cast<float>(c.x1) / static_cast<float>(w);
        g.v1 = static_cast<float>(c.y1) / static_cast<float>(h);
        g.x0 = c.xoff;
        g.y0 = c.yoff;
        g.x1 = c.xoff2;
        g.y1 = c.yoff2;
        g.advance = c.xadvance;
        face.glyphs[code] = g;
    };
    for (std::size_t i = 0; i < p.ascii.size(); ++i) add(static_cast<uint32_t>(32 + i), p.ascii[i]);
    for (std::size_t i = 0; i < p.latin.size(); ++i)
        add(static_cast<uint32_t>(160 + i), p.latin[i]);
    for (std::size_t i = 0; i < p.symbols.size(); ++i)
        add(static_cast<uint32_t>(kSymbols[i]), p.symbols[i]);
}

}  // namespace

std::filesystem::path matchSystemFont(const std::string& family, bool bold) {
    // A configuration of our own, dropped after the question: the lookup runs on the
    // start-up worker, and nothing of fontconfig stays behind for the rest of the run.
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config) return {};
    const int weight = bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR;
    std::filesystem::path found;
    if (FcPattern* want = FcPatternCreate()) {
        FcPatternAddString(want, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
        FcPatternAddInteger(want, FC_WEIGHT, weight);
        FcPatternAddInteger(want, FC_SLANT, FC_SLANT_ROMAN);
        FcPatternAddInteger(want, FC_WIDTH, FC_WIDTH_NORMAL);
        // Substitution applies the configuration's rules and then the defaults to the request.
        // FcFontMatch expects both to have been done before it is called.
        FcConfigSubstitute(config, want, FcMatchPattern);
        FcDefaultSubstitute(want);
        FcResult result = FcResultNoMatch;
        if (FcPattern* got = FcFontMatch(config, want, &result)) {
            FcChar8* file = nullptr;
            // The file string belongs to `got`, so it is copied into the path before the pattern
            // is destroyed.
            if (isAskedFont(got, family, weight) &&
                FcPatternGetString(got, FC_FILE, 0, &file) == FcResultMatch)
                found = reinterpret_cast<const char*>(file);
            FcPatternDestroy(got);
        }
        FcPatternDestroy(want);
    }
    FcConfigDestroy(config);
    return found;
}

std::filesystem::path findUiFontFile(const std::string& family, bool bold,
                                     const std::string& fallbackFile, std::string* error) {
    // With an error_code, a folder that is absent or unreadable simply counts as not having the
    // file, and the search moves on instead of throwing.
    std::error_code ec;
    if (std::filesystem::path p = matchSystemFont(family, bold);
        !p.empty() && std::filesystem::is_regular_file(p, ec))
        return p;
    for (const char* dir : kFontDirs) {
        std::filesystem::path p = std::filesystem::path(dir) / fallbackFile;
        if (std::filesystem::is_regular_file(p, ec)) return p;
    }
    if (error) {
        *error = "the UI font " + family + (bold ? " Bold" : "") +
                 " is missing (fontconfig has no such font, and there is no " + fallbackFile +
                 " in";
        for (const char* dir : kFontDirs) *error += std::string(" ") + dir;
        *error += "; install fonts-dejavu-core)";
    }
    return {};
}

// An unknown code point falls back to U+FFFD, then to '?', and gives null only if the face has
// neither. The pointer goes into `glyphs` and lasts only as long as that entry.
const UiGlyph* UiFontFace::find(uint32_t codepoint) const {
    auto it = glyphs.find(codepoint);
    if (it != glyphs.end()) return &it->second;
    it = glyphs.find(0xFFFD);
    if (it == glyphs.end()) it = glyphs.find('?');
    return it == glyphs.end() ? nullptr : &it->second;
}

namespace {

// What the worker hands over: the failure text is kept here because the caller's error string is
// not known when the bake starts.
struct Prepared {
    UiFontAtlas atlas;
    bool ok = false;
    std::string error;
};

std::mutex gPreparingMutex;
std::future<Prepared> gPreparing;  // guarded by gPreparingMutex

}  // namespace

void UiFontAtlas::prepare() {
    const std::lock_guard<std::mutex> lock(gPreparingMutex);
    // A bake that is still running or waiting to be taken is kept, so repeated calls start no
    // second worker. Once it has been taken, a new call starts another.
    if (gPreparing.valid()) return;
    gPreparing = std::async(std::launch::async, [] {
        Prepared p;
        p.ok = p.atlas.bakeHere(&p.error);
        return p;
    });
}

void UiFontAtlas::dropPrepared() {
    std::future<Prepared> preparing;
    {
        const std::lock_guard<std::mutex> lock(gPreparingMutex);
        // Moving the future out leaves gPreparing invalid, so no one else can take it, and the
        // wait below happens without holding the mutex.
        preparing = std::move(gPreparing);
    }
    if (preparing.valid()) preparing.wait();
}

bool UiFontAtlas::bake(std::string* error) {
    std::future<Prepared> preparing;
    {
        const std::lock_guard<std::mutex> lock(gPreparingMutex);
        preparing = std::move(gPreparing);
    }
    if (!preparing.valid()) return bakeHere(error);
    // Blocks until the worker is done. If its bake failed, this atlas is left as it was.
    Prepared p = preparing.get();
    if (!p.ok) {
        if (error) *error = p.error;
        return false;
    }
    *this = std::move(p.atlas);
    return true;
}

bool UiFontAtlas::bakeHere(std::string* error) {
    std::vector<unsigned char> regular;
    std::vector<unsigned char> bold;
    if (!readFont(kFamily, false, "DejaVuSans.ttf", regular, error)) return false;
    if (!readFont(kFamily, true, "DejaVuSans-Bold.ttf", bold, error)) return false;

    width_ = 1024;
    height_ = 1024;
    // Tries 1024x1024, then 1024x2048, then 1024x4096; `continue` passes through the doubling.
    // Each attempt starts with a fresh bitmap and fresh Packed objects, so nothing from a failed
    // packing is carried over.
    for (int attempt = 0; attempt < 3; ++attempt, height_ *= 2) {
        pixels_.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), 0);
        stbtt_pack_context pc;
        if (!stbtt_PackBegin(&pc, pixels_.data(), width_, height_, 0, 1, nullptr)) break;
        Packed r;
        Packed b;
        // Both faces go through one packing context, so their glyphs share the bitmap without
        // overlapping and regular and bold text can use one texture.
        const bool ok = stbtt_PackFontRanges(&pc, regular.data(), 0, r.ranges.data(), kRanges) &&
                        stbtt_PackFontRanges(&pc, bold.data(), 0, b.ranges.data(), kRanges);
        stbtt_PackEnd(&pc);
        if (!ok) continue;
        regular_ = UiFontFace{};
        bold_ = UiFontFace{};
        collect(r, regular, width_, height_, regular_);
        collect(b, bold, width_, height_, bold_);
        mips_.clear();
        const unsigned char* above = pixels_.data();
        int w = width_;
        int h = height_;
        // Runs until both sides are 1, as the narrower side stays at 1 while the other still
        // halves: 1024x2048 gives 11 levels, ending 1x2, 1x1. Each level is made from the one
        // before it, and `above` is taken again after push_back, once the new level is in place.
        while (w > 1 || h > 1) {
            mips_.push_back(halveImage(above, w, h));
            above = mips_.back().pixels.data();
            w = mips_.back().width;
            h = mips_.back().height;
        }
        return true;
    }
    if (error) *error = "the UI font does not fit in its atlas";
    return false;
}

// Needs a width and height of at least 1 and rows stored without padding.
UiMipLevel halveImage(const unsigned char* pixels, int width, int height) {
    UiMipLevel out;
    out.width = std::max(width / 2, 1);
    out.height = std::max(height / 2, 1);
    out.pixels.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height));
    const auto at = [&](int x, int y) {
        return static_cast<unsigned>(
            pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                   static_cast<std::size_t>(x)]);
    };
    for (int y = 0; y < out.height; ++y) {
        // The rows (and below, columns) of the source box: two, three at an odd
        // edge, one where the source is a single row.
        const int y0 = std::min(2 * y, height - 1);
        // The last box stretches to the source's edge. A height of 5 gives two rows, the first
        // from source rows 0 and 1, the second from 2 to 4.
        const int y1 = (y == out.height - 1) ? height - 1 : std::min(2 * y + 1, height - 1);
        for (int x = 0; x < out.width; ++x) {
            const int x0 = std::min(2 * x, width - 1);
            const int x1 = (x == out.width - 1) ? width - 1 : std::min(2 * x + 1, width - 1);
            unsigned sum = 0;
            unsigned n = 0;
            for (int sy = y0; sy <= y1; ++sy)
                for (int sx = x0; sx <= x1; ++sx) {
                    sum += at(sx, sy);
                    ++n;
                }
            // Adding n / 2 rounds to nearest: a sum of 10 over 4 pixels gives (10 + 2) / 4 = 3.
            // Dividing by the counted n keeps the mean right for boxes of 1, 2, 6 or 9 pixels too.
            out.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(out.width) +
                       static_cast<std::size_t>(x)] = static_cast<unsigned char>((sum + n / 2) / n);
        }
    }
    return out;
}

std::vector<uint32_t> decodeUtf8(std::string_view s) {
    std::vector<uint32_t> out;
    // Each pass consumes at least one byte and adds one code point, so the byte count is enough
    // room.
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        int extra = 0;
        uint32_t cp = 0;
        if (b < 0x80) {
            cp = b;
        } else if ((b & 0xE0) == 0xC0) {
            extra = 1;
            cp = b & 0x1Fu;
        } else if ((b & 0xF0) == 0xE0) {
            extra = 2;
            cp = b & 0x0Fu;
        } else if ((b & 0xF8) == 0xF0) {
            extra = 3;
            cp = b & 0x07u;
        } else {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        // Checked before any continuation byte is read, which keeps the loop below inside the
        // string. Only the lead byte is skipped, so E2 80 at the end yields two U+FFFD.
        if (i + static_cast<std::size_t>(extra) >= s.size()) {  // cut short
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        bool good = true;
        for (int k = 1; k <= extra; ++k) {
            const auto c = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
            if ((c & 0xC0) != 0x80) {
                good = false;
                break;
            }
            // Each continuation byte adds six bits: E2 80 94 goes from 0x2 to 0x80 to 0x2014.
            cp = (cp << 6) | (c & 0x3Fu);
        }
        if (!good) {
            // The byte that broke the sequence is not consumed, so it is decoded afresh: C3 41
            // gives U+FFFD and then 'A'.
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        out.push_back(cp);
        i += static_cast<std::size_t>(extra) + 1;
    }
    return out;
}

void UiFontAtlas::releasePixels() {
    // Swapping with an empty temporary gives the memory back, where clear() would keep the
    // capacity.
    std::vector<unsigned char>().swap(pixels_);
    std::vector<UiMipLevel>().swap(mips_);
}

}  // namespace eng::render

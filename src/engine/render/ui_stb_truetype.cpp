// The one translation unit that compiles stb's rectangle packer and TrueType
// rasteriser for the UI's font atlas.
#define STB_RECT_PACK_IMPLEMENTATION
#include <stb_rect_pack.h>
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb_truetype.h>

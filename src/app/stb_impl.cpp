// The one home of stb_image_write's implementation (screenshots). stb_truetype and
// any other stb implementations live with the code that uses them.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

/*
 * Decodes through stb_image into a temporary buffer, then copies it out.
 */
#include "png_pixels.h"

#include <stb_image.h>

namespace Mirn::TestUtil {

bool load_png(const std::string& path, WindowPixels& out) {
    int w = 0, h = 0, n = 0;
    // The 3 forces three channels; n still gets the file's own count.
    stbi_uc* png = stbi_load(path.c_str(), &w, &h, &n, 3);
    if (png == nullptr) return false;
    out.width = w, out.height = h;
    // Widening w first keeps the product out of int range limits.
    out.rgb.assign(png, png + static_cast<size_t>(w) * h * 3);
    stbi_image_free(png);
    return true;
}

}  // namespace Mirn::TestUtil

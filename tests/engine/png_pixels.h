#pragma once
// A PNG file read as the window grabber gives a window: RGB rows, top first (alpha dropped), so
// that a saved picture and one read back from the X server compare byte for byte.

#include <string>

#include "x11_close.h"

namespace Mirn::TestUtil {

// False when the file is missing or no image stb_image can read.
bool load_png(const std::string& path, WindowPixels& out);

}  // namespace Mirn::TestUtil

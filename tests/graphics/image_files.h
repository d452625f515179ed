#pragma once
// Small image files for the texture tests, encoded with Debian's libstb (stb_image_write).

#include <cstdint>
#include <string>
#include <vector>

#include "graphics/texture/texture.h"

namespace Mirn::TestUtil {

// Encodes `pixels` (rows top-down, `channels` bytes per pixel) as PNG bytes.
std::vector<uint8_t> encode_png(int width, int height, int channels, const std::vector<uint8_t>& pixels);
std::vector<uint8_t> encode_jpg(int width, int height, int channels, const std::vector<uint8_t>& pixels);
void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes);

// The RGBA pixels of a texture's first level, rows bottom-up as GL keeps them.
std::vector<uint8_t> pixels_of(Texture texture);

// A w x h RGBA image whose pixel (x, y) (y from the top) is (x * 10, y * 10, seed, 255).
std::vector<uint8_t> gradient_rgba(int width, int height, uint8_t seed);

}  // namespace Mirn::TestUtil

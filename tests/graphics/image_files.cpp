/*
 * Helpers that encode raw pixels to PNG or JPEG in memory, save bytes to disk, generate a test
 * picture and read a texture back. Both encoders collect their output through one callback. Pixel
 * rows are tightly packed.
 */
#include "image_files.h"

#include <stb_image_write.h>

#include <fstream>

namespace Mirn::TestUtil {
namespace {

// The writer may deliver an image in several pieces, so each is added at the end; context must be
// the output vector.
void append(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    const auto* bytes = static_cast<const uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
}

}  // namespace

std::vector<uint8_t> encode_png(int width, int height, int channels, const std::vector<uint8_t>& pixels) {
    std::vector<uint8_t> out;
    stbi_write_png_to_func(append, &out, width, height, channels, pixels.data(), width * channels);
    return out;
}

std::vector<uint8_t> encode_jpg(int width, int height, int channels, const std::vector<uint8_t>& pixels) {
    std::vector<uint8_t> out;
    // Even at quality 100 JPEG is lossy, so decoded pixels may differ slightly.
    stbi_write_jpg_to_func(append, &out, width, height, channels, pixels.data(), 100);
    return out;
}

void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> gradient_rgba(int width, int height, uint8_t seed) {
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 4];
            // Values wrap at 256: column 26 gives 260, stored as 4.
            p[0] = static_cast<uint8_t>(x * 10);
            p[1] = static_cast<uint8_t>(y * 10);
            p[2] = seed;
            p[3] = 255;
        }
    }
    return pixels;
}

std::vector<uint8_t> pixels_of(Texture texture) {
    std::vector<uint8_t> out(static_cast<size_t>(texture.width()) * texture.height() * 4);
    texture.download(out);
    return out;
}

}  // namespace Mirn::TestUtil

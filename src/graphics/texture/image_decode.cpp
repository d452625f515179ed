/*
 * Reads the header of an encoded image to test its size, and decodes to four channels once that
 * passes. File and memory input take the same route through two shared helpers, one judging the
 * header and one wrapping the result. A refused or failed input comes back as an image with null
 * pixels and a reason.
 */
#include "graphics/texture/image_decode.h"

#include <stb_image.h>

#include <cstdio>

#include "utils/str.h"

namespace Mirn {
namespace {

void free_pixels(uint8_t* pixels) { stbi_image_free(pixels); }

// The header's size, checked against the limits; false with the reason when it is refused.
bool size_acceptable(bool readable, int width, int height, std::string* error) {
    if (!readable) {
        const char* reason = stbi_failure_reason();
        *error = reason ? reason : "unknown image format";
        return false;
    }
    // The comparisons are strict, so 16384 x 16384, exactly 2^28 pixels, still passes. The product
    // is taken in 64 bits.
    if (width <= 0 || height <= 0 || width > kMaxImageSide || height > kMaxImageSide ||
        int64_t{width} * height > kMaxImagePixels) {
        *error = format_string("image of %d x %d pixels is larger than allowed", width, height);
        return false;
    }
    return true;
}

DecodedImage finish(uint8_t* pixels, int width, int height) {
    DecodedImage image;
    if (!pixels) {
        const char* reason = stbi_failure_reason();
        image.error = reason ? reason : "decoding failed";
        return image;
    }
    image.width = width;
    image.height = height;
    // The deleter travels with the pointer, since stb's memory has to go back through
    // stbi_image_free.
    image.pixels = {pixels, free_pixels};
    return image;
}

}  // namespace

DecodedImage decode_image_file(const char* path, bool flip) {
    DecodedImage refused;
    // One open file for the size check and the decode, so the checked file is the decoded one.
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path, "rb"), std::fclose);
    if (!file) {
        refused.error = "cannot open file";
        return refused;
    }
    int width = 0, height = 0, channels = 0;
    const bool readable = stbi_info_from_file(file.get(), &width, &height, &channels) != 0;
    if (!size_acceptable(readable, width, height, &refused.error)) return refused;
    stbi_set_flip_vertically_on_load_thread(flip ? 1 : 0);
    // stbi_info_from_file puts the file position back, so this reads from the start again. The
    // final 4 forces RGBA, while channels still receives the file's own count.
    uint8_t* pixels = stbi_load_from_file(file.get(), &width, &height, &channels, 4);
    return finish(pixels, width, height);
}

DecodedImage decode_image_memory(Slice<const uint8_t> bytes, bool flip) {
    DecodedImage refused;
    int width = 0, height = 0, channels = 0;
    // Caught before stb is called, so an empty slice gets its own reason.
    if (bytes.len <= 0) {
        refused.error = "no bytes";
        return refused;
    }
    const bool readable = stbi_info_from_memory(bytes.data, bytes.len, &width, &height, &channels) != 0;
    if (!size_acceptable(readable, width, height, &refused.error)) return refused;
    stbi_set_flip_vertically_on_load_thread(flip ? 1 : 0);
    uint8_t* pixels = stbi_load_from_memory(bytes.data, bytes.len, &width, &height, &channels, 4);
    return finish(pixels, width, height);
}

}  // namespace Mirn

#pragma once
// Decoding of image files and encoded image bytes to 8-bit RGBA with stb_image. The size is
// read from the header and checked before any pixel is decoded, so a hostile header cannot make
// the decoder allocate gigabytes. The vertical flip is a per-thread setting of the decoder; it
// is set right before each decode, so decodes on different threads never disturb each other.

#include <cstdint>
#include <memory>
#include <string>

#include "utils/slice.h"

namespace Mirn {

// Largest image side and pixel count accepted (16384 is the usual GL texture limit; 2^28
// pixels is 1 GiB of RGBA).
inline constexpr int32_t kMaxImageSide = 16384;
inline constexpr int64_t kMaxImagePixels = int64_t{1} << 28;

struct DecodedImage {
    int32_t width = 0;
    int32_t height = 0;
    std::unique_ptr<uint8_t, void (*)(uint8_t*)> pixels{nullptr, nullptr};  // width * height * 4 bytes
    std::string error;  // why decoding failed, when pixels is null

    explicit operator bool() const { return pixels != nullptr; }
};

DecodedImage decode_image_file(const char* path, bool flip);
DecodedImage decode_image_memory(Slice<const uint8_t> bytes, bool flip);

}  // namespace Mirn

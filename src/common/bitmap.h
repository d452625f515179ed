#pragma once
// A raster of 8-bit RGB pixels in main memory: rows top to bottom, each row left to right,
// three bytes per pixel and no padding, ready for a texture upload. The frame-statistics panel
// draws its frame-time graph into one. A move-only handle; one thread at a time.

#include <cstdint>

#include "math/vec.h"
#include "utils/slice.h"

namespace Mirn {

struct Rgb8 {
    uint8_t r = 0, g = 0, b = 0;

    Rgb8() = default;
    Rgb8(uint8_t red, uint8_t green, uint8_t blue) : r(red), g(green), b(blue) {}
    explicit Rgb8(uint8_t grey) : r(grey), g(grey), b(grey) {}

    // {r / 255, g / 255, b / 255, 1}.
    Vec4 toVec4() const;
    bool operator==(const Rgb8&) const = default;
};
static_assert(sizeof(Rgb8) == 3, "pixels are uploaded as packed RGB bytes");

class Bitmap {
public:
    // Every pixel in the fill colour. A negative pixel count is a programming error.
    static Bitmap create(int32_t width, int32_t height, Rgb8 fill);

    Bitmap() = default;  // empty: no pixels
    Bitmap(Bitmap&& other) noexcept;
    Bitmap& operator=(Bitmap&& other) noexcept;  // frees what this held first
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;
    ~Bitmap();

    bool isValid() const { return record_ != nullptr; }
    Vec2i size() const;  // {0, 0} when empty

    // Writes pixel x + y * width. Only that index is checked (an index outside the pixels is a
    // programming error): an x past the width lands on a later row.
    void setPixel(int32_t x, int32_t y, Rgb8 colour);
    // Every byte of every pixel set to value (41 gives the grey 41, 41, 41).
    void fill(uint8_t value);
    // width * height * 3 bytes, red first.
    Slice<const unsigned char> bytes() const;

private:
    struct Record;
    Record* record_ = nullptr;
};

}  // namespace Mirn

/*
 * Keeps the size and pixels of an image in one heap record that the handle owns. Moving hands over
 * the record pointer and leaves the source empty, so no pixels are copied. Reading the size works
 * on an empty handle, while writing pixels or taking the bytes asserts that a record exists.
 */
#include "common/bitmap.h"

#include <cstring>
#include <utility>

#include "utils/checked_cast.h"
#include "utils/mirn_assert.h"
#include "utils/pod_vec.h"

namespace Mirn {

Vec4 Rgb8::toVec4() const { return Vec4{r / 255.0f, g / 255.0f, b / 255.0f, 1.0f}; }

struct Bitmap::Record {
    int32_t width = 0;
    int32_t height = 0;
    PodVec<Rgb8> pixels;
};

Bitmap Bitmap::create(int32_t width, int32_t height, Rgb8 fill) {
    // Multiplied in 64 bits so the cast receives the true product: 50000 by 50000 is
    // 2,500,000,000, above the int32 range.
    const int32_t count = MIRN_CAST(i32, int64_t{width} * height);
    Bitmap bitmap;
    bitmap.record_ = new Record{width, height, {}};
    bitmap.record_->pixels.resize(count);  // a negative count is fatal here
    for (Rgb8& pixel : bitmap.record_->pixels) pixel = fill;
    return bitmap;
}

Bitmap::Bitmap(Bitmap&& other) noexcept : record_(std::exchange(other.record_, nullptr)) {}

Bitmap& Bitmap::operator=(Bitmap&& other) noexcept {
    // Without this test a self-move would free its own pixels and end up empty.
    if (this != &other) {
        this->~Bitmap();
        record_ = std::exchange(other.record_, nullptr);
    }
    return *this;
}

Bitmap::~Bitmap() {
    if (record_ == nullptr) return;
    // The buffer is freed first because its pointer lives in the record deleted next.
    record_->pixels.free();
    delete record_;
    record_ = nullptr;
}

Vec2i Bitmap::size() const { return record_ ? Vec2i{record_->width, record_->height} : Vec2i{}; }

void Bitmap::setPixel(int32_t x, int32_t y, Rgb8 colour) {
    MIRN_ASSERT(record_ != nullptr);
    // With width 10, x = 12 and y = 3 give index 42, which is column 2 of row 4.
    const int64_t index = int64_t{x} + int64_t{y} * record_->width;
    MIRN_ASSERT(index >= 0 && index < record_->pixels.len);
    record_->pixels.data[index] = colour;
}

void Bitmap::fill(uint8_t value) {
    MIRN_ASSERT(record_ != nullptr);
    if (record_->pixels.len > 0) {
        std::memset(static_cast<void*>(record_->pixels.data), value, MIRN_CAST(size_t, record_->pixels.byteSize()));
    }
}

// The slice points into the pixel buffer and owns nothing. It stays usable when the bitmap is
// moved, as the record moves along, but ends with the record.
Slice<const unsigned char> Bitmap::bytes() const {
    MIRN_ASSERT(record_ != nullptr);
    return Slice<const unsigned char>(reinterpret_cast<const unsigned char*>(record_->pixels.data),
                                      MIRN_CAST(i32, record_->pixels.byteSize()));
}

}  // namespace Mirn

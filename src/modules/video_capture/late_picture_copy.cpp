#include "modules/video_capture/late_picture_copy.h"

#include <sys/mman.h>

#include <cstdint>

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
}

namespace Mirn {
namespace {

// Rows start on 64 bytes, as in the decoder's own pictures; each buffer ends 64 bytes past the
// last plane, for converters that read whole vectors.
constexpr int kAlign = 64;
constexpr size_t kTail = 64;

void unmap(void* length, uint8_t* data) {
    munmap(data, reinterpret_cast<size_t>(length));
}

AVBufferRef* map_buffer(size_t size) {
    const size_t length = size + kTail;
    void* memory = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return nullptr;
    auto* data = static_cast<uint8_t*>(memory);
    AVBufferRef* buffer = av_buffer_create(data, size, unmap, reinterpret_cast<void*>(length), 0);
    if (buffer == nullptr) munmap(memory, length);
    return buffer;
}

}  // namespace

LatePictureCopies::~LatePictureCopies() {
    letGo();
}

bool LatePictureCopies::copy(AVFrame& copy, const AVFrame& source, double now) {
    const auto format = static_cast<AVPixelFormat>(source.format);
    const int size = av_image_get_buffer_size(format, source.width, source.height, kAlign);
    if (size <= 0) return false;
    if (pool_ != nullptr && size_ != static_cast<size_t>(size)) letGo();
    if (pool_ == nullptr) {
        pool_ = av_buffer_pool_init(static_cast<size_t>(size), map_buffer);
        size_ = static_cast<size_t>(size);
        if (pool_ == nullptr) return false;
    }
    lastCopy_ = now;
    copy.buf[0] = av_buffer_pool_get(pool_);
    if (copy.buf[0] == nullptr) return false;
    copy.format = source.format;
    copy.width = source.width;
    copy.height = source.height;
    const uint8_t* memory = copy.buf[0]->data;
    if (av_image_fill_arrays(copy.data, copy.linesize, memory, format, source.width, source.height, kAlign) < 0 ||
        av_frame_copy(&copy, &source) < 0 || av_frame_copy_props(&copy, &source) < 0) {
        av_frame_unref(&copy);
        return false;
    }
    return true;
}

void LatePictureCopies::letGoWhenIdle(double now) {
    if (pool_ != nullptr && now - lastCopy_ >= kIdleS) letGo();
}

void LatePictureCopies::letGo() {
    // The pool frees its buffers now, and each one still out as it comes back.
    av_buffer_pool_uninit(&pool_);
    size_ = 0;
}

}  // namespace Mirn

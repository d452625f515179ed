/*
 * Holds a GstBuffer's mapping for the life of the object. buffer_ is set only when the map
 * succeeded and so marks whether there is something to unmap. No reference is taken, so the buffer
 * must outlive the mapping.
 */
#include "common/gstreamer_common/gst_mapped_buffer.h"

#include <limits>
#include <utility>

namespace Mirn {

GstMappedBuffer::GstMappedBuffer(GstBuffer* buffer, GstMapFlags flags) {
    if (buffer != nullptr && gst_buffer_map(buffer, &info_, flags)) buffer_ = buffer;
}

GstMappedBuffer::~GstMappedBuffer() { release(); }

GstMappedBuffer::GstMappedBuffer(GstMappedBuffer&& other) noexcept
    : buffer_(std::exchange(other.buffer_, nullptr)), info_(other.info_) {}

GstMappedBuffer& GstMappedBuffer::operator=(GstMappedBuffer&& other) noexcept {
    if (this != &other) {
        // Unmaps the current buffer before its info_ is overwritten, since unmapping needs both.
        release();
        buffer_ = std::exchange(other.buffer_, nullptr);
        info_ = other.info_;
    }
    return *this;
}

int32_t GstMappedBuffer::size() const {
    if (!holds()) return 0;
    // A size of 2147483648 or more does not fit and gives -1, distinct from 0 for no mapping.
    if (info_.size > static_cast<gsize>(std::numeric_limits<int32_t>::max())) return -1;
    return static_cast<int32_t>(info_.size);
}

void GstMappedBuffer::release() {
    if (buffer_ != nullptr) gst_buffer_unmap(buffer_, &info_);
    buffer_ = nullptr;
}

}  // namespace Mirn

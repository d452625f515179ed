#pragma once
// Mirn::GstMappedBuffer: a GStreamer buffer mapped for reading, unmapped when the record goes.
// Used on a streaming thread for the duration of one buffer; moves, never copies.

#include <gst/gst.h>

#include <cstdint>

namespace Mirn {

class GstMappedBuffer {
public:
    GstMappedBuffer() = default;
    // Maps `buffer` (not referenced: the caller keeps it alive) with `flags`; holds() tells
    // whether the mapping succeeded.
    GstMappedBuffer(GstBuffer* buffer, GstMapFlags flags);
    explicit GstMappedBuffer(GstBuffer* buffer) : GstMappedBuffer(buffer, GST_MAP_READ) {}
    ~GstMappedBuffer();
    GstMappedBuffer(GstMappedBuffer&& other) noexcept;
    GstMappedBuffer& operator=(GstMappedBuffer&& other) noexcept;
    GstMappedBuffer(const GstMappedBuffer&) = delete;
    GstMappedBuffer& operator=(const GstMappedBuffer&) = delete;

    bool holds() const { return buffer_ != nullptr; }
    uint8_t* data() const { return holds() ? info_.data : nullptr; }
    // The mapped size; -1 for a mapping larger than 2 GiB - 1, which no frame record can
    // describe (the caller drops such a buffer).
    int32_t size() const;
    const GstMapInfo& info() const { return info_; }

private:
    void release();

    GstBuffer* buffer_ = nullptr;
    GstMapInfo info_ = GST_MAP_INFO_INIT;
};

}  // namespace Mirn

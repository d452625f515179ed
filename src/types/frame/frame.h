#pragma once
// Mirn::Frame: a view of one picture in CPU memory (the planes of its pixel format), built by a
// capture over its own memory and handed on within the call. Mirn::OwnedFrame: the same record
// owning its planes. The functions build frames over caller memory and copy pixel rows
// between frames with full bounds checks: pictures and their strides come from devices, files
// and plug-ins, so a frame that does not describe its memory consistently is refused, never
// read or written past its planes. Any thread; a frame is used by one thread at a time.

#include <cstddef>
#include <cstdint>

#include "types/frame/video_capture_format.h"

namespace Mirn {

struct Frame {
    int32_t width = 0;
    int32_t height = 0;
    int64_t timestamp = 0;  // set by the producer; copies carry it
    VideoCaptureFormat format = VideoCaptureFormat::invalid;
    uint8_t* planes[3] = {};   // top row of each plane; null for planes the format lacks
    int32_t planeSizes[3] = {};  // bytes available from the lowest row's start to the highest row's end
    // Bytes from one row to the next; negative for a bottom-up picture whose plane pointer is
    // its top row (the plane's memory then lies below the pointer).
    int32_t strides[3] = {};

    // Row bytes of a plane for the frame's format and width (nv12: w for both planes; yuv: w/2
    // for planes 1 and 2); 0 for a plane the format lacks, an index outside 0..2 and an invalid
    // format.
    int32_t planeRowBytes(int32_t plane) const;
};

// A frame whose planes are heap blocks it frees. Moves, never copies.
class OwnedFrame {
public:
    OwnedFrame() = default;
    ~OwnedFrame();
    OwnedFrame(OwnedFrame&& other) noexcept;
    OwnedFrame& operator=(OwnedFrame&& other) noexcept;
    OwnedFrame(const OwnedFrame&) = delete;
    OwnedFrame& operator=(const OwnedFrame&) = delete;

    // The planes as a view (valid while this record lives).
    const Frame& frame() const { return frame_; }
    Frame& frame() { return frame_; }
    bool empty() const { return frame_.planes[0] == nullptr; }

private:
    friend OwnedFrame frame_clone(const Frame& source);
    void release();
    Frame frame_;
};

// Bytes that rows of rowBytes at a stride of |stride| span: (rows - 1) x |stride| + rowBytes,
// 0 for no rows. 64-bit, so no size from outside can wrap it.
int64_t plane_extent(int32_t rows, int32_t stride, int32_t rowBytes);

// A frame over the caller's planes; time stamp 0. yuv takes three planes, nv12 two, every other
// valid format one (v210 logs an error when its stride is not a multiple of 128 bytes). A plane
// smaller than its rows need is logged and the frame gets no planes, so any copy from it fails;
// an invalid format gives only width, height and format.
Frame frame_new_from_external_data(VideoCaptureFormat format, int32_t width, int32_t height,
                                   const int32_t sizes[3], const int32_t strides[3], uint8_t* const planes[3]);

// A frame over a buffer whose sizes follow from the strides: yuv height x stride[0] and
// (height / 2) x stride[1..2]; nv12 height x stride[0] and (height / 2) x stride[1]; the other
// formats height x |stride[0]| (a negative stride describes a bottom-up buffer).
Frame frame_from_buffer(VideoCaptureFormat format, int32_t width, int32_t height, const int32_t strides[3],
                        uint8_t* const planes[3]);

// Copies the rows of every plane of the destination's layout from source to destination and
// gives the destination the source's time stamp (also when the copy fails). Fails, copying
// nothing, unless the formats and heights are equal, the source is not wider than the
// destination, every plane of both frames spans its rows at its stride, and each plane is
// present in both frames or in neither.
bool frame_copy(const Frame& source, Frame& destination);
// Every plane the frame has spans its rows at its stride: what frame_copy asks of both frames.
bool frame_planes_fit(const Frame& frame);
// Pixel bytes frame_copy (and so frame_clone) has copied in this process since it started: what
// the benchmarks read to tell how often a picture is copied on its way to the GPU.
uint64_t frame_bytes_copied();

// A copy in new heap blocks, top row first (positive strides); empty, with an error logged,
// when the source does not describe its planes consistently.
OwnedFrame frame_clone(const Frame& source);

struct ByteBuffer {
    uint8_t* data = nullptr;
    int32_t size = 0;
};

// Converts (and scales with point sampling) to packed RGB of width x height, rows of 3 x width
// bytes. False for raw10, v210 and invalid formats, for a buffer smaller than 3 x width x height
// and when the scaler fails; the buffer is then untouched.
bool frame_copy_for_plugin(const Frame& frame, int32_t width, int32_t height, ByteBuffer destination);

}  // namespace Mirn

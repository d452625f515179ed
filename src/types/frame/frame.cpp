/*
 * Builds frames over caller memory, measures whether their planes hold their rows, and copies or
 * clones the pixels. The two builders move no pixels: they record pointers, strides and sizes,
 * which the copying functions later judge against frame_plane_layout by way of plane_extent.
 * frame_clone allocates the blocks and leaves checking and copying to frame_copy; OwnedFrame frees
 * them. The byte counter is the only state shared between calls.
 */
#include "types/frame/frame.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "utils/log.h"
#include "utils/mirn_assert.h"

namespace Mirn {

namespace {

int32_t abs32(int32_t v) { return v < 0 ? -v : v; }

bool plane_fits(const Frame& frame, int plane, const PlaneLayout& layout) {
    const int32_t stride = frame.strides[plane];
    if (stride == INT32_MIN) return false;
    return frame.planeSizes[plane] >= 0 &&
           int64_t{frame.planeSizes[plane]} >= plane_extent(layout.rows[plane], stride, layout.rowBytes[plane]);
}

// Pixel bytes every frame_copy of the process has moved; relaxed, one add per copied frame.
std::atomic<uint64_t> g_bytesCopied{0};

}  // namespace

int32_t Frame::planeRowBytes(int32_t plane) const {
    if (plane < 0 || plane > 2) return 0;
    return frame_plane_layout(format, width, height).rowBytes[plane];
}

int64_t plane_extent(int32_t rows, int32_t stride, int32_t rowBytes) {
    if (rows <= 0 || rowBytes <= 0) return 0;
    // Widened before the negation, so that even INT32_MIN gets a magnitude, 2147483648.
    const int64_t step = stride < 0 ? -int64_t{stride} : int64_t{stride};
    // The last row needs no padding after it: 3 rows of 10 bytes at stride -16 span 2 x 16 + 10 =
    // 42 bytes.
    return int64_t{rows - 1} * step + rowBytes;
}

OwnedFrame::~OwnedFrame() { release(); }

// The planes change hands by pointer; the source's are nulled because both destructors would
// otherwise free the same blocks. Its size, format and strides stay, but empty() is then true.
OwnedFrame::OwnedFrame(OwnedFrame&& other) noexcept : frame_(other.frame_) {
    for (uint8_t*& plane : other.frame_.planes) plane = nullptr;
}

OwnedFrame& OwnedFrame::operator=(OwnedFrame&& other) noexcept {
    // Without this test a self-move would free the planes and then lose them.
    if (this != &other) {
        release();
        frame_ = other.frame_;
        for (uint8_t*& plane : other.frame_.planes) plane = nullptr;
    }
    return *this;
}

// The blocks must come from malloc, as those of frame_clone do. Freeing null does nothing, and
// nulling each pointer makes a second call harmless.
void OwnedFrame::release() {
    for (uint8_t*& plane : frame_.planes) {
        std::free(plane);
        plane = nullptr;
    }
}

Frame frame_new_from_external_data(VideoCaptureFormat format, int32_t width, int32_t height,
                                   const int32_t sizes[3], const int32_t strides[3], uint8_t* const planes[3]) {
    Frame frame;
    frame.width = width;
    frame.height = height;
    frame.format = format;
    if (!video_capture_format_valid(format)) return frame;
    int planeCount = 1;
    int64_t rows[3] = {height, 0, 0};
    if (format == VideoCaptureFormat::yuv) {
        planeCount = 3;
        rows[1] = rows[2] = height / 2;
    } else if (format == VideoCaptureFormat::nv12) {
        planeCount = 2;
        rows[1] = height / 2;
    }
    for (int p = 0; p < planeCount; ++p) {
        // A recorded file or a camera buffer that is too small for its picture is bad input, not
        // a broken invariant: refuse the planes so that the copy of this frame fails.
        const int64_t needed = rows[p] * (strides[p] < 0 ? -int64_t{strides[p]} : int64_t{strides[p]});
        // Whole strides are demanded, also for the last row, which is stricter than plane_extent:
        // 2 rows of 4 bytes at stride 8 need 16 bytes here, 12 there.
        if (int64_t{sizes[p]} < needed) {
            MIRN_LOG_ERROR("%s frame plane %d holds %d bytes, its %lld rows need %lld",
                           video_capture_format_name(format), p, sizes[p], static_cast<long long>(rows[p]),
                           static_cast<long long>(needed));
            return frame;
        }
    }
    // Planes are set only after all of them have passed, so a refused frame never carries just
    // some of them.
    for (int p = 0; p < planeCount; ++p) {
        frame.planes[p] = planes[p];
        frame.strides[p] = strides[p];
        frame.planeSizes[p] = sizes[p];
    }
    if (format == VideoCaptureFormat::nv12) {
        frame.planeSizes[0] = height * abs32(strides[0]);
        frame.planeSizes[1] = height / 2 * abs32(strides[1]);
    }
    if (format == VideoCaptureFormat::v210 && strides[0] % 128 != 0) {
        MIRN_LOG_ERROR("v210 frame stride not an even 128 bytes - v210 rows are whole 128-byte blocks, other strides may cause unexpected behavior");
    }
    return frame;
}

// With no buffer size to check against, the caller must make sure that each plane really has rows
// x |stride| bytes.
Frame frame_from_buffer(VideoCaptureFormat format, int32_t width, int32_t height, const int32_t strides[3],
                        uint8_t* const planes[3]) {
    Frame frame;
    frame.width = width;
    frame.height = height;
    frame.format = format;
    if (!video_capture_format_valid(format)) return frame;
    const auto size = [](int64_t rows, int32_t stride) {
        const int64_t bytes = rows * (stride < 0 ? -int64_t{stride} : int64_t{stride});
        // Capped, not wrapped: 40000 rows at stride 60000 make 2400000000 bytes, recorded as
        // 2147483647.
        return bytes > INT32_MAX ? INT32_MAX : static_cast<int32_t>(bytes);
    };
    const int planeCount = format == VideoCaptureFormat::yuv ? 3 : format == VideoCaptureFormat::nv12 ? 2 : 1;
    for (int p = 0; p < planeCount; ++p) {
        frame.planes[p] = planes[p];
        frame.strides[p] = strides[p];
        frame.planeSizes[p] = size(p == 0 ? height : height / 2, strides[p]);
    }
    return frame;
}

bool frame_copy(const Frame& source, Frame& destination) {
    const PlaneLayout layout = frame_plane_layout(destination.format, destination.width, destination.height);
    destination.timestamp = source.timestamp;
    if (source.format != destination.format || source.height != destination.height ||
        source.width > destination.width) {
        return false;
    }
    // Both planes are measured with the destination's row bytes, because the copy loop moves that
    // many even from a narrower source. All tests finish before the first memcpy, so a refusal
    // leaves the destination's pixels as they were.
    for (int p = 0; p < 3; ++p) {
        const bool inSource = source.planes[p] != nullptr;
        const bool inDestination = destination.planes[p] != nullptr;
        if (inSource != inDestination) return false;
        if (!inSource) continue;
        if (!plane_fits(source, p, layout) || !plane_fits(destination, p, layout)) return false;
    }
    uint64_t copied = 0;
    for (int p = 0; p < 3; ++p) {
        if (source.planes[p] == nullptr) continue;
        const size_t rowBytes = static_cast<size_t>(layout.rowBytes[p]);
        if (rowBytes == 0) continue;
        copied += rowBytes * static_cast<uint64_t>(layout.rows[p]);
        // A negative stride walks the plane from its top row downwards in memory; row r maps to
        // row r either way.
        const uint8_t* from = source.planes[p];
        uint8_t* to = destination.planes[p];
        const ptrdiff_t fromStride = source.strides[p];
        const ptrdiff_t toStride = destination.strides[p];
        // Rows without gaps on both sides form one block. Equal but padded strides go row by row,
        // since the plane may end without padding after its last row.
        if (fromStride == toStride && fromStride == static_cast<ptrdiff_t>(rowBytes)) {
            std::memcpy(to, from, rowBytes * static_cast<size_t>(layout.rows[p]));
            continue;
        }
        for (int32_t r = 0; r < layout.rows[p]; ++r) {
            std::memcpy(to + r * toStride, from + r * fromStride, rowBytes);
        }
    }
    g_bytesCopied.fetch_add(copied, std::memory_order_relaxed);
    return true;
}

// Measures against the frame's own layout; null planes are skipped, so a frame without planes
// passes.
bool frame_planes_fit(const Frame& frame) {
    const PlaneLayout layout = frame_plane_layout(frame.format, frame.width, frame.height);
    for (int p = 0; p < 3; ++p) {
        if (frame.planes[p] != nullptr && !plane_fits(frame, p, layout)) return false;
    }
    return true;
}

uint64_t frame_bytes_copied() { return g_bytesCopied.load(std::memory_order_relaxed); }

OwnedFrame frame_clone(const Frame& source) {
    OwnedFrame owned;
    // Filled in place, so that an early return frees the blocks through the destructor of owned.
    Frame& copy = owned.frame_;
    copy.width = source.width;
    copy.height = source.height;
    copy.timestamp = source.timestamp;
    copy.format = source.format;
    for (int p = 0; p < 3; ++p) {
        if (source.planes[p] == nullptr) continue;
        // Top-down in the new block: a negative stride would place the rows below the block.
        copy.strides[p] = abs32(source.strides[p]);
        copy.planeSizes[p] = source.planeSizes[p];
        // malloc(0) may return null, which would look like lack of memory; a size of zero or below
        // asks for 1 byte and is left for frame_copy to judge.
        copy.planes[p] = static_cast<uint8_t*>(std::malloc(source.planeSizes[p] > 0 ? source.planeSizes[p] : 1));
        if (copy.planes[p] == nullptr) dump_core_and_abort("Out of memory cloning a frame");
    }
    if (!frame_copy(source, copy)) {
        MIRN_LOG_ERROR("Cannot clone a %dx%d %s frame: its planes do not hold its rows", source.width, source.height,
                       video_capture_format_name(source.format));
        return OwnedFrame();
    }
    return owned;
}

}  // namespace Mirn

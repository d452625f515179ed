// frame_copy_for_plugin: the plug-in host's copy of a frame as packed RGB, through libswscale.

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include "types/frame/frame.h"

namespace Mirn {

namespace {

// AV_PIX_FMT_NONE doubles as the refusal that frame_copy_for_plugin tests for. raw and raw16 are
// read as an RGGB mosaic, since a Frame carries no Bayer pattern.
AVPixelFormat sws_format(VideoCaptureFormat format) {
    switch (format) {
        case VideoCaptureFormat::rgb: return AV_PIX_FMT_RGB24;
        case VideoCaptureFormat::bgr: return AV_PIX_FMT_BGR24;
        case VideoCaptureFormat::yuv: return AV_PIX_FMT_YUV420P;
        case VideoCaptureFormat::nv12: return AV_PIX_FMT_NV12;
        case VideoCaptureFormat::yuyv: return AV_PIX_FMT_YUYV422;
        case VideoCaptureFormat::uyvy: return AV_PIX_FMT_UYVY422;
        case VideoCaptureFormat::raw: return AV_PIX_FMT_BAYER_RGGB8;
        case VideoCaptureFormat::mono16: return AV_PIX_FMT_GRAY16LE;
        case VideoCaptureFormat::raw16: return AV_PIX_FMT_BAYER_RGGB16LE;
        case VideoCaptureFormat::mono8: return AV_PIX_FMT_GRAY8;
        case VideoCaptureFormat::rgba: return AV_PIX_FMT_RGBA;
        case VideoCaptureFormat::bgra: return AV_PIX_FMT_BGRA;
        case VideoCaptureFormat::argb: return AV_PIX_FMT_ARGB;
        case VideoCaptureFormat::uyyvyy: return AV_PIX_FMT_UYYVYY411;
        default: return AV_PIX_FMT_NONE;  // raw10 and v210 have no libswscale format
    }
}

}  // namespace

// The checks on the input run before the scaler context exists, so their early returns have
// nothing to free.
bool frame_copy_for_plugin(const Frame& frame, int32_t width, int32_t height, ByteBuffer destination) {
    // Negative sizes become 0 and are refused below; the byte count is taken in 64 bits, 921600
    // for 640 x 480.
    const int64_t w = width > 0 ? width : 0;
    const int64_t h = height > 0 ? height : 0;
    if (destination.data == nullptr || int64_t{destination.size} < 3 * w * h || w == 0 || h == 0) return false;
    const AVPixelFormat format = sws_format(frame.format);
    if (format == AV_PIX_FMT_NONE || frame.width <= 0 || frame.height <= 0) return false;
    // The scaler reads every row of every plane the format has: refuse frames whose planes do
    // not hold them.
    const PlaneLayout layout = frame_plane_layout(frame.format, frame.width, frame.height);
    // Only planes to which the layout gives rows must be present; the others may be null.
    for (int p = 0; p < 3; ++p) {
        if (layout.rows[p] == 0) continue;
        if (frame.planes[p] == nullptr || frame.planeSizes[p] < 0 ||
            frame.planeSizes[p] < plane_extent(layout.rows[p], frame.strides[p], layout.rowBytes[p])) {
            return false;
        }
    }
    SwsContext* context = sws_getContext(frame.width, frame.height, format, width, height, AV_PIX_FMT_RGB24,
                                         SWS_POINT, nullptr, nullptr, nullptr);
    if (context == nullptr) return false;
    // libswscale takes up to four planes, so the unused places are filled with null and 0.
    const uint8_t* sourcePlanes[4] = {frame.planes[0], frame.planes[1], frame.planes[2], nullptr};
    const int sourceStrides[4] = {frame.strides[0], frame.strides[1], frame.strides[2], 0};
    uint8_t* destinationPlanes[4] = {destination.data, nullptr, nullptr, nullptr};
    // Packed rows without padding: 640 pixels make a stride of 1920 bytes.
    const int destinationStrides[4] = {3 * width, 0, 0, 0};
    // The whole picture goes in as one slice from row 0; the return value is the number of rows
    // written.
    const int rows = sws_scale(context, sourcePlanes, sourceStrides, 0, frame.height, destinationPlanes,
                               destinationStrides);
    // Freed before the result is judged, so success and failure both release it.
    sws_freeContext(context);
    return rows == height;
}

}  // namespace Mirn

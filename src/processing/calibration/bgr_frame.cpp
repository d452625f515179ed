/*
 * Turns downloaded frames into packed three-channel images, flattens such images into plain byte
 * vectors and greys out what a crop excludes. A frame is converted first and the result is then
 * masked in place, with the frame still supplying the size that the crop fractions refer to.
 */
#include "processing/calibration/bgr_frame.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

#include "generated_settings/panorama_video_settings.h"
#include "utils/log.h"

namespace Mirn {

namespace {

constexpr int32_t kFormatRgba = 1;
constexpr int32_t kFormatRgb = 3;

}  // namespace

std::vector<uint8_t> packed_bgr_pixels(const cv::Mat& image) {
    std::vector<uint8_t> pixels(static_cast<size_t>(image.cols) * image.rows * 3);
    // Copied row by row because a cv::Mat may have padding between its rows, while the output has
    // none.
    for (int y = 0; y < image.rows; ++y) {
        std::copy_n(image.ptr<uint8_t>(y), static_cast<size_t>(image.cols) * 3,
                    pixels.data() + static_cast<size_t>(y) * image.cols * 3);
    }
    return pixels;
}

cv::Mat frame_to_bgr_image(const DownloadedVideoFrame& frame) {
    const int32_t channels = frame.format == kFormatRgb ? 3 : frame.format == kFormatRgba ? 4 : 0;
    if (channels == 0) {
        MIRN_LOG_ERROR("Unsupported texture format");
        return {};
    }
    // The order matters: once width and height are positive and the stride covers a row, the casts
    // to size_t cannot wrap. The row length is computed in 64 bits so that a huge width cannot
    // overflow.
    if (frame.width <= 0 || frame.height <= 0 || int64_t{frame.stride} < int64_t{frame.width} * channels ||
        frame.data.size() < size_t(frame.stride) * size_t(frame.height)) {
        MIRN_LOG_ERROR("Frame of %d x %d pixels, stride %d, holds %zu bytes", frame.width, frame.height, frame.stride,
                       frame.data.size());
        return {};
    }
    // A view of the frame's bytes; the clone owns a packed copy, so the frame is never written.
    const cv::Mat view(frame.height, frame.width, channels == 3 ? CV_8UC3 : CV_8UC4,
                       const_cast<uint8_t*>(frame.data.data()), size_t(frame.stride));
    if (channels == 3) return view.clone();
    cv::Mat bgr;
    cv::cvtColor(view, bgr, cv::COLOR_BGRA2BGR);
    return bgr;
}

void mask_outside_crop(const DownloadedVideoFrame& frame, const Config::CropData& crop, cv::Mat& image) {
    if (crop == Config::CropData{}) return;
    const int32_t w = std::min(frame.width, image.cols);
    const int32_t h = std::min(frame.height, image.rows);
    if (w <= 0 || h <= 0 || image.type() != CV_8UC3) return;
    // Crop values are fractions of the frame, not of the image. At 1920 x 1080 with left and right
    // 0.25, x0 is 480, x1 is 1440 and the centre column is 960.
    const int32_t x0 = static_cast<int32_t>(float(frame.width) * crop.left);
    const int32_t x1 = static_cast<int32_t>((1.0f - crop.right) * float(frame.width));
    const int32_t y0 = static_cast<int32_t>(float(frame.height) * crop.up);
    const int32_t y1 = static_cast<int32_t>((1.0f - crop.down) * float(frame.height));
    const float hx = float(x1 - x0) * 0.5f;
    const float hy = float(y1 - y0) * 0.5f;
    const int32_t cx = static_cast<int32_t>(float(x0) + hx);
    const int32_t cy = static_cast<int32_t>(float(y0) + hy);
    // With circular at 0 the circle passes through the rectangle's corners and cuts nothing more.
    // For the 960 x 1080 rectangle above the radius is about 722, and circular 0.5 halves it to
    // about 361.
    const float radius = std::sqrt(hx * hx + hy * hy) * (1.0f - crop.circular);
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = image.ptr<uint8_t>(y);
        const float dy = float(y - cy);
        const bool rowInside = y >= y0 && y <= y1;
        for (int32_t x = 0; x < w; ++x) {
            const float dx = float(x - cx);
            const bool keep = rowInside && x >= x0 && x <= x1 && std::sqrt(dx * dx + dy * dy) <= radius;
            if (keep) continue;
            row[3 * x] = kMaskedGrey;
            row[3 * x + 1] = kMaskedGrey;
            row[3 * x + 2] = kMaskedGrey;
        }
    }
}

}  // namespace Mirn

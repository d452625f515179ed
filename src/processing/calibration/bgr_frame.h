#pragma once
// Still frames as OpenCV images for marker detection: the conversion of a downloaded frame to
// an 8-bit three-channel image, and the grey-out of what lies outside a stream's crop so that
// nothing seen through the cropped-away part of a lens is detected. The image type is only
// declared here: OpenCV's headers stay in the .cpp files that use these functions.
// Pure functions of their arguments; any thread.

#include "processing/calibration/downloaded_video_frame.h"

namespace cv {
class Mat;
}

namespace Mirn {

namespace Config {
struct CropData;
}

// The grey of masked pixels, each channel.
inline constexpr uint8_t kMaskedGrey = 0x33;

// A tightly packed height x width CV_8UC3 copy of the frame's pixels (RGBA drops the fourth byte,
// keeping the first three in order). Any other format, or a frame whose buffer is shorter than
// stride x height, gives an empty image and logs "Unsupported texture format" (or the size).
cv::Mat frame_to_bgr_image(const DownloadedVideoFrame& frame);

// The rows of an 8-bit three-channel image packed without padding (width x height x 3 bytes).
std::vector<uint8_t> packed_bgr_pixels(const cv::Mat& image);

// Paints every pixel of `image` (at least the frame's size, three bytes per pixel) outside the
// crop's rectangle and circle grey. The neutral crop leaves the image untouched.
void mask_outside_crop(const DownloadedVideoFrame& frame, const Config::CropData& crop, cv::Mat& image);

}  // namespace Mirn

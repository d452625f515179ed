#pragma once
// Property editors that the panels of several entity kinds and sources share: the frame-rate
// choice with its presets, the crop editor in pixels, the crop's circular mask and vignetting
// terms, and two texts (a duration, the statistics unit). Free functions over the settings
// records, drawn with the labelled widgets; render thread, inside the GUI frame (the frame-rate
// and text helpers run on any thread).

#include <cstdint>
#include <string>

#include "generated_settings/stream_settings.h"

namespace Mirn {

namespace Config {
struct CropData;
}

// The twelve presets: their names ("23.976", ...) and rates in frames per second. Any other
// value ends the program with "Invalid enum value".
const char* frame_rate_name(Config::FrameRate rate);
float frame_rate_value(Config::FrameRate rate);
struct FrameRateRational {
    int32_t numerator = 0;
    int32_t denominator = 1;
};
// A custom rate above 0 wins over the preset (as custom x 1000000 / 1000000).
FrameRateRational frame_rate_to_rational(Config::FrameRate rate, float custom);
std::string frame_rate_text(Config::FrameRate rate, float custom);
// The rate when every frame is followed by `skip` skipped ones.
float frame_rate_with_skip(Config::FrameRate rate, float custom, int32_t skip);
// "Frame Rate" (preset combo, or the custom drag while custom > 0) and "Custom Frame Rate";
// un-ticking stores -1, ticking starts the custom rate at the preset's. True when changed.
bool draw_frame_rate_gui(Config::FrameRate* rate, float* custom);

struct CropResolution {
    int32_t width = 0;
    int32_t height = 0;
};
// "Top", "Bottom", "Left", "Right" in whole pixels of the resolution; the fractions are always
// written back snapped to pixels. Nothing below 1 x 1 pixel.
void draw_crop_gui(Config::CropData* crop, CropResolution resolution);
// The crop rows, then "Circular" (percent), "Vignetting Comp" and "Vignetting Curve". Returns the
// result of the last drag.
bool draw_crop_and_vignetting_gui(Config::CropData* crop, CropResolution resolution);

// "1 day, 02:03:04:005": days when there are any, then hours, minutes, seconds and milliseconds.
std::string format_duration_ns(int64_t nanoseconds);
// 0 "fps", 1 "ms/frame"; any other value ends the program with "Invalid enum value".
const char* statistics_unit_name(int32_t unit);

}  // namespace Mirn

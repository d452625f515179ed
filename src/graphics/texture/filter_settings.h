#pragma once
// The image filter's settings: which filter and its parameters, as the stream's image transfer
// settings hold them under "filter" (keys filter_type, blur_kernel, passes, sharpen_amount,
// edge_cutoff, in that order). They stand in for the generated record Config::FilterSettings
// and its enumerations until the panorama-video settings code lands: names, values and
// defaults are the record's own, so the generated record replaces them one for one.

#include <cstdint>

namespace Mirn {

enum class FilterType : int32_t { sharpen = 0, blur_with_edges = 1, blur = 2, bilateral = 3, mean = 4, motion_blur = 5 };

enum class BlurKernel : int32_t {
    box3 = 0,
    box5 = 1,
    box7 = 2,
    box9 = 3,
    box15 = 4,
    gaussian3 = 5,
    gaussian5 = 6,
    gaussian7 = 7,
    gaussian9 = 8,
    gaussian15 = 9,
};

struct FilterSettings {
    FilterType filter_type = FilterType::sharpen;
    BlurKernel blur_kernel = BlurKernel::box3;
    int32_t passes = 1;
    float sharpen_amount = 2.0f;  // "amount" (sharpen, blur_with_edges) or "sharpen_amount" (motion_blur)
    float edge_cutoff = 0.05f;    // "cutoff" of blur_with_edges
};

}  // namespace Mirn

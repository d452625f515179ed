#pragma once
// The image-transfer settings of a stream (`image_transfer_settings` of the panorama-video stream
// record): how its pictures are converted, delayed, filtered and watched. This record stands in
// for the generated Config::ImageTransferSettings until the panorama-video schema lands: field
// names, numbering and defaults are the record's own, so the generated record replaces it one
// for one (a using-declaration here, then this file goes).

#include <cstdint>

#include "common/settings_enums.h"
#include "graphics/texture/filter_settings.h"
#include "math/vec.h"
#include "utils/uuid.h"

namespace Mirn {

enum class BayerPattern : int32_t { type1 = 0, type2 = 1, type3 = 2 };  // RGGB, BGGR, GBRG
enum class Mono8ColorMode : int32_t { gray = 0, heat = 1 };
enum class Raw10ColorMode : int32_t { curve = 0, reinhart = 1, range_repeat = 2, histogram = 3 };

// Control points of a cubic Bezier colour curve over 0..1.
struct CurveData {
    Vec2 points[4] = {{0.0f, 0.0f}, {0.25f, 0.25f}, {0.75f, 0.75f}, {1.0f, 1.0f}};
};

struct ImageTransferSettings {
    ColorFormat color_format = ColorFormat::y_cb_cr_sd_reduced;
    bool deinterlace = false;
    float gamma = 1.0f;
    BayerPattern bayer_pattern = BayerPattern::type1;
    bool high_quality_debayering = true;
    float low_cut = 0.0f;
    float high_cut = 1.0f;
    Mono8ColorMode mono8_color_mode = Mono8ColorMode::gray;
    Raw10ColorMode raw10_color_mode = Raw10ColorMode::curve;
    CurveData raw10_curve;
    int32_t raw10_range_repeat = 4096;
    float raw10_einhart_max_l = 1.0f;
    bool raw10_rgb_histogram = false;
    float scale = 1.0f;
    int32_t nvdec_max_decode_surfaces = 25;
    Config::NvdecCodec nvdec_codec = Config::NvdecCodec::h265;
    int32_t skip_frames = 0;  // MJPEG only
    int32_t delay_frames = 0;
    bool apply_filter = false;
    FilterSettings filter;
    float black_frame_timeout_ms = 200.0f;  // negative: drop detector off
    bool frame_group_coherence_active = false;
    Uuid frame_group_coherence_master_uuid;
    float frame_group_coherence_margin_s = 0.0f;
};

}  // namespace Mirn

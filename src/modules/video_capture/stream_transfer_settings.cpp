#include "modules/video_capture/stream_transfer_settings.h"

#include "generated_settings/panorama_video_settings.h"

namespace Mirn {

ImageTransferSettings stream_transfer_settings(const Config::PanoramaVideoStream& stream) {
    const Config::ImageTransferSettings& c = stream.typeData.video.image_transfer;
    ImageTransferSettings s;
    s.color_format = c.color_format;
    s.deinterlace = c.deinterlace;
    s.gamma = c.gamma;
    s.bayer_pattern = static_cast<BayerPattern>(c.bayer_pattern);
    s.high_quality_debayering = c.high_quality_debayering;
    s.low_cut = c.low_cut;
    s.high_cut = c.high_cut;
    s.mono8_color_mode = static_cast<Mono8ColorMode>(c.mono8_color_mode);
    s.raw10_color_mode = static_cast<Raw10ColorMode>(c.raw10_color_mode);
    s.raw10_curve.points[0] = c.raw10_curve.p1;
    s.raw10_curve.points[1] = c.raw10_curve.p2;
    s.raw10_curve.points[2] = c.raw10_curve.p3;
    s.raw10_curve.points[3] = c.raw10_curve.p4;
    s.raw10_range_repeat = c.raw10_range_repeat;
    s.raw10_einhart_max_l = c.raw10_einhart_max_l;
    s.raw10_rgb_histogram = c.raw10_rgb_histogram;
    s.scale = c.scale;
    s.nvdec_max_decode_surfaces = c.nvdec_max_decode_surfaces;
    s.nvdec_codec = c.nvdec_codec;
    s.skip_frames = c.skip_frames;
    s.delay_frames = c.delay_frames;
    s.apply_filter = c.apply_filter;
    s.filter.filter_type = static_cast<FilterType>(c.filter.filter_type);
    s.filter.blur_kernel = static_cast<BlurKernel>(c.filter.blur_kernel);
    s.filter.passes = c.filter.passes;
    s.filter.sharpen_amount = c.filter.sharpen_amount;
    s.filter.edge_cutoff = c.filter.edge_cutoff;
    s.black_frame_timeout_ms = c.black_frame_timeout_ms;
    s.frame_group_coherence_active = c.frame_group_coherence_active;
    s.frame_group_coherence_master_uuid = c.frame_group_coherence_master_uuid;
    s.frame_group_coherence_margin_s = c.frame_group_coherence_margin_s;
    return s;
}

}  // namespace Mirn

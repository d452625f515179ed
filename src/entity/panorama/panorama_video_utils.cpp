#include "entity/panorama/panorama_video_utils.h"

#include "config/panorama_video_settings_helpers.h"
#include "engine/engine.h"
#include "generated_settings/panorama_video_settings.h"
#include "modules/video_capture/video_capture.h"
#include "sync/image_transfer_api.h"

namespace Mirn {

ImageTransferSettings image_transfer_settings_of(const Config::PanoramaVideoStream& stream) {
    const Config::ImageTransferSettings& s = stream.typeData.video.image_transfer;
    ImageTransferSettings out;
    out.color_format = s.color_format;
    out.deinterlace = s.deinterlace;
    out.gamma = s.gamma;
    out.bayer_pattern = static_cast<BayerPattern>(s.bayer_pattern);
    out.high_quality_debayering = s.high_quality_debayering;
    out.low_cut = s.low_cut;
    out.high_cut = s.high_cut;
    out.mono8_color_mode = static_cast<Mono8ColorMode>(s.mono8_color_mode);
    out.raw10_color_mode = static_cast<Raw10ColorMode>(s.raw10_color_mode);
    out.raw10_curve.points[0] = s.raw10_curve.p1;
    out.raw10_curve.points[1] = s.raw10_curve.p2;
    out.raw10_curve.points[2] = s.raw10_curve.p3;
    out.raw10_curve.points[3] = s.raw10_curve.p4;
    out.raw10_range_repeat = s.raw10_range_repeat;
    out.raw10_einhart_max_l = s.raw10_einhart_max_l;
    out.raw10_rgb_histogram = s.raw10_rgb_histogram;
    out.scale = s.scale;
    out.nvdec_max_decode_surfaces = s.nvdec_max_decode_surfaces;
    out.nvdec_codec = s.nvdec_codec;
    out.skip_frames = s.skip_frames;
    out.delay_frames = s.delay_frames;
    out.apply_filter = s.apply_filter;
    out.filter.filter_type = static_cast<FilterType>(s.filter.filter_type);
    out.filter.blur_kernel = static_cast<BlurKernel>(s.filter.blur_kernel);
    out.filter.passes = s.filter.passes;
    out.filter.sharpen_amount = s.filter.sharpen_amount;
    out.filter.edge_cutoff = s.filter.edge_cutoff;
    out.black_frame_timeout_ms = s.black_frame_timeout_ms;
    out.frame_group_coherence_active = s.frame_group_coherence_active;
    out.frame_group_coherence_master_uuid = s.frame_group_coherence_master_uuid;
    out.frame_group_coherence_margin_s = s.frame_group_coherence_margin_s;
    return out;
}

bool stream_updates_transfer(const Config::PanoramaVideoStream& stream) {
    const Config::PanoramaVideoStreamCaptureVideo& capture = stream.typeData.video.capture;
    using Type = Config::PanoramaVideoStreamCaptureVideoType;
    if (capture.impl == Type::unspecified) return false;
    if (capture.impl == Type::clone && !capture.implData.clone.use_texture) return false;
    return true;
}

Texture first_capture_texture(Engine* engine, const VideoCaptureList& captures, Config::PanoramaVideoSettings* settings,
                              int32_t streamId) {
    const Texture placeholder = engine != nullptr ? engine->defaultTexture() : Texture();
    if (captures.empty() || captures.front() == nullptr || settings == nullptr) return placeholder;
    Config::PanoramaVideoStream* stream = find_stream(settings->streams, streamId);
    if (stream == nullptr) return placeholder;
    ImageTransferApi* transfer = captures.front()->imageTransfer(*stream);
    if (transfer == nullptr) return placeholder;
    return transfer->texture(image_transfer_settings_of(*stream), 0);
}

ImageTransferApi* first_capture_image_transfer(const VideoCaptureList& captures, Config::PanoramaVideoSettings* settings) {
    if (captures.empty() || captures.front() == nullptr || settings == nullptr) return nullptr;
    Config::PanoramaVideoStream* stream = find_stream(settings->streams, captures.front()->streamId());
    if (stream == nullptr) return nullptr;
    return captures.front()->imageTransfer(*stream);
}

std::vector<Texture> capture_textures(const VideoCaptureList& captures, Config::PanoramaVideoSettings* settings) {
    std::vector<Texture> out;
    if (settings == nullptr) return out;
    for (VideoCaptureBase* capture : captures) {
        if (capture == nullptr) continue;
        Config::PanoramaVideoStream* stream = find_stream(settings->streams, capture->streamId());
        if (stream == nullptr) continue;
        ImageTransferApi* transfer = capture->imageTransfer(*stream);
        if (transfer == nullptr) continue;
        out.push_back(transfer->texture(image_transfer_settings_of(*stream), 1));
    }
    return out;
}

// The remote streamer entity and its captures are not part of this build yet: no capture can be
// a remote streamer video, so every stream reads 0 (what a clone of a local capture reads too).
std::vector<int32_t> clone_remote_streamer_indices(Engine* engine, Config::PanoramaVideoSettings* settings,
                                                   Entity* owner) {
    if (engine == nullptr || settings == nullptr || owner == nullptr) return {};
    return std::vector<int32_t>(settings->streams.size(), 0);
}

int32_t remote_streamer_id(Config::PanoramaVideoSettings* settings, Engine* engine, Entity* owner) {
    if (settings == nullptr || engine == nullptr || owner == nullptr) return 0;
    return 0;
}

int32_t sanitize_placement_id(int32_t id) { return id >= 1 && id <= 16 ? id : 0; }

}  // namespace Mirn

/*
 * Presents a hardware-decoder transfer as a capture source. One transfer, held in record_, has two
 * faces: producers push coded frames through codedFrameInput, and the renderer takes pictures
 * through imageTransfer. Both pointers are borrowed and end with the source. The decoder gets its
 * settings once, in the constructor, while update only carries the decoded size back into the
 * stream.
 */
#include "modules/video_capture/video_capture_hw_decode.h"

#include "engine/engine.h"
#include "generated_settings/panorama_video_settings.h"
#include "sync/transfer_services.h"

namespace Mirn {

ImageTransferSettings hw_decoder_transfer_settings(const Config::PanoramaVideoStream& stream) {
    const Config::ImageTransferSettings& source = stream.typeData.video.image_transfer;
    ImageTransferSettings settings;
    settings.nvdec_max_decode_surfaces = source.nvdec_max_decode_surfaces;
    settings.nvdec_codec = source.nvdec_codec;
    settings.skip_frames = source.skip_frames;
    settings.delay_frames = source.delay_frames;
    settings.apply_filter = source.apply_filter;
    settings.black_frame_timeout_ms = source.black_frame_timeout_ms;
    return settings;
}

// The base class gets no transfer of its own; the imageTransfer override hands out the one in the
// record.
VideoCaptureHwDecode::VideoCaptureHwDecode(Engine& engine, const Config::PanoramaVideoStream& stream)
    : VideoCaptureBase(stream.id, stream.uuid, &engine.entityRegister(), nullptr), record_(std::make_unique<Record>()) {
    record_->engine = &engine;
    record_->transfer.init(engine.transferServices(), hw_decoder_transfer_settings(stream));
}

VideoCaptureHwDecode::~VideoCaptureHwDecode() = default;

ImageTransferApi* VideoCaptureHwDecode::imageTransfer(const Config::PanoramaVideoStream& /*stream*/) {
    return record_ ? &record_->transfer : nullptr;
}

void write_decoded_size(Engine& engine, ImageTransferHwDecoder& transfer, Config::PanoramaVideoStream& stream) {
    // The no-signal card is a picture too, and its size must not end up as the video's.
    if (!transfer.isInitialized() || transfer.showsNoSignalCard()) return;
    // Before the first picture the transfer shows the black fallback: its 1x1 is no size.
    const Texture texture = transfer.texture(hw_decoder_transfer_settings(stream), 0);
    // Leaving early keeps the last known width and height.
    if (!texture.valid() || texture.id() == engine.defaultTexture().id()) return;
    stream.typeData.video.width = texture.width();
    stream.typeData.video.height = texture.height();
}

const char* received_codec_name(Config::NvdecCodec codec) {
    switch (codec) {
        case Config::NvdecCodec::h264: return "H.264";
        case Config::NvdecCodec::h265: return "HEVC (H.265)";
        case Config::NvdecCodec::m_j_p_e_g: return "MJPEG";
    }
    // Reached for a value outside the enumeration's cases.
    return "Unknown";
}

void VideoCaptureHwDecode::update(const UpdateContext& /*context*/, Config::PanoramaVideoStream& stream) {
    if (record_) write_decoded_size(*record_->engine, record_->transfer, stream);
}

ImageTransferHwDecThreadedApi* VideoCaptureHwDecode::codedFrameInput() {
    return record_ ? &record_->transfer : nullptr;
}

}  // namespace Mirn

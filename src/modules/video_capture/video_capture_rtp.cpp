#include "modules/video_capture/video_capture_rtp.h"

#include <algorithm>

#include "engine/engine.h"
#include "generated_settings/panorama_video_settings.h"
#include "gui/imgui_user.h"
#include "mirn_rs/video/rtp.h"
#include "modules/video_capture/video_capture_hw_decode.h"
#include "modules/video_decoder/image_transfer_hw_decoder.h"
#include "sync/transfer_services.h"
#include "utils/log.h"
#include "utils/mirn_assert.h"

namespace Mirn {

using Codec = Config::NvdecCodec;

struct VideoCaptureRtp::Impl {
    Engine* engine = nullptr;
    VideoCaptureRtp* capture = nullptr;
    ImageTransferHwDecoder transfer;
    bool startRequested = true;
    mirn_rs::video::rtp::RtpReceiverHandle* receiver = nullptr;
    // Written by init before the receiver starts; read by the callback on the receiver's thread.
    int32_t codec = 0;

    static void onFrame(void* self, const uint8_t* data, int32_t length) {
        auto* impl = static_cast<Impl*>(self);
        push_received_frame(impl->transfer, *impl->capture, impl->codec, data, length);
    }
};

VideoCaptureRtp::VideoCaptureRtp(Engine& engine, const Config::PanoramaVideoStream& stream)
    : VideoCaptureBase(stream.id, stream.uuid, &engine.entityRegister(), nullptr), impl_(std::make_unique<Impl>()) {
    impl_->engine = &engine;
    impl_->capture = this;
    impl_->receiver = mirn_rs::video::rtp::rtp_receiver_new();
    MIRN_ASSERT(impl_->receiver != nullptr);
}

VideoCaptureRtp::~VideoCaptureRtp() {
    stop();
    mirn_rs::video::rtp::rtp_receiver_free(impl_->receiver);
}

ImageTransferApi* VideoCaptureRtp::imageTransfer(const Config::PanoramaVideoStream& /*stream*/) {
    return impl_->transfer.isInitialized() ? &impl_->transfer : nullptr;
}

bool VideoCaptureRtp::init(Config::PanoramaVideoStream& stream) {
    const int32_t port = stream.typeData.video.capture.implData.rtp.port;
    if (port == 0) {
        MIRN_LOG_ERROR("RTP receiver port is not set");
        return false;
    }
    if (port < 0 || port > 65535) {
        MIRN_LOG_ERROR("RTP receiver port %d is not a UDP port (1 to 65535)", port);
        return false;
    }
    const Codec codec = stream.typeData.video.image_transfer.nvdec_codec;
    if (codec != Codec::h264 && codec != Codec::m_j_p_e_g) {
        MIRN_LOG_ERROR("RTP input only supports MJPEG and H264");
        return false;
    }
    // A running receiver keeps the decoder its callback pushes into until it is stopped.
    stop();
    impl_->transfer.init(impl_->engine->transferServices(), hw_decoder_transfer_settings(stream));
    if (!impl_->transfer.isInitialized()) {
        MIRN_LOG_ERROR("Failed to initialize hardware decoder");
        return false;
    }
    impl_->codec = static_cast<int32_t>(codec);
    if (!mirn_rs::video::rtp::rtp_receiver_start(impl_->receiver, &Impl::onFrame, impl_.get(),
                                                 static_cast<uint16_t>(port), codec == Codec::h264)) {
        impl_->transfer.reset();
        return false;
    }
    return true;
}

void VideoCaptureRtp::stop() {
    mirn_rs::video::rtp::rtp_receiver_stop(impl_->receiver);  // joins the callback's thread
    impl_->transfer.reset();
}

void VideoCaptureRtp::update(const UpdateContext& /*context*/, Config::PanoramaVideoStream& stream) {
    if (impl_->startRequested && stream.typeData.video.capture.implData.rtp.port != 0) init(stream);
    impl_->startRequested = false;
    write_decoded_size(*impl_->engine, impl_->transfer, stream);
}

CaptureState VideoCaptureRtp::captureState() {
    return mirn_rs::video::rtp::rtp_receiver_is_running(impl_->receiver) ? CaptureState::running : CaptureState::stopped;
}

bool VideoCaptureRtp::applyCaptureCommand(CaptureCommand command) {
    require_valid_capture_command(command);
    switch (command) {
        case CaptureCommand::stop: stop(); return true;
        case CaptureCommand::start: impl_->startRequested = true; return true;
        case CaptureCommand::none:
        case CaptureCommand::pause: return false;
    }
    return false;
}

void VideoCaptureRtp::drawStreamGui(Config::PanoramaVideoStream& stream) {
    int32_t& port = stream.typeData.video.capture.implData.rtp.port;
    Codec& codec = stream.typeData.video.image_transfer.nvdec_codec;
    if (captureState() == CaptureState::running) {
        if (ImGui::Button("Stop")) stop();
        ImGui::Text("%s on port %d", received_codec_name(codec), port);
        return;
    }
    if (ImGui::Button("Start")) init(stream);
    static constexpr const char* kCodecs[] = {"MJPEG", "H.264"};
    static constexpr Codec kValues[] = {Codec::m_j_p_e_g, Codec::h264};
    int index = codec == Codec::h264 ? 1 : 0;
    if (MirnComboCStrings("Codec", &index, kCodecs, 2)) codec = kValues[index];
    MirnDragInt("Port", &port, 0.1f, 0, 65535, "%d");
    port = std::clamp(port, 0, 65535);
}

}  // namespace Mirn

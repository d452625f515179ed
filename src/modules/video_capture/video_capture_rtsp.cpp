#include "modules/video_capture/video_capture_rtsp.h"

#include "engine/engine.h"
#include "generated_settings/panorama_video_settings.h"
#include "gui/imgui_user.h"
#include "mirn_rs/video/rtsp.h"
#include "mirn_rs/video/url.h"
#include "modules/video_capture/video_capture_hw_decode.h"
#include "modules/video_decoder/image_transfer_hw_decoder.h"
#include "sync/transfer_services.h"
#include "utils/log.h"
#include "utils/mirn_assert.h"

namespace Mirn {

using Codec = Config::NvdecCodec;

struct VideoCaptureRtsp::Impl {
    Engine* engine = nullptr;
    VideoCaptureRtsp* capture = nullptr;
    ImageTransferHwDecoder transfer;
    bool startRequested = true;
    mirn_rs::video::rtsp::RtspReceiverHandle* receiver = nullptr;
    // Written by init before the receiver starts; read by the callback on the receiver's thread.
    int32_t codec = 0;

    static void onFrame(void* self, const uint8_t* data, int32_t length) {
        auto* impl = static_cast<Impl*>(self);
        push_received_frame(impl->transfer, *impl->capture, impl->codec, data, length);
    }
};

VideoCaptureRtsp::VideoCaptureRtsp(Engine& engine, const Config::PanoramaVideoStream& stream)
    : VideoCaptureBase(stream.id, stream.uuid, &engine.entityRegister(), nullptr), impl_(std::make_unique<Impl>()) {
    impl_->engine = &engine;
    impl_->capture = this;
    impl_->receiver = mirn_rs::video::rtsp::rtsp_receiver_new();
    MIRN_ASSERT(impl_->receiver != nullptr);
}

VideoCaptureRtsp::~VideoCaptureRtsp() {
    stop();
    mirn_rs::video::rtsp::rtsp_receiver_free(impl_->receiver);
}

ImageTransferApi* VideoCaptureRtsp::imageTransfer(const Config::PanoramaVideoStream& /*stream*/) {
    return impl_->transfer.isInitialized() ? &impl_->transfer : nullptr;
}

bool VideoCaptureRtsp::init(Config::PanoramaVideoStream& stream) {
    const Config::PanoramaVideoStreamCaptureVideoRtsp& rtsp = stream.typeData.video.capture.implData.rtsp;
    if (rtsp.url.empty()) {
        MIRN_LOG_ERROR("Empty RTSP url");
        return false;
    }
    const Codec codec = stream.typeData.video.image_transfer.nvdec_codec;
    if (codec != Codec::h264 && codec != Codec::m_j_p_e_g) {
        MIRN_LOG_ERROR("RTSP input only supports MJPEG and H264");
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
    if (!mirn_rs::video::rtsp::rtsp_receiver_start(impl_->receiver, &Impl::onFrame, impl_.get(), rtsp.url.c_str(),
                                                   rtsp.username.c_str(), rtsp.password.c_str(), codec == Codec::h264)) {
        impl_->transfer.reset();
        return false;
    }
    return true;
}

void VideoCaptureRtsp::stop() {
    mirn_rs::video::rtsp::rtsp_receiver_stop(impl_->receiver);  // joins the callback's thread
    impl_->transfer.reset();
}

void VideoCaptureRtsp::update(const UpdateContext& /*context*/, Config::PanoramaVideoStream& stream) {
    if (impl_->startRequested && !stream.typeData.video.capture.implData.rtsp.url.empty()) init(stream);
    impl_->startRequested = false;
    write_decoded_size(*impl_->engine, impl_->transfer, stream);
}

CaptureState VideoCaptureRtsp::captureState() {
    return mirn_rs::video::rtsp::rtsp_receiver_state(impl_->receiver) != 0 ? CaptureState::running : CaptureState::stopped;
}

bool VideoCaptureRtsp::applyCaptureCommand(CaptureCommand command) {
    require_valid_capture_command(command);
    switch (command) {
        case CaptureCommand::stop: stop(); return true;
        case CaptureCommand::start: impl_->startRequested = true; return true;
        case CaptureCommand::none:
        case CaptureCommand::pause: return false;
    }
    return false;
}

void VideoCaptureRtsp::drawStreamGui(Config::PanoramaVideoStream& stream) {
    Config::PanoramaVideoStreamCaptureVideoRtsp& rtsp = stream.typeData.video.capture.implData.rtsp;
    Codec& codec = stream.typeData.video.image_transfer.nvdec_codec;
    if (captureState() == CaptureState::running) {
        if (ImGui::Button("Stop")) stop();
        ImGui::Text("%s from %s", received_codec_name(codec), mirn_rs::video::redact_url_text(rtsp.url).c_str());
        return;
    }
    if (ImGui::Button("Start")) init(stream);
    static constexpr const char* kCodecs[] = {"H.264", "HEVC (H.265)", "MJPEG"};
    static constexpr Codec kValues[] = {Codec::h264, Codec::h265, Codec::m_j_p_e_g};
    int index = codec == Codec::h264 ? 0 : codec == Codec::h265 ? 1 : 2;
    if (MirnComboCStrings("Codec", &index, kCodecs, 3)) codec = kValues[index];
    MirnInputText("URL", rtsp.url);
    MirnInputText("Username", rtsp.username);
    MirnInputText("Password", rtsp.password, ImGuiInputTextFlags_Password);
}

}  // namespace Mirn

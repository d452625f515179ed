#include "modules/video_capture/network_receiver_capture.h"

#include "engine/engine.h"
#include "entity/entity.h"
#include "generated_settings/panorama_video_settings.h"
#include "modules/video_capture/frame_cache_manager.h"
#include "modules/video_capture/video_capture_hw_decode.h"
#include "modules/video_decoder/image_transfer_hw_decoder.h"
#include "sync/transfer_services.h"
#include "types/frame/frame_metadata.h"
#include "utils/log.h"

namespace Mirn {

using Codec = Config::NvdecCodec;

struct NetworkReceiverCapture::Impl {
    Engine* engine = nullptr;
    NetworkReceiverCapture* capture = nullptr;
    ImageTransferHwDecoder transfer;
    bool startRequested = true;
    bool labelNamesOwner = false;  // the running receiver's label holds the entity's name
    // Written by init before the receiver starts; read by the callback on the receiver's thread.
    int32_t codec = 0;

    static void onFrame(void* self, const uint8_t* data, int32_t length) {
        auto* impl = static_cast<Impl*>(self);
        impl->transfer.pushCodedFrame(data, length, FrameMetadataOption::none());
        if (std::shared_ptr<FrameCacheManager> cache = impl->capture->frameCacheManager(); cache && cache->isValid()) {
            cache->pushCodedFrame({data, length}, impl->codec, impl->capture->streamId());
        }
    }
};

NetworkReceiverCapture::NetworkReceiverCapture(Engine& engine, const Config::PanoramaVideoStream& stream)
    : VideoCaptureBase(stream.id, stream.uuid, &engine.entityRegister(), nullptr), impl_(std::make_unique<Impl>()) {
    impl_->engine = &engine;
    impl_->capture = this;
}

NetworkReceiverCapture::~NetworkReceiverCapture() = default;

ImageTransferApi* NetworkReceiverCapture::imageTransfer(const Config::PanoramaVideoStream& /*stream*/) {
    return impl_->transfer.isInitialized() ? &impl_->transfer : nullptr;
}

bool NetworkReceiverCapture::init(Config::PanoramaVideoStream& stream) {
    if (!checkTarget(stream)) return false;
    const Codec codec = stream.typeData.video.image_transfer.nvdec_codec;
    if (codec != Codec::h264 && codec != Codec::m_j_p_e_g) {
        MIRN_LOG_ERROR("%s", codecRefusal());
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
    // Until its first picture the source's status card stands in its place ("Connecting…", or
    // why it cannot open): a peer that is not there yet is told apart from one that froze.
    impl_->labelNamesOwner = ownerKnown();
    if (!startReceiver(stream, &Impl::onFrame, impl_.get(), sourceLabel(stream))) {
        impl_->transfer.reset();
        return false;
    }
    return true;
}

bool NetworkReceiverCapture::ownerKnown() const { return ownerEntity() != nullptr; }

std::string NetworkReceiverCapture::sourceLabel(const Config::PanoramaVideoStream& stream) const {
    std::string label;
    if (const Entity* owner = ownerEntity(); owner != nullptr) label = "\"" + owner->getName() + "\", ";
    return label + "stream " + std::to_string(stream.id) + ", " + targetText(stream);
}

void NetworkReceiverCapture::stop() {
    stopReceiver();
    impl_->transfer.reset();
}

void NetworkReceiverCapture::update(const UpdateContext& /*context*/, Config::PanoramaVideoStream& stream) {
    if (impl_->startRequested && hasTarget(stream)) init(stream);
    impl_->startRequested = false;
    // The entity register learns of a new source's owner when it is next rebuilt: a receiver
    // started before that is renamed once the entity is known.
    if (!impl_->labelNamesOwner && receiverRunning() && ownerKnown()) {
        impl_->labelNamesOwner = true;
        relabelReceiver(sourceLabel(stream));
    }
    write_decoded_size(*impl_->engine, impl_->transfer, stream);
    const bool shown = impl_->transfer.isInitialized() && impl_->transfer.status().hasUploaded;
    setSourceStatus(receiverRunning() && !shown ? statusBeforePicture(stream) : SourceStatus{});
}

SourceStatus NetworkReceiverCapture::statusBeforePicture(const Config::PanoramaVideoStream& /*stream*/) {
    return {SourceStatus::Kind::connecting, {}};
}

CaptureState NetworkReceiverCapture::captureState() {
    return receiverRunning() ? CaptureState::running : CaptureState::stopped;
}

bool NetworkReceiverCapture::applyCaptureCommand(CaptureCommand command) {
    require_valid_capture_command(command);
    switch (command) {
        case CaptureCommand::stop: stop(); return true;
        case CaptureCommand::start: impl_->startRequested = true; return true;
        case CaptureCommand::none:
        case CaptureCommand::pause: return false;
    }
    return false;
}

}  // namespace Mirn

/*
 * Implements what video sources share: ownership of the image transfer, access by capture id
 * through the entity register, and the state exchanged with capture threads. The transfer is kept
 * as an owning pointer and a second pointer to its threaded interface, and setImageTransfer and
 * the destructor keep the two in step. The cache manager pointer is atomic and the source status
 * is behind a mutex, because other threads use them. The virtual operations here are defaults, of
 * which renderFrame derives its result from the transfer.
 */
#include "modules/video_capture/video_capture.h"

#include "entity/entity.h"
#include "entity/entity_mixins.h"
#include "generated_settings/panorama_video_settings.h"
#include "graphics/detector/gpu_drop_detector.h"
#include "graphics/detector/status_card.h"
#include "modules/video_capture/frame_cache_manager.h"
#include "scene/entity_register.h"
#include "sync/image_transfer.h"
#include "utils/chrono.h"
#include "utils/mirn_assert.h"
#include "utils/thread.h"

namespace Mirn {

void require_valid_capture_command(CaptureCommand command) {
    // There is no default case, so a value outside the enumeration, such as 7 from a cast, leaves
    // the switch and reaches the abort.
    switch (command) {
        case CaptureCommand::none:
        case CaptureCommand::stop:
        case CaptureCommand::start:
        case CaptureCommand::pause:
            return;
    }
    dump_core_and_abort("Invalid enum value");
}

ImageTransferMaker engine_image_transfer_maker(const TransferServices& services) {
    // Copies services into the function object, so the maker may be called after the caller's
    // reference has ended.
    return [services](VideoCaptureFormat format, int32_t width, int32_t height) -> std::unique_ptr<ImageTransferApi> {
        if (!video_capture_format_valid(format)) return nullptr;
        return instance_image_transfer(services, format, pack_frame_size(width, height));
    };
}

VideoCaptureBase::VideoCaptureBase(int32_t streamId, const Uuid& captureId, EntityRegister* entityRegister,
                                   std::unique_ptr<ImageTransferApi> imageTransfer)
    : streamId_(streamId), captureId_(captureId), entityRegister_(entityRegister) {
    setImageTransfer(std::move(imageTransfer));
}

VideoCaptureBase::~VideoCaptureBase() {
    MIRN_ASSERT_THREAD(kThreadRender);
    // No lookup by id may return the dying object, not even later in this frame.
    if (entityRegister_ != nullptr) entityRegister_->unregisterEntity(captureId_);
    frameCacheManager_.store(nullptr);
    // Cleared before the transfer is destroyed, because it points into that same object.
    threadedApi_ = nullptr;
    imageTransfer_.reset();
}

const Entity* VideoCaptureBase::ownerEntity() const {
    if (entityRegister_ == nullptr) return nullptr;
    // The register returns the owner's capture interface; the cast crosses to its Entity side and
    // gives null when the owner is unknown or not an entity.
    return dynamic_cast<const Entity*>(entityRegister_->findStream(captureId_));
}

ImageTransferApi* VideoCaptureBase::imageTransfer(const Config::PanoramaVideoStream&) { return imageTransfer_.get(); }

void VideoCaptureBase::update(const UpdateContext&, Config::PanoramaVideoStream&) {}

void VideoCaptureBase::drawStreamGui(Config::PanoramaVideoStream&) {}

// Asks the virtual imageTransfer, so a source that routes frames elsewhere is measured on that
// transfer. A negative time-out reports nothing to show, as does a missing transfer or detector.
RenderFrameResult VideoCaptureBase::renderFrame(const Config::PanoramaVideoStream& stream) {
    ImageTransferApi* transfer = imageTransfer(stream);
    // A NaN time-out is not negative: the frame is shown.
    if (transfer == nullptr || stream.typeData.video.image_transfer.black_frame_timeout_ms < 0.0f) {
        return RenderFrameResult{};
    }
    const float interval = transfer->frameInterval(time_now_s());
    // An interval of 0.04 s gives 25 frames per second; zero or less means no estimate and must
    // not reach the division.
    const float frameRate = interval > 0.0f ? 1.0f / interval : 0.0f;
    GpuDropDetector* detector = transfer->gpuDropDetector();
    if (detector == nullptr) return RenderFrameResult{};
    // Status 0 means there is a frame; the -1 says that no temperature is measured.
    return RenderFrameResult{0, frameRate, detector->lastChangeNs(), -1.0f};
}

void VideoCaptureBase::setCaptureParameter(int32_t) {}

void VideoCaptureBase::setImageTransfer(std::unique_ptr<ImageTransferApi> imageTransfer) {
    // Every transfer implements both faces; the capture face is found once, here.
    threadedApi_ = dynamic_cast<ImageTransferThreadedApi*>(imageTransfer.get());
    imageTransfer_ = std::move(imageTransfer);
}

std::shared_ptr<FrameCacheManager> VideoCaptureBase::frameCacheManager() const { return frameCacheManager_.load(); }

void VideoCaptureBase::setFrameCacheManager(std::shared_ptr<FrameCacheManager> manager) {
    frameCacheManager_.store(std::move(manager));
}

// The lock lasts until the returned copy is made, so a capture thread cannot change the reason
// text halfway through.
SourceStatus VideoCaptureBase::sourceStatus() const { return *sourceStatus_.lock(); }

void VideoCaptureBase::setSourceStatus(SourceStatus status) { *sourceStatus_.lock() = std::move(status); }

const char* source_status_title(SourceStatus::Kind kind) {
    switch (kind) {
        case SourceStatus::Kind::none:
            return "";
        case SourceStatus::Kind::connecting:
            return "Connecting\xE2\x80\xA6";  // U+2026, the ellipsis
        case SourceStatus::Kind::failed:
            return kCannotOpenTitle;
    }
    // Reached only by a value outside the enumeration, which is shown like none.
    return "";
}

}  // namespace Mirn

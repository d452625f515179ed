/*
 * Passes each raw frame on the calling thread first to the listener, then to the recorder, and
 * stores none. The recorder pointer and the listener are set once in create; the entity id can
 * change while frames flow, so it alone sits behind a mutex.
 */
#include "modules/video_capture/frame_cache_manager.h"

#include "utils/mutex.h"

namespace Mirn {

struct FrameCacheManager::Impl {
    RawRecorderThreadedApi* recorder = nullptr;
    FrameListener listener;
    Mutex<std::string> entityId{"FrameCacheManager::entityId"};
};

FrameCacheManager FrameCacheManager::create(RawRecorderThreadedApi* recorder, FrameListener listener) {
    FrameCacheManager manager;
    manager.impl_ = std::make_unique<Impl>();
    manager.impl_->recorder = recorder;
    manager.impl_->listener = std::move(listener);
    return manager;
}

// Defaulted here, where Impl is complete, because std::unique_ptr cannot delete an incomplete
// type.
FrameCacheManager::FrameCacheManager() = default;
FrameCacheManager::~FrameCacheManager() = default;
FrameCacheManager::FrameCacheManager(FrameCacheManager&&) noexcept = default;
FrameCacheManager& FrameCacheManager::operator=(FrameCacheManager&&) noexcept = default;

void FrameCacheManager::destroy() { impl_.reset(); }

void FrameCacheManager::setEntityId(const std::string& entityId) {
    if (impl_) *impl_->entityId.lock() = entityId;
}

// The string is copied while the temporary lock is held, so pushFrame runs the listener with the
// mutex already released.
std::string FrameCacheManager::entityId() const { return impl_ ? *impl_->entityId.lock() : std::string(); }

void FrameCacheManager::pushFrame(const Frame& frame, int32_t streamId, FrameMetadataOption& metadata) {
    if (!impl_) return;
    if (impl_->listener) impl_->listener(entityId(), streamId, frame);
    // Only the presence and the payload travel on; the caller's option is consumed either way.
    FrameMetadataOption payload;
    payload.flag = metadata.flag;
    payload.value.payload = std::move(metadata.value.payload);
    metadata = FrameMetadataOption::none();
    if (impl_->recorder != nullptr) impl_->recorder->pushFrame(frame, streamId, std::move(payload));
}

void FrameCacheManager::pushCodedFrame(RawCodedFrame coded, int32_t codec, int32_t streamId) {
    if (impl_ && impl_->recorder != nullptr) impl_->recorder->pushCodedFrame(coded, codec, streamId);
}

}  // namespace Mirn

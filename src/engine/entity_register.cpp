/*
 * Keeps two separate maps from capture id to a raw pointer, one for image transfers and one for
 * capture objects. The register owns neither, so an entry has to be erased before its object is
 * destroyed, or lookups hand out a dangling pointer. Registering an id again replaces the earlier
 * pointer.
 */
#include "engine/entity_register.h"

namespace Mirn {

void EntityRegister::registerCapture(const Uuid& captureId, ImageTransferApi* transfer) {
    if (!captureId.isNil()) captures_[captureId] = transfer;
}

void EntityRegister::unregisterCapture(const Uuid& captureId) { captures_.erase(captureId); }

ImageTransferApi* EntityRegister::findCaptureAndStream(const Uuid& captureId) const {
    if (captureId.isNil()) return nullptr;
    const auto found = captures_.find(captureId);
    return found == captures_.end() ? nullptr : found->second;
}

void EntityRegister::registerVideoCapture(const Uuid& captureId, VideoCaptureBase* capture) {
    if (!captureId.isNil()) videoCaptures_[captureId] = capture;
}

VideoCaptureBase* EntityRegister::findVideoCapture(const Uuid& captureId) const {
    if (captureId.isNil()) return nullptr;
    const auto found = videoCaptures_.find(captureId);
    return found == videoCaptures_.end() ? nullptr : found->second;
}

std::vector<VideoCaptureBase*> EntityRegister::videoCaptures() const {
    std::vector<VideoCaptureBase*> list;
    list.reserve(videoCaptures_.size());
    for (const auto& [id, capture] : videoCaptures_) list.push_back(capture);
    return list;
}

// Erasing an absent id does nothing, so an id held in just one map is fine here.
void EntityRegister::unregisterEntity(const Uuid& id) {
    captures_.erase(id);
    videoCaptures_.erase(id);
}

}  // namespace Mirn

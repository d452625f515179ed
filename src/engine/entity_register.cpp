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

}  // namespace Mirn

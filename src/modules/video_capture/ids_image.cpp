#include "modules/video_capture/ids_image.h"

#include <utility>

#include "services/sources/ids_interface.h"
#include "utils/log.h"

namespace Mirn {

IdsImage IdsImage::allocate(const IdsInterface* ids, uint32_t camera, int32_t width, int32_t height,
                            int32_t bytesPerPixel) {
    IdsImage image;
    image.ids_ = ids;
    image.camera_ = camera;
    if (ids->is_AllocImageMem(camera, width, height, 8 * bytesPerPixel, &image.memory_, &image.id_) != 0) {
        MIRN_LOG_ERROR("Failed to allocate image memory");
        image.memory_ = nullptr;
    }
    return image;
}

IdsImage::~IdsImage() { free(); }

IdsImage::IdsImage(IdsImage&& other) noexcept
    : ids_(std::exchange(other.ids_, nullptr)),
      camera_(std::exchange(other.camera_, 0)),
      memory_(std::exchange(other.memory_, nullptr)),
      id_(std::exchange(other.id_, 0)) {}

IdsImage& IdsImage::operator=(IdsImage&& other) noexcept {
    if (this != &other) {
        free();
        ids_ = std::exchange(other.ids_, nullptr);
        camera_ = std::exchange(other.camera_, 0);
        memory_ = std::exchange(other.memory_, nullptr);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

void IdsImage::free() {
    if (memory_ == nullptr) return;
    if (ids_->is_FreeImageMem(camera_, memory_, id_) != 0) MIRN_LOG_ERROR("Failed to free camera memory");
    memory_ = nullptr;
}

}  // namespace Mirn

#include "modules/video_capture/ids_image_sequence.h"

#include <utility>

#include "services/sources/ids_interface.h"
#include "utils/log.h"

namespace Mirn {

IdsImageSequence IdsImageSequence::allocate(const IdsInterface* ids, uint32_t camera, int32_t width, int32_t height,
                                            int32_t bytesPerPixel, int32_t count) {
    IdsImageSequence local(ids, camera);
    bool ok = true;
    for (int32_t i = 0; i < count && ok; ++i) {
        local.images_.push_back(IdsImage::allocate(ids, camera, width, height, bytesPerPixel));
        const IdsImage& image = local.images_.back();
        if (!image.valid()) {
            ok = false;  // the allocation said why
        } else if (ids->is_AddToSequence(camera, image.memory(), image.id()) != 0) {
            MIRN_LOG_ERROR("Failed to add image to sequence");
            ok = false;
        }
    }
    if (ok) {
        local.inSequence_ = true;
        if (ids->is_InitImageQueue(camera, 0) != 0) {
            MIRN_LOG_ERROR("Failed to start image queue");
            ok = false;
        } else {
            local.queueStarted_ = true;
        }
    }
    if (ok) return local;
    return IdsImageSequence(ids, camera);  // `local` undoes its part as it goes
}

IdsImageSequence::~IdsImageSequence() { tearDown(); }

IdsImageSequence::IdsImageSequence(IdsImageSequence&& other) noexcept { takeFrom(other); }

IdsImageSequence& IdsImageSequence::operator=(IdsImageSequence&& other) noexcept {
    if (this != &other) {
        tearDown();
        takeFrom(other);
    }
    return *this;
}

void IdsImageSequence::takeFrom(IdsImageSequence& other) {
    ids_ = std::exchange(other.ids_, nullptr);
    camera_ = std::exchange(other.camera_, 0);
    images_ = std::move(other.images_);
    other.images_.clear();
    inSequence_ = std::exchange(other.inSequence_, false);
    queueStarted_ = std::exchange(other.queueStarted_, false);
}

void IdsImageSequence::tearDown() {
    if (queueStarted_ && ids_->is_ExitImageQueue(camera_) != 0) MIRN_LOG_ERROR("Failed to exit image queue");
    if (inSequence_ && ids_->is_ClearSequence(camera_) != 0) MIRN_LOG_ERROR("Failed to clear sequence");
    queueStarted_ = false;
    inSequence_ = false;
    images_.clear();  // each frees its memory
}

}  // namespace Mirn

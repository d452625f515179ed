/*
 * Turns the newest picture copied in by the decode thread into a texture on the render thread. The
 * two threads meet in three shared values: the wanted shape, the pointer to the current transfer
 * and the colour format. Upload first makes the transfer fit the wanted shape, then uploads, and
 * texture then returns the result.
 */
#include "modules/video_decoder/decoded_picture_transfer.h"

#include "utils/chrono.h"

namespace Mirn {

DecodedPictureTransfer::DecodedPictureTransfer(const TransferServices& services, TextureFilter filter)
    : services_(services), filter_(filter) {
    // The decoder's own transfer only converts: no drop detector, no image filter, no delay.
    settings_.black_frame_timeout_ms = -1.0f;
}

bool DecodedPictureTransfer::matches(const ImageTransferFormatMember* transfer, const Shape& shape) {
    return transfer != nullptr && transfer->format() == shape.format && transfer->width() == shape.width &&
           transfer->height() == shape.height;
}

bool DecodedPictureTransfer::upload(bool& replaced) {
    replaced = false;
    const Shape shape = *wanted_.lock();
    // Width 0 is the default shape: no picture has been published yet, so there is nothing to
    // build.
    if (shape.width == 0) return false;
    {
        auto guard = transfer_.lock();
        if (!matches(guard->get(), shape)) {
            if (*guard) retired_.push_back(std::move(*guard));
            *guard = std::make_shared<ImageTransferFormatMember>(
                services_, shape.format, pack_frame_size(shape.width, shape.height), filter_, false);
            replaced = true;
        }
        current_ = *guard;
    }
    // Runs after current_ has moved on; otherwise current_ would still count as an owner. A count
    // of 1 means only this list holds the transfer, so the decode thread has finished with it.
    std::erase_if(retired_, [](const auto& old) { return old.use_count() == 1; });
    const auto color = static_cast<ColorFormat>(colorFormat_.load());
    settings_.color_format = color;
    const bool uploaded = current_->update(settings_, time_now_s());
    if (uploaded) {
        lastUploaded_ = current_->lastUploadedMetadata();
        uploadedColor_ = color;
        uploadedOnce_ = true;
    }
    return uploaded;
}

Texture DecodedPictureTransfer::texture() {
    if (uploadedOnce_ && current_) return current_->outputTexture();
    return services_.defaultTexture ? services_.defaultTexture() : Texture();
}

}  // namespace Mirn

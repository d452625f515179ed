/*
 * Chooses the transfer class for a capture format and builds it: raw10 gets its own pipeline, the
 * other valid formats share one table-driven class.
 */
#include "sync/image_transfer.h"
#include "sync/image_transfer_formats.h"
#include "sync/image_transfer_raw10.h"
#include "utils/mirn_assert.h"

namespace Mirn {

std::unique_ptr<ImageTransfer> instance_image_transfer(const TransferServices& services, VideoCaptureFormat format,
                                                       uint64_t packedSize, TextureFilter outputFilter) {
    if (format == VideoCaptureFormat::invalid) dump_core_and_abort("Invalid video capture format");
    // A value that fails this check without being the explicit invalid marker gives a null pointer
    // instead of an abort, so callers have to test the result.
    if (!video_capture_format_valid(format)) return nullptr;
    if (format == VideoCaptureFormat::raw10)
        return std::make_unique<ImageTransferRaw10>(services, packedSize, outputFilter);
    return std::make_unique<ImageTransferFormatMember>(services, format, packedSize, outputFilter, true);
}

std::unique_ptr<ImageTransfer> instance_image_transfer(const TransferServices& services, VideoCaptureFormat format,
                                                       uint64_t packedSize) {
    return instance_image_transfer(services, format, packedSize, TextureFilter::Mipmap);
}

}  // namespace Mirn

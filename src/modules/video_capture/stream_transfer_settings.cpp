/*
 * Returns a reference into the stream record, so it must not be kept longer than the record lives.
 */
#include "modules/video_capture/stream_transfer_settings.h"

#include "generated_settings/panorama_video_settings.h"

namespace Mirn {

const ImageTransferSettings& stream_transfer_settings(const Config::PanoramaVideoStream& stream) {
    return stream.typeData.video.image_transfer;
}

}  // namespace Mirn

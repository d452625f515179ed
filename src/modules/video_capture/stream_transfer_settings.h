#pragma once
// The image-transfer settings of a stream record in the form the transfers read. Any thread.

#include "sync/image_transfer_settings.h"

namespace Mirn {

namespace Config {
struct PanoramaVideoStream;
}

// Every field of the stream's `video.image_transfer`.
ImageTransferSettings stream_transfer_settings(const Config::PanoramaVideoStream& stream);

}  // namespace Mirn

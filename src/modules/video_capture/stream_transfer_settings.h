#pragma once
// The image-transfer settings of a stream record, which the transfers read as they are. Any
// thread.

#include "sync/image_transfer_settings.h"

namespace Mirn {

namespace Config {
struct PanoramaVideoStream;
}

// The stream's own `video.image_transfer` (no copy: per-frame paths ask for it).
const ImageTransferSettings& stream_transfer_settings(const Config::PanoramaVideoStream& stream);

}  // namespace Mirn

/*
 * Resolves a capture id step by step through the entity register, stopping at the first missing
 * link.
 */
#include "services/capture_stream.h"

#include "config/panorama_video_settings_helpers.h"
#include "entity/entity_mixins.h"
#include "modules/video_capture/video_capture.h"
#include "scene/entity_register.h"

namespace Mirn {

CaptureStream find_capture_stream(const EntityRegister& entities, const Uuid& captureId) {
    CaptureStream found;
    found.capture = entities.findVideoCapture(captureId);
    found.owner = entities.findStream(captureId);
    // A partial result is returned, so callers must test each pointer they use.
    if (found.capture == nullptr || found.owner == nullptr) return found;
    const std::vector<Config::PanoramaVideoStream*> streams = found.owner->getStreams();
    // The stream is looked up by the capture's own stream id, not by captureId.
    found.stream = find_stream_ptr(streams, found.capture->streamId());
    if (found.stream != nullptr) found.transfer = found.capture->imageTransfer(*found.stream);
    return found;
}

}  // namespace Mirn

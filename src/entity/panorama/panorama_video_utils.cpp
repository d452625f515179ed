#include "entity/panorama/panorama_video_utils.h"

#include "config/panorama_video_settings_helpers.h"
#include "engine/engine.h"
#include "generated_settings/panorama_video_settings.h"

namespace Mirn {

bool stream_updates_transfer(const Config::PanoramaVideoStream& stream) {
    const Config::PanoramaVideoStreamCaptureVideo& capture = stream.typeData.video.capture;
    using Type = Config::PanoramaVideoStreamCaptureVideoType;
    if (capture.impl == Type::unspecified) return false;
    if (capture.impl == Type::clone && !capture.implData.clone.use_texture) return false;
    return true;
}

// The remote streamer entity and its captures are not part of this build yet: no capture can be
// a remote streamer video, so every stream reads 0 (what a clone of a local capture reads too).
std::vector<int32_t> clone_remote_streamer_indices(Engine* engine, Config::PanoramaVideoSettings* settings,
                                                   Entity* owner) {
    if (engine == nullptr || settings == nullptr || owner == nullptr) return {};
    return std::vector<int32_t>(settings->streams.size(), 0);
}

int32_t remote_streamer_id(Config::PanoramaVideoSettings* settings, Engine* engine, Entity* owner) {
    if (settings == nullptr || engine == nullptr || owner == nullptr) return 0;
    return 0;
}

int32_t sanitize_placement_id(int32_t id) { return id >= 1 && id <= 16 ? id : 0; }

}  // namespace Mirn

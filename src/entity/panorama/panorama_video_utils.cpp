#include "entity/panorama/panorama_video_utils.h"

#include "config/panorama_video_settings_helpers.h"
#include "engine/engine.h"
#include "entity/panorama/stream_picture_check.h"
#include "generated_settings/panorama_video_settings.h"
#include "modules/video_capture/video_capture.h"
#include "sync/image_transfer_api.h"

namespace Mirn {

bool stream_updates_transfer(const Config::PanoramaVideoStream& stream) {
    const Config::PanoramaVideoStreamCaptureVideo& capture = stream.typeData.video.capture;
    using Type = Config::PanoramaVideoStreamCaptureVideoType;
    if (capture.impl == Type::unspecified) return false;
    if (capture.impl == Type::clone && !capture.implData.clone.use_texture) return false;
    return true;
}

Texture first_capture_texture(Engine* engine, const VideoCaptureList& captures, Config::PanoramaVideoSettings* settings,
                              int32_t streamId, StreamPictureCheck* check, const char* rendererName) {
    const Texture placeholder = engine != nullptr ? engine->defaultTexture() : Texture();
    if (captures.empty() || captures.front() == nullptr || settings == nullptr) return placeholder;
    Config::PanoramaVideoStream* stream = find_stream(settings->streams, streamId);
    if (stream == nullptr) return placeholder;
    ImageTransferApi* transfer = captures.front()->imageTransfer(*stream);
    if (transfer == nullptr) return placeholder;
    Texture texture = transfer->texture(stream_transfer_settings(*stream), 0);
    if (check != nullptr) check->check(streamId, texture, rendererName);
    return texture;
}

ImageTransferApi* first_capture_image_transfer(const VideoCaptureList& captures, Config::PanoramaVideoSettings* settings) {
    if (captures.empty() || captures.front() == nullptr || settings == nullptr) return nullptr;
    Config::PanoramaVideoStream* stream = find_stream(settings->streams, captures.front()->streamId());
    if (stream == nullptr) return nullptr;
    return captures.front()->imageTransfer(*stream);
}

std::vector<Texture> capture_textures(const VideoCaptureList& captures, Config::PanoramaVideoSettings* settings) {
    std::vector<Texture> out;
    if (settings == nullptr) return out;
    for (VideoCaptureBase* capture : captures) {
        if (capture == nullptr) continue;
        Config::PanoramaVideoStream* stream = find_stream(settings->streams, capture->streamId());
        if (stream == nullptr) continue;
        ImageTransferApi* transfer = capture->imageTransfer(*stream);
        if (transfer == nullptr) continue;
        out.push_back(transfer->texture(stream_transfer_settings(*stream), 1));
    }
    return out;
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

#include "entity/panorama/stream_picture.h"

#include <algorithm>

#include "config/panorama_video_settings_helpers.h"
#include "engine/engine.h"
#include "entity/panorama/panorama_video_utils.h"
#include "entity/panorama/stream_picture_check.h"
#include "generated_settings/panorama_video_settings.h"
#include "modules/video_capture/video_capture.h"
#include "sync/image_transfer_api.h"

namespace Mirn {

int32_t pump_stream_transfers(const VideoCaptureList& captures, Config::PanoramaVideoSettings* settings, double now) {
    if (settings == nullptr) return 0;
    int32_t pumped = 0;
    for (VideoCaptureBase* capture : captures) {
        if (capture == nullptr) continue;
        Config::PanoramaVideoStream* stream = find_stream(settings->streams, capture->streamId());
        if (stream == nullptr || !stream_updates_transfer(*stream)) continue;
        if (ImageTransferApi* transfer = capture->imageTransfer(*stream)) {
            transfer->update(stream_transfer_settings(*stream), now);
            ++pumped;
        }
    }
    return pumped;
}

StreamPictures collect_stream_pictures(const VideoCaptureList& captures, Config::PanoramaVideoSettings* settings) {
    StreamPictures out;
    if (settings == nullptr) return out;
    out.reserve(captures.size());
    for (VideoCaptureBase* capture : captures) {
        if (capture == nullptr) continue;
        Config::PanoramaVideoStream* stream = find_stream(settings->streams, capture->streamId());
        if (stream == nullptr) continue;
        ImageTransferApi* transfer = capture->imageTransfer(*stream);
        if (transfer == nullptr) continue;
        const ImageTransferSettings transferSettings = stream_transfer_settings(*stream);
        StreamPicture picture{stream->id, transfer->texture(transferSettings, 0), transfer->texture(transferSettings, 1)};
        // A transfer of no size holds no picture, whatever was submitted to it: a source that is
        // opening may hand its first frame over before its size request has been applied.
        picture.delivered = transfer->lastUploadTime() > 0.0 && transfer->width() > 0 && transfer->height() > 0;
        picture.uploaded = transfer->status().hasUploaded;
        auto* controlled = dynamic_cast<HasCaptureState*>(capture);
        const bool stopped = controlled != nullptr && controlled->captureState() == CaptureState::stopped;
        picture.firstPictureTimeoutSeconds = stopped ? -1.0 : stream_first_picture_timeout(*stream);
        out.push_back(std::move(picture));
    }
    return out;
}

double stream_first_picture_timeout(const Config::PanoramaVideoStream& stream) {
    const auto& capture = stream.typeData.video.capture;
    double timeout = kFirstPictureSeconds;
    if (capture.impl == Config::PanoramaVideoStreamCaptureVideoType::ffmpeg) {
        timeout = std::max(timeout, static_cast<double>(capture.implData.ffmpeg().src_open_timeout_s));
    }
    return timeout;
}

const StreamPicture* find_stream_picture(const StreamPictures& pictures, int32_t streamId) {
    for (const StreamPicture& picture : pictures) {
        if (picture.streamId == streamId) return &picture;
    }
    return nullptr;
}

Texture single_stream_texture(Engine* engine, const StreamPictures& pictures, int32_t streamId,
                              StreamPictureCheck* check, const char* rendererName) {
    const StreamPicture* picture = find_stream_picture(pictures, streamId);
    if (picture == nullptr) return engine != nullptr ? engine->defaultTexture() : Texture();
    if (check != nullptr) check->check(*picture, rendererName);
    return picture->texture;
}

}  // namespace Mirn

/*
 * Matches each capture to its stream, checks the current texture of its image transfer and copies
 * the pixels to main memory, skipping without a log line a capture that fails a check.
 */
#include "processing/calibration/downloaded_video_frame.h"

#include "config/panorama_video_settings_helpers.h"
#include "graphics/texture/texture.h"
#include "modules/video_capture/stream_transfer_settings.h"
#include "modules/video_capture/video_capture.h"
#include "sync/image_transfer_api.h"
#include "utils/checked_cast.h"

namespace Mirn {

std::vector<DownloadedVideoFrame> download_video_frames(const std::vector<Config::PanoramaVideoStream*>& streams,
                                                        const std::vector<VideoCaptureBase*>& captures) {
    // Sized up front, so a skipped capture keeps its default, empty entry and later results stay
    // at their capture's index.
    std::vector<DownloadedVideoFrame> frames(captures.size());
    for (size_t i = 0; i < captures.size(); ++i) {
        VideoCaptureBase* capture = captures[i];
        if (capture == nullptr) continue;
        Config::PanoramaVideoStream* stream =
            find_stream_ptr(streams, capture->streamId());
        if (stream == nullptr) continue;
        ImageTransferApi* transfer = capture->imageTransfer(*stream);
        if (transfer == nullptr) continue;
        Texture texture = transfer->texture(stream_transfer_settings(*stream), 0);
        if (!texture.valid() || texture.type() != TextureType::Tex2d || texture.width() <= 0 || texture.height() <= 0) {
            continue;
        }
        const int32_t bpp = bytes_per_pixel(texture.format());
        DownloadedVideoFrame& frame = frames[i];
        frame.width = texture.width();
        frame.height = texture.height();
        frame.format = static_cast<int32_t>(texture.format());
        frame.stride = bpp * frame.width;
        frame.stream_id = stream->id;
        // The product is taken in 64 bits, since stride times height could overflow 32. At 4 bytes
        // per pixel, 1920 x 1080 gives a stride of 7680 and 8294400 bytes.
        frame.data.resize(MIRN_CAST(size_t, int64_t{frame.stride} * frame.height));
        texture.download(frame.data);
    }
    return frames;
}

}  // namespace Mirn

#pragma once
// Mirn::StreamPicture: what a panorama video renderer draws of one stream in this frame, handed
// to it by the entity. The entity is the one place that talks to the captures: once per frame it
// pumps each stream's image transfer (pump_stream_transfers), then lists the pictures
// (collect_stream_pictures) for its renderer's update, draw and editor, so no renderer looks a
// capture up or uploads a frame itself, and no transfer is pumped twice in a frame.
//
// Render thread only. The trap: a picture holds texture handles of the transfer; it is good for
// the call it was collected for, not across frames (a source may replace its transfer). The
// stream's other settings (crop, view) stay in the settings record the renderer is given: it
// needs them also for a stream without a picture.

#include <cstdint>
#include <vector>

#include "entity/panorama/video_renderer.h"
#include "graphics/texture/texture.h"

namespace Mirn {

class StreamPictureCheck;
namespace Config {
struct PanoramaVideoStream;
}

struct StreamPicture {
    int32_t streamId = 0;
    Texture texture;       // the picture (the filter's output when the stream filters); may be empty
    Texture placementIds;  // the video-placement id texture; empty for camera frames
    // For the picture check: whether the source has delivered a picture into the transfer, and
    // how long a running source may take for its first (its open timeout; negative for a source
    // that is stopped and so delivers nothing on purpose).
    bool delivered = false;
    double firstPictureTimeoutSeconds = 0.0;
    // The transfer has uploaded a picture of the source since it was made (its status): until
    // then its texture holds nothing of the source, and a status card may stand in for it.
    bool uploaded = false;
};

// The seconds a stream's source may take for its first picture: its open timeout (FFmpeg's "Src
// Open Timeout"), and never less than kFirstPictureSeconds, which the other sources get (a
// GStreamer pipeline is restarted on that rhythm; a station that starts on a loaded machine
// takes seconds for its first frames).
inline constexpr double kFirstPictureSeconds = 5.0;
double stream_first_picture_timeout(const Config::PanoramaVideoStream& stream);
using StreamPictures = std::vector<StreamPicture>;

// Uploads each capture's newest frame into its transfer's texture at time `now` (seconds): once
// per frame, before the renderer's update. Streams stream_updates_transfer refuses and captures
// whose stream is gone from the settings are skipped. Returns the number of transfers pumped.
int32_t pump_stream_transfers(const VideoCaptureList& captures, Config::PanoramaVideoSettings* settings, double now);

// One picture per capture whose stream is in the settings and that has a transfer, in capture
// order. Empty without settings.
StreamPictures collect_stream_pictures(const VideoCaptureList& captures, Config::PanoramaVideoSettings* settings);

// The first picture of the stream; null when it has none.
const StreamPicture* find_stream_picture(const StreamPictures& pictures, int32_t streamId);

// The picture a one-stream renderer samples: the engine's placeholder when the stream has no
// picture, else its texture (which may still be empty before the first frame) after `check`
// when one is given.
Texture single_stream_texture(Engine* engine, const StreamPictures& pictures, int32_t streamId,
                              StreamPictureCheck* check = nullptr, const char* rendererName = "");

}  // namespace Mirn

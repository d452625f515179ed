#pragma once
// What the three video renderers share about a panorama video's streams besides their pictures
// (stream_picture.h): which streams take transfer updates, the video-placement numbers of clone
// streams of remote streamer videos and the placement inputs of a program. Also the conversion
// of a stream's image-transfer record into the settings the transfers take. Render thread.

#include <cstdint>
#include <vector>

#include "entity/panorama/video_renderer.h"
#include "graphics/texture/texture.h"
#include "modules/video_capture/stream_transfer_settings.h"
#include "sync/image_transfer_settings.h"

namespace Mirn {

class Engine;
class Entity;
namespace Config {
struct PanoramaVideoStream;
}

// False for a stream without a source (`unspecified`) and for a clone that shows its source's
// texture instead of its own (`use_texture` off): those get no image-transfer update.
bool stream_updates_transfer(const Config::PanoramaVideoStream& stream);

// One entry per stream of the settings: the capture index of the remote streamer video a clone
// stream shows, 0 for every other stream. Empty without engine, settings or owner.
std::vector<int32_t> clone_remote_streamer_indices(Engine* engine, Config::PanoramaVideoSettings* settings,
                                                   Entity* owner);
// Index (0..31) of the remote streamer whose video the entity clones; 0 when none.
int32_t remote_streamer_id(Config::PanoramaVideoSettings* settings, Engine* engine, Entity* owner);

// Placement ids are 1..16 per streamer (4 bits); anything else from a peer counts as none.
int32_t sanitize_placement_id(int32_t id);

// The video-placement inputs of a program of `count` videos: one id and one id texture per
// video (the engine's default id texture marks "none"), and the streamer index.
struct VideoPlacementInputs {
    std::vector<int32_t> vpIds;
    int32_t remoteStreamerId = 0;
    std::vector<Texture> pixelTextures;
    std::vector<int32_t> pixelTexturesAllocated;
};

}  // namespace Mirn

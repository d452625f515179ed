#pragma once
// The remote stitched video's private state (remote_stitched_video.cpp and its editor).

#include <memory>
#include <vector>

#include "entity/panorama/video_cube.h"
#include "entity/panorama/video_renderer.h"
#include "entity/remote_stitched_video/remote_stitched_video.h"
#include "generated_settings/entity_settings.h"
#include "generated_settings/remote_entity_settings.h"
#include "modules/video_capture/video_capture_clone.h"
#include "processing/raw_recorder/raw_recorder.h"
#include "utils/timer.h"

namespace Mirn {

struct RemoteStitchedVideo::Impl {
    Engine* engine = nullptr;
    // Both start expired, a second before the monotonic clock's origin (which may be just now),
    // so the first update may ask at once.
    Timer requestTimer = Timer::fromSeconds(-1.0);
    Timer listTimer = Timer::fromSeconds(-1.0);
    // The received configuration; its panorama video member is what the clones and the cube read.
    Config::EntitySettings received;
    std::vector<std::unique_ptr<VideoCaptureClone>> clones;
    VideoCube renderer;
    RawRecorder rawRecorder;
    std::vector<Config::RemoteEntityAvailableEntity> available;
    bool changed = false;
    int32_t rendererBuilds = 0;

    Config::PanoramaVideoSettings* pv() { return &received.typeData.panorama_video().pv; }
    VideoCaptureList captureList() const {
        VideoCaptureList out;
        out.reserve(clones.size());
        for (const auto& clone : clones) out.push_back(clone.get());
        return out;
    }
};

}  // namespace Mirn

#include "entity/remote_streamer/screen_analysis_delivery.h"

#include "entity/remote_streamer/remote_streamer.h"
#include "graphics/screen_analyzer.h"
#include "modules/video_capture/video_capture_remote_streamer.h"

namespace Mirn {

namespace {

constexpr size_t kMaxStreamers = 32;
constexpr int32_t kVideosPerStreamer = 16;

}  // namespace

void deliver_screen_analysis(const EntityRegister& entities, const ScreenAnalysis& analysis, bool applyCrop) {
    const std::vector<RemoteStreamer*> streamers = remote_streamer_entities(entities);
    for (size_t k = 0; k < streamers.size() && k < kMaxStreamers; ++k) {
        for (VideoCaptureBase* capture : streamers[k]->getVideoCaptures()) {
            auto* packed = dynamic_cast<VideoCaptureRemoteStreamer*>(capture);
            const int32_t v = capture->captureIndex();
            if (packed == nullptr || v < 1 || v > kVideosPerStreamer) continue;
            const ScreenRecord& record = analysis.records[k * kVideosPerStreamer + static_cast<size_t>(v - 1)];
            const ScreenRegion region = screen_region_of(record, applyCrop, analysis.screenPixels);
            packed->setScreenRegion(region.x0, region.x1, region.y0, region.y1, region.occupation);
        }
    }
}

}  // namespace Mirn

/*
 * Walks the registered remote streamers and their captures, looks up the analysis record belonging
 * to each packed video and stores the resulting region and occupation on the capture.
 */
#include "entity/remote_streamer/screen_analysis_delivery.h"

#include "entity/remote_streamer/remote_streamer.h"
#include "graphics/screen_analyzer/screen_analyzer.h"
#include "modules/video_capture/video_capture_remote_streamer.h"

namespace Mirn {

void deliver_screen_analysis(const EntityRegister& entities, const ScreenAnalysis& analysis, bool applyCrop) {
    const std::vector<RemoteStreamer*> streamers = remote_streamer_entities(entities);
    for (size_t k = 0; k < streamers.size(); ++k) {
        for (VideoCaptureBase* capture : streamers[k]->getVideoCaptures()) {
            auto* packed = dynamic_cast<VideoCaptureRemoteStreamer*>(capture);
            const int32_t index = screen_record_index(static_cast<int32_t>(k), capture->captureIndex());
            // The index is computed for captures of any kind, so both conditions are needed before
            // `records` is read: the capture must be a packed video, and a negative index means it
            // has no record.
            if (packed == nullptr || index < 0) continue;
            const ScreenRecord& record = analysis.records[static_cast<size_t>(index)];
            const ScreenRegion region = screen_region_of(record, applyCrop, analysis.screenPixels);
            packed->setScreenRegion(region.x0, region.x1, region.y0, region.y1, region.occupation);
        }
    }
}

}  // namespace Mirn

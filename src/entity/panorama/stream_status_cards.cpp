#include "entity/panorama/stream_status_cards.h"

#include <algorithm>

#include "modules/video_capture/video_capture.h"

namespace Mirn {

void StreamStatusCards::apply(ImDrawContext* context, const VideoCaptureList& captures, StreamPictures& pictures) {
    std::unordered_map<int32_t, StatusCard> kept;
    for (VideoCaptureBase* capture : captures) {
        if (capture == nullptr) continue;
        const SourceStatus status = capture->sourceStatus();
        if (status.kind == SourceStatus::Kind::none) continue;
        const int32_t id = capture->streamId();
        auto picture = std::find_if(pictures.begin(), pictures.end(),
                                    [id](const StreamPicture& p) { return p.streamId == id; });
        if (picture != pictures.end() && picture->uploaded) continue;
        auto node = cards_.extract(id);
        StatusCard card = node.empty() ? StatusCard() : std::move(node.mapped());
        const Texture texture = card.show(context, source_status_title(status.kind), status.reason);
        kept.emplace(id, std::move(card));
        if (picture == pictures.end()) {
            pictures.push_back(StreamPicture{id, texture, Texture()});
            picture = pictures.end() - 1;
        } else {
            picture->texture = texture;
        }
        // A failure is said by the source's own log line and by the card; the picture check's
        // "delivered no picture" would only repeat it.
        if (status.kind == SourceStatus::Kind::failed) picture->firstPictureTimeoutSeconds = -1.0;
    }
    cards_ = std::move(kept);
}

}  // namespace Mirn

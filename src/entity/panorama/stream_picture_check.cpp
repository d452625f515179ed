#include "entity/panorama/stream_picture_check.h"

#include "graphics/texture/texture.h"
#include "utils/log.h"

namespace Mirn {

void StreamPictureCheck::check(int32_t streamId, const Texture& texture, const char* rendererName) {
    const uint32_t glName = texture.valid() ? texture.tex()->id() : 0;
    Seen& seen = streams_[streamId];
    if (seen.valid == texture.valid() && seen.glName == glName) return;
    seen.valid = texture.valid();
    seen.glName = glName;
    std::string problem = texture_sampling_problem(texture);
    if (!problem.empty() && problem != seen.reported) {
        MIRN_LOG_ERROR("%s: the picture of stream %d cannot be drawn (it shows black): %s", rendererName, streamId,
                       problem.c_str());
    }
    seen.reported = std::move(problem);
}

}  // namespace Mirn

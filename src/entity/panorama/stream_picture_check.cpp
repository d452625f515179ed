#include "entity/panorama/stream_picture_check.h"

#include "entity/panorama/stream_picture.h"
#include "graphics/texture/texture.h"
#include "utils/chrono.h"
#include "utils/log.h"
#include "utils/str.h"

namespace Mirn {

void StreamPictureCheck::check(const StreamPicture& picture, const char* rendererName) {
    check(picture, rendererName, time_now_s());
}

void StreamPictureCheck::check(const StreamPicture& picture, const char* rendererName, double now) {
    const Texture& texture = picture.texture;
    Seen& seen = streams_[picture.streamId];
    const uint32_t glName = texture.valid() ? texture.tex()->id() : 0;
    const Vec2i size = texture_size(texture);
    if (!seen.looked || seen.valid != texture.valid() || seen.glName != glName || seen.width != size.x ||
        seen.height != size.y) {
        seen.looked = true;
        seen.valid = texture.valid();
        seen.glName = glName;
        seen.width = size.x;
        seen.height = size.y;
        seen.problem = texture_sampling_problem(texture);
    }
    const bool drawable = seen.problem.empty();
    if (picture.firstPictureTimeoutSeconds < 0.0 || (drawable && picture.delivered)) {
        // A stopped source, which is not waited for (its next start is judged afresh), or a
        // picture that can be drawn.
        seen.waitingSince = -1;
        seen.shown = picture.firstPictureTimeoutSeconds >= 0.0;
        if (drawable) seen.reported.clear();
        return;
    }
    // A source that showed its picture and now rebuilds (new caps, a decoder made again, a file
    // started over) has no picture in its new transfer for a while: it did deliver.
    if (!picture.delivered && seen.shown) return;
    std::string reason;
    if (picture.delivered) {
        reason = " (it shows black): " + seen.problem;
    } else {
        // Nothing came: whatever stands in for the picture (the engine's black texture, the
        // "No Signal" card, no texture at all) is drawable or not, the source's picture is missing.
        if (seen.waitingSince < 0) seen.waitingSince = now;
        const double waited = now - seen.waitingSince;
        if (waited <= picture.firstPictureTimeoutSeconds) return;  // still opening
        reason = format_string(": its source delivered no picture within %.1f s", picture.firstPictureTimeoutSeconds);
        if (!drawable) reason += " (" + seen.problem + ")";
    }
    if (reason == seen.reported) return;
    MIRN_LOG_WARN("%s: the picture of stream %d cannot be drawn%s", rendererName, picture.streamId, reason.c_str());
    seen.reported = std::move(reason);
}

}  // namespace Mirn

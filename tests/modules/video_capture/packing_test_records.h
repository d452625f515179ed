#pragma once
// Packing records as a remote streamer appends them to a packed frame, built from the video's
// area and its content rectangle (x0, y0, x1, y1 each) for the tests of the captures that read them.

#include <cstdint>

#include "math/vec.h"
#include "types/frame/frame_metadata.h"

namespace Mirn::TestUtil {

inline PackingRecord packing_record(uint8_t videoId, uint8_t flags, Vec4i area, Vec4i content) {
    PackingRecord r;
    r.videoId = videoId;
    r.flags = flags;
    r.x0 = static_cast<int16_t>(area.x);
    r.y0 = static_cast<int16_t>(area.y);
    r.x1 = static_cast<int16_t>(area.z);
    r.y1 = static_cast<int16_t>(area.w);
    r.cx0 = static_cast<int16_t>(content.x);
    r.cy0 = static_cast<int16_t>(content.y);
    r.cx1 = static_cast<int16_t>(content.z);
    r.cy1 = static_cast<int16_t>(content.w);
    return r;
}

}  // namespace Mirn::TestUtil

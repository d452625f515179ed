/*
 * Sorts the records of a frame into groups by video id, in two passes over the same list. The
 * first pass creates the composites from the flagged records, so the second already finds a group
 * for those ids and only fills in their base record, while the ids still unknown become plain or
 * cropped groups.
 */
#include "modules/video_capture/packed_video_group.h"

#include <algorithm>
#include <limits>

#include "types/frame/frame_metadata.h"

namespace Mirn {

namespace {

// The pointer goes into the vector's storage, so it must not be used after a push_back on groups.
PackedVideoGroup* find_group(std::vector<PackedVideoGroup>& groups, int32_t videoId) {
    for (PackedVideoGroup& g : groups) {
        if (g.videoId == videoId) return &g;
    }
    return nullptr;
}

}  // namespace

std::vector<PackedVideoGroup> group_packed_videos(const std::vector<PackingRecord>& records) {
    // Indices travel as i32; a list longer than that (never sent by a streamer) is read up to there.
    const int32_t count = static_cast<int32_t>(
        std::min<size_t>(records.size(), static_cast<size_t>(std::numeric_limits<int32_t>::max())));
    std::vector<PackedVideoGroup> groups;
    for (int32_t i = 0; i < count; ++i) {
        const PackingRecord& r = records[static_cast<size_t>(i)];
        if ((r.flags & kPackingFocusMember) == 0) continue;
        if (PackedVideoGroup* g = find_group(groups, r.videoId)) {
            g->members.push_back(i);
        } else {
            groups.push_back({static_cast<int32_t>(RemoteVideoKind::focusComposite), r.videoId, 0, {i}});
        }
    }
    // Example: record 0 has id 9 without flags, record 1 has id 4 with bit 7, record 2 has id 4
    // without it. The first pass made composite 4 with members {1}; this one sets its recordIndex
    // to 2 and then appends a plain group 9 with recordIndex 0.
    for (int32_t i = 0; i < count; ++i) {
        const PackingRecord& r = records[static_cast<size_t>(i)];
        if (PackedVideoGroup* g = find_group(groups, r.videoId)) {
            // Later records overwrite earlier ones. A flagged record is already in members and
            // must not replace the base.
            if ((r.flags & kPackingFocusMember) == 0) g->recordIndex = i;
        } else {
            const RemoteVideoKind kind =
                (r.flags & kPackingCropped) != 0 ? RemoteVideoKind::cropped : RemoteVideoKind::plain;
            groups.push_back({static_cast<int32_t>(kind), r.videoId, i, {}});
        }
    }
    return groups;
}

}  // namespace Mirn

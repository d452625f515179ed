/*
 * Feeds hand-written lists of packing records to group_packed_videos and compares the returned
 * groups with the expected ones, order included. A failing comparison prints the groups through
 * describe, and the loop goes on with the next case.
 */
#include "modules/video_capture/packed_video_group.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "types/frame/frame_metadata.h"

namespace Mirn {
namespace {

// Sets just the video id and the flags; the rectangles keep the defaults of PackingRecord, since
// the grouping is tested on these two fields.
PackingRecord record(uint8_t videoId, uint8_t flags) {
    PackingRecord r;
    r.videoId = videoId;
    r.flags = flags;
    return r;
}

std::string describe(const std::vector<PackedVideoGroup>& groups) {
    std::string text;
    for (const PackedVideoGroup& g : groups) {
        text += "{" + std::to_string(g.kind) + "," + std::to_string(g.videoId) + "," + std::to_string(g.recordIndex) +
                ",[";
        for (int32_t m : g.members) text += std::to_string(m) + " ";
        text += "]}";
    }
    return text;
}

TEST(PackedVideoGroups, OneGroupPerVideoCompositesFirst) {
    constexpr uint8_t kFocus = 0x80;
    constexpr uint8_t kCrop = kPackingCropped;
    struct Case {
        const char* name;
        std::vector<PackingRecord> records;
        std::vector<PackedVideoGroup> groups;
    };
    // A group reads kind, video id, record index, members. In the second case record 0 of video 7
    // carries the focus bit and becomes a member, while record 1 is the base, which gives {1, 7,
    // 1, {0}}. Video 5 takes kind 2 from its first record but index 3 from its last. A record with
    // both bits set still counts as a member.
    const std::vector<Case> cases = {
        {"no records", {}, {}},
        {"composite with base, cropped video",
         {record(7, kFocus), record(7, 0), record(5, kCrop), record(5, 0)},
         {{1, 7, 1, {0}}, {2, 5, 3, {}}}},
        {"plain videos keep their order of first appearance, the last record wins",
         {record(5, 0), record(3, 0), record(5, 0)},
         {{0, 5, 2, {}}, {0, 3, 1, {}}}},
        {"composite without a base record keeps index 0",
         {record(2, 0), record(9, kFocus), record(9, kFocus | kCrop)},
         {{1, 9, 0, {1, 2}}, {0, 2, 0, {}}}},
        {"composites come first, in order of their first detail",
         {record(1, 0), record(8, kFocus), record(6, kFocus), record(1, kCrop), record(8, 0), record(8, kFocus)},
         {{1, 8, 4, {1, 5}}, {1, 6, 0, {2}}, {0, 1, 3, {}}}},
        {"the kind follows the first record of a video", {record(4, kCrop), record(4, 0)}, {{2, 4, 1, {}}}},
        {"video ids up to 255", {record(255, kFocus), record(0, 0)}, {{1, 255, 0, {0}}, {0, 0, 1, {}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<PackedVideoGroup> groups = group_packed_videos(c.records);
        EXPECT_EQ(groups, c.groups) << describe(groups);
    }
}

}  // namespace
}  // namespace Mirn

#pragma once
// The videos of a remote streamer's packed frame, as its packing records describe them. A
// streamer packs several camera videos into one coded frame and appends one packing record per
// video; a video shown as a focus-region composite has several records (flag bit 7), its
// lower-resolution base and one per higher-resolution detail. group_packed_videos turns the
// records of one frame into one group per video id, which the remote streamer entity matches
// with its packed-video captures (by VideoCaptureBase::captureIndex) and hands to them.
//
// The records arrive from the network: nothing here trusts their contents. Any thread.

#include <cstdint>
#include <vector>

#include "types/frame/frame_metadata.h"

namespace Mirn {

struct PackingRecord;

// How a packed video is cut out of the packed frame; the numbering is the group's `kind`.
enum class RemoteVideoKind : int32_t {
    plain = 0,           // the video's content fills the output
    focusComposite = 1,  // a base video with detail videos blended over it at their places
    cropped = 2,         // the output keeps the whole packing area, the content sits inside it
    inactive = 3,        // nothing is cut
};

// Flag bits of a packing record beside kPackingCropped and kPackingMirrored (bits 5 and 6,
// types/frame/frame_metadata.h).
inline constexpr uint8_t kPackingFocusMember = 0x80;  // a record of a focus-region composite
// The low five bits: the layout code. Codes 1 and 3 mirror a mirrored place top to bottom, the
// others left to right.
inline constexpr uint8_t kPackingLayoutMask = 0x1F;

struct PackedVideoGroup {
    int32_t kind = 0;         // a RemoteVideoKind value: plain, focusComposite or cropped
    int32_t videoId = 0;      // 0..255, the records' video id
    int32_t recordIndex = 0;  // the record that describes the video; 0 for a composite without one
    std::vector<int32_t> members;  // the composite's focus-region records (indices), in record order
    bool operator==(const PackedVideoGroup&) const = default;
};

// One group per distinct video id: first the composites in the order of their first bit-7
// record, then the other videos in order of first appearance. A composite's record index is its
// last record without bit 7; another video's kind follows bit 5 of its first record and its
// record index is its last record.
std::vector<PackedVideoGroup> group_packed_videos(const std::vector<PackingRecord>& records);

}  // namespace Mirn

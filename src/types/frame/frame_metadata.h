#pragma once
// Side data that travels with a frame: the program's own payload found in the H.264/H.265 SEI
// of coded frames, and the packing records that a remote streamer appends to each coded frame
// (which part of the packed picture holds which of its videos). Both parsers read untrusted
// network bytes: they never read outside the buffer they are given. Any thread.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "config/option.h"

namespace Mirn {

// 18 bytes, little-endian, as the remote streamer writes them.
#pragma pack(push, 1)
struct PackingRecord {
    uint8_t videoId = 0;
    uint8_t flags = 0;  // kPackingCropped when the video's content is cropped
    int16_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;      // the video's area in the packed frame
    int16_t cx0 = 0, cy0 = 0, cx1 = 0, cy1 = 0;  // its content inside that area
    bool operator==(const PackingRecord&) const = default;
};
#pragma pack(pop)
static_assert(sizeof(PackingRecord) == 18);
static_assert(offsetof(PackingRecord, x0) == 2 && offsetof(PackingRecord, cy1) == 16);
inline constexpr uint8_t kPackingCropped = 0x20;
inline constexpr uint8_t kPackingMirrored = 0x40;  // the content's place is mirrored in its area

struct FrameMetadata {
    std::vector<uint8_t> payload;  // user bytes of the program's SEI message, unescaped
    uint64_t timestampNs = 0;      // supplied by whoever parsed the SEI
    uint16_t frameNumber = 0;      // the transport's frame number
    uint8_t hasPacking = 0;        // 1 once a packing trailer was read into this record
    std::vector<PackingRecord> packing;  // in the order of the coded frame

    bool operator==(const FrameMetadata&) const = default;
};

// The metadata as it travels with a frame (absent for frames without side data).
using FrameMetadataOption = Option<FrameMetadata>;

// Absent unless the coded frame holds the program's SEI message (mirn_rs/sei_data_search.h) with user bytes that lie wholly
// inside the buffer. The SEI payload size may use the 0xFF-extended form.
FrameMetadataOption parse_frame_metadata_from_sei(const uint8_t* data, int64_t byteCount, uint64_t timestampNs);

// Reads the packing trailer at the end of a coded frame into `metadata` (made present when it
// was absent) and returns how many bytes at the end belong to it (records, trailer and padding);
// 0, with `metadata` untouched, when there is none or it would reach before the buffer's start.
int64_t parse_packing_trailer(const uint8_t* data, int64_t byteCount, FrameMetadataOption& metadata);

// The streamer's side: appends the records and the trailer (u16 LE byte length of the records,
// 0x00 0x00 0x00, 'V', 'J') to a coded frame; parse_packing_trailer reads them back. At most 3640
// records fit the 16-bit length; more are refused (false, frame unchanged).
bool append_packing_trailer(std::vector<uint8_t>& frame, const std::vector<PackingRecord>& records);

// The cropped margins of a packed video as fractions of its area: left, right, top, bottom.
struct PackingMargins {
    float left = 0, right = 0, top = 0, bottom = 0;
};
PackingMargins packing_margins(const PackingRecord& record);

}  // namespace Mirn

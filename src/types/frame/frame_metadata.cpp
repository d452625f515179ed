#include "types/frame/frame_metadata.h"

#include <algorithm>
#include <cstring>

#include "mirn_rs/sei_data_search.h"

namespace Mirn {

FrameMetadataOption parse_frame_metadata_from_sei(const uint8_t* data, int64_t byteCount, uint64_t timestampNs) {
    if (data == nullptr || byteCount < 17) return FrameMetadataOption::none();
    const uint8_t* uuid = mirn_rs::sei_data_search::find_sei_data(data, static_cast<size_t>(byteCount));
    if (uuid == nullptr || uuid == data) return FrameMetadataOption::none();
    // The payload size is a run of 0xFF bytes (255 each) ended by one byte below 0xFF, which
    // stands just before the UUID; the payload type byte before the run is 5, never 0xFF.
    int64_t size = uuid[-1];
    for (const uint8_t* p = uuid - 2; p >= data && *p == 0xFF; --p) size += 255;
    if (size <= 16) return FrameMetadataOption::none();
    const int64_t wanted = size - 16;
    const uint8_t* source = uuid + 16;
    const uint8_t* end = data + byteCount;
    FrameMetadata metadata;
    metadata.payload.reserve(static_cast<size_t>(std::min<int64_t>(wanted, end - source)));
    // Emulation prevention: from the third byte on, a 0x03 after two zero source bytes is an
    // escape and is dropped; the byte after it is taken as it is.
    int64_t i = 0;
    while (static_cast<int64_t>(metadata.payload.size()) < wanted) {
        if (source + i >= end) return FrameMetadataOption::none();  // the message runs past the frame
        if (i >= 2 && source[i] == 0x03 && source[i - 1] == 0x00 && source[i - 2] == 0x00) {
            ++i;
            if (source + i >= end) return FrameMetadataOption::none();
        }
        metadata.payload.push_back(source[i]);
        ++i;
    }
    metadata.timestampNs = timestampNs;
    return FrameMetadataOption::some(std::move(metadata));
}

int64_t parse_packing_trailer(const uint8_t* data, int64_t byteCount, FrameMetadataOption& metadata) {
    if (data == nullptr || byteCount < 8) return 0;
    // Trailer: u16 LE length of the records, 0x00 0x00 0x00, 'V', 'J'; then zero padding.
    for (int64_t last = byteCount - 1; last >= 6; --last) {
        const uint8_t b = data[last];
        if (b != 0x00 && b != 'J') break;
        const uint8_t* t = data + last - 6;
        if (b != 'J' || t[5] != 'V' || t[4] != 0 || t[3] != 0 || t[2] != 0) continue;
        const int64_t length = t[0] | (t[1] << 8);
        const int64_t padding = byteCount - 1 - last;
        if (length + 7 + padding > byteCount) continue;  // records before the buffer's start
        if (!metadata.hasValue()) metadata = FrameMetadataOption::some(FrameMetadata{});
        FrameMetadata& m = metadata.value;
        m.hasPacking = 1;
        const int64_t count = length / 18;
        const uint8_t* records = t - count * 18;
        for (int64_t r = 0; r < count; ++r) {
            PackingRecord record;
            std::memcpy(&record, records + r * 18, sizeof record);
            m.packing.push_back(record);
        }
        return length + 7 + padding;
    }
    return 0;
}

bool append_packing_trailer(std::vector<uint8_t>& frame, const std::vector<PackingRecord>& records) {
    const size_t length = records.size() * sizeof(PackingRecord);
    if (length > 0xFFFF) return false;
    const size_t start = frame.size();
    frame.resize(start + length);
    if (length > 0) std::memcpy(frame.data() + start, records.data(), length);
    const uint8_t trailer[7] = {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8), 0, 0, 0, 'V', 'J'};
    frame.insert(frame.end(), trailer, trailer + 7);
    return true;
}

PackingMargins packing_margins(const PackingRecord& record) {
    PackingMargins margins;
    const float width = static_cast<float>(record.x1 - record.x0);
    const float height = static_cast<float>(record.y1 - record.y0);
    if (width > 0) {
        margins.left = static_cast<float>(record.cx0 - record.x0) / width;
        margins.right = static_cast<float>(record.x1 - record.cx1) / width;
    }
    if (height > 0) {
        margins.top = static_cast<float>(record.cy0 - record.y0) / height;
        margins.bottom = static_cast<float>(record.y1 - record.cy1) / height;
    }
    return margins;
}

}  // namespace Mirn

#pragma once
// What the fuzz target and the corpus test do with one input: read it as a stream file (index,
// then every indexed record, then records at offsets the index does not name) and check that
// nothing read claims more bytes than the input has. Returns false when a check fails.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "processing/raw_recorder/raw_file_reader.h"

namespace Mirn {

inline bool exercise_traw_reader(const uint8_t* data, size_t size) {
    RawMemorySource source(data, static_cast<int64_t>(size));
    const RawIndex index = raw_build_index(source);
    const int64_t bytes = static_cast<int64_t>(size);
    RawRecordHeader header;
    std::vector<uint8_t> payload;
    std::vector<uint8_t> metadata;
    bool ok = true;
    for (const RawIndexEntry& entry : index.entries) {
        if (entry.offset < kRawFileHeaderSize || entry.offset + kRawRecordHeaderSize > bytes) ok = false;
        const RawRecordRead read = raw_read_record(source, entry.offset, &header, &payload, &metadata);
        if (read.status == RawReadStatus::ok &&
            static_cast<int64_t>(payload.size() + metadata.size()) + kRawRecordOverhead > bytes - entry.offset) {
            ok = false;
        }
    }
    if (!index.entries.empty() && (index.firstTime > index.lastTime)) ok = false;
    for (int64_t offset = 0; offset < bytes && offset < 256; offset += 4) {
        raw_read_record(source, offset, &header, &payload, &metadata);
        if (payload.size() > size || metadata.size() > size) ok = false;
    }
    return ok;
}

}  // namespace Mirn

/*
 * Builds small recordings in memory, each as a name and its bytes. A builder starts with the file
 * header, appends records one after another and notes where each begins, then closes with a footer
 * made from those notes or returns the bytes without one. Contents follow from the arguments
 * alone, so each call gives the same files.
 */
#include "processing/raw_recorder/raw_fuzz_seeds.h"

#include <cstring>

#include "processing/raw_recorder/raw_file_format.h"

namespace Mirn::TestUtil {

namespace {

class SeedBuilder {
public:
    SeedBuilder() { put(RawFileHeader{kRawFileMagic, 5, 1714558830}); }

    SeedBuilder& record(int32_t kind, int32_t width, int32_t height, int64_t time, size_t payload, size_t metadata) {
        // Taken before the header is appended, so the offset is the record's first byte. In
        // "pictures" the records start at 16 and, after 48 + 16 + 8 + 4 + 8 bytes, at 100.
        index_.push_back({static_cast<int64_t>(bytes_.size()), time});
        RawRecordHeader header;
        header.streamId = 1;
        header.width = width;
        header.height = height;
        header.kind = kind;
        header.sourceTimestamp = time / 2;
        header.recordTime = time;
        header.payloadSize = static_cast<int64_t>(payload);
        put(header);
        for (size_t i = 0; i < payload; ++i) bytes_.push_back(static_cast<uint8_t>(i * 31 + time));
        // Both markers are written even for zero metadata bytes, and must carry the same size.
        put(RawMetadataMarker{kRawMetadataBeginMagic, static_cast<uint32_t>(metadata)});
        for (size_t i = 0; i < metadata; ++i) bytes_.push_back(static_cast<uint8_t>(0xA0 + i));
        put(RawMetadataMarker{kRawMetadataEndMagic, static_cast<uint32_t>(metadata)});
        return *this;
    }
    // The footer over the records so far, in the given order of their positions.
    std::vector<uint8_t> finish(const std::vector<size_t>& order) {
        put(RawFooterMarker{kRawFooterBeginMagic, 0});
        for (size_t i : order) put(index_[i]);
        put(RawFooterMarker{kRawFooterEndMagic, static_cast<int32_t>(order.size())});
        return bytes_;
    }
    std::vector<uint8_t> finish() {
        std::vector<size_t> order;
        for (size_t i = 0; i < index_.size(); ++i) order.push_back(i);
        return finish(order);
    }
    std::vector<uint8_t> unfinished() const { return bytes_; }

private:
    // Copies the value's memory as it stands, so T must be trivially copyable.
    template <typename T>
    void put(const T& value) {
        const size_t at = bytes_.size();
        bytes_.resize(at + sizeof(T));
        std::memcpy(bytes_.data() + at, &value, sizeof(T));
    }
    std::vector<uint8_t> bytes_;
    std::vector<RawIndexEntry> index_;
};

}  // namespace

std::vector<SeedFile> raw_fuzz_seeds() {
    std::vector<SeedFile> seeds;
    seeds.push_back({"pictures", SeedBuilder()
                                     .record(5, 4, 2, 1000, 16, 4)
                                     .record(2, 4, 2, 2000, 12, 0)
                                     .record(9, 3, 3, 3000, 9, 2)
                                     .finish()});
    seeds.push_back({"coded_and_statistics", SeedBuilder()
                                                 .record(-4601, 0, 0, 1000, 40, 0)
                                                 .record(-4701, 0, 0, 1500, 8, 0)
                                                 .record(-4602, 0, 0, 2000, 33, 0)
                                                 .record(-4603, 0, 0, 3000, 20, 0)
                                                 .finish()});
    seeds.push_back({"unfinished", SeedBuilder().record(0, 2, 2, 10, 12, 0).record(1, 2, 2, 20, 12, 3).unfinished()});
    // The newer lap (5000, 6000) lies first in the file, so the order 2, 3, 0, 1 lists the entries
    // by time, from 3000 to 6000.
    seeds.push_back({"ring", SeedBuilder()
                                 .record(6, 4, 4, 5000, 16, 0)
                                 .record(6, 4, 4, 6000, 16, 0)
                                 .record(6, 4, 4, 3000, 16, 0)
                                 .record(6, 4, 4, 4000, 16, 0)
                                 .finish({2, 3, 0, 1})});
    seeds.push_back({"plugin_data", SeedBuilder().record(0x1EDC6F41, 0, 0, 7, 5, 0).finish()});
    // Header and two footer markers only, with an entry count of 0.
    seeds.push_back({"empty_footer", SeedBuilder().finish()});
    return seeds;
}

}  // namespace Mirn::TestUtil

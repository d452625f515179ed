// The stream file format: the bytes a writer produces, the index from the footer and from
// walking the records, every way a file can be cut off or damaged, and record reads that check
// sizes against the file.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "graphics/log_capture.h"
#include "processing/raw_recorder/raw_file_reader.h"
#include "processing/raw_recorder/raw_index_log.h"
#include "processing/raw_recorder/raw_file_writer.h"
#include "support/test_support.h"
#include "utils/chrono.h"
#include "utils/file.h"

namespace Mirn {
namespace {

// Little-endian byte building, independent of the structs under test.
struct Bytes {
    std::vector<uint8_t> b;
    Bytes& u32(uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return *this;
    }
    Bytes& i32(int32_t v) { return u32(static_cast<uint32_t>(v)); }
    Bytes& i64(int64_t v) {
        for (int i = 0; i < 8; ++i) b.push_back(static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i)));
        return *this;
    }
    Bytes& raw(const std::vector<uint8_t>& v) {
        b.insert(b.end(), v.begin(), v.end());
        return *this;
    }
};

struct TestRecord {
    int32_t streamId;
    int32_t width, height, kind;
    int64_t sourceTimestamp, recordTime;
    std::vector<uint8_t> payload;
    std::vector<uint8_t> metadata;
};

// A record as the format describes it, byte by byte.
void expected_record(Bytes& out, const TestRecord& r) {
    out.u32(0xAAAAFEED).i32(r.streamId).u32(0).i32(r.width).i32(r.height).i32(r.kind);
    out.i64(r.sourceTimestamp).i64(r.recordTime).i64(static_cast<int64_t>(r.payload.size()));
    out.raw(r.payload);
    out.u32(0xBACCDEEF).u32(static_cast<uint32_t>(r.metadata.size())).raw(r.metadata);
    out.u32(0xBACCBEEF).u32(static_cast<uint32_t>(r.metadata.size()));
}

std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 7);
    return v;
}

// Three records of different kinds: a 4 x 2 mono8 picture with metadata, an H.264 frame and a
// statistics record (which indexes leave out).
std::vector<TestRecord> sample_records() {
    return {
        {3, 4, 2, 9, 1111, 20000000, pattern(8, 1), {0xAB, 0xCD}},
        {3, 0, 0, -4601, 0, 53000000, pattern(37, 9), {}},
        {1, 0, 0, -4701, 0, 60000000, pattern(5, 4), {}},
        {3, 2, 2, 0, 3333, 86000000, pattern(12, 200), {}},
    };
}

std::string write_with_writer(const std::string& path, const std::vector<TestRecord>& records, bool footer) {
    RawStreamWriter writer;
    EXPECT_TRUE(writer.open(path));
    RawFileHeader header;
    header.anchorSeconds = 1714558830;
    header.anchorNanoseconds = 123456789;
    EXPECT_TRUE(writer.writeHeader(header));
    std::vector<RawIndexEntry> index;
    for (const TestRecord& r : records) {
        RawRecordHeader h;
        h.streamId = r.streamId;
        h.width = r.width;
        h.height = r.height;
        h.kind = r.kind;
        h.sourceTimestamp = r.sourceTimestamp;
        h.recordTime = r.recordTime;
        h.payloadSize = static_cast<int64_t>(r.payload.size());
        index.push_back({writer.position(), r.recordTime});
        EXPECT_TRUE(writer.writeRecord(h, r.payload.data(), r.metadata.data(),
                                       static_cast<uint32_t>(r.metadata.size())));
    }
    if (footer) {
        EXPECT_TRUE(writer.writeFooter(index.data(), static_cast<int32_t>(index.size())));
    }
    EXPECT_TRUE(writer.close());
    return path;
}

std::vector<uint8_t> expected_file(const std::vector<TestRecord>& records, bool footer) {
    Bytes out;
    out.u32(0xFEEDFEED).u32(123456789).i64(1714558830);
    std::vector<std::pair<int64_t, int64_t>> index;
    for (const TestRecord& r : records) {
        index.emplace_back(static_cast<int64_t>(out.b.size()), r.recordTime);
        expected_record(out, r);
    }
    if (footer) {
        out.u32(0xABCDFEED).u32(0);
        for (auto [offset, time] : index) out.i64(offset).i64(time);
        out.u32(0xDCBAFEED).i32(static_cast<int32_t>(index.size()));
    }
    return out.b;
}

std::vector<uint8_t> read_file(const std::string& path) { return read_entire_file(path); }

RawIndex index_of(const std::vector<uint8_t>& bytes) {
    RawMemorySource source(bytes.data(), static_cast<int64_t>(bytes.size()));
    return raw_build_index(source);
}

std::vector<RawReadStatus> statuses(const RawIndex& index) {
    std::vector<RawReadStatus> out;
    for (const RawReadProblem& p : index.problems) out.push_back(p.status);
    return out;
}

class RawFileFormat : public testing::Test {
protected:
    std::string dir = TestUtil::make_temp_dir("traw");
};

TEST_F(RawFileFormat, WriterProducesTheFormatsBytesExactly) {
    for (bool footer : {true, false}) {
        SCOPED_TRACE(footer);
        const std::string path = write_with_writer(dir + "/a.traw", sample_records(), footer);
        EXPECT_EQ(read_file(path), expected_file(sample_records(), footer));
    }
}

// Small records wait in the buffer, but never longer than kMaxBufferedNs: flushIfDue hands them
// to the system once the oldest has waited that long, counted from the first byte that came into
// an empty buffer, and the file then plays up to its last record without a footer.
TEST_F(RawFileFormat, BufferedRecordsReachTheFileOnceTheOldestIsDue) {
    const std::string path = dir + "/due.traw";
    const std::vector<TestRecord> records = sample_records();
    RawStreamWriter writer;
    ASSERT_TRUE(writer.open(path));
    RawFileHeader header;
    header.anchorSeconds = 1714558830;
    header.anchorNanoseconds = 123456789;
    const uint64_t before = time_now_ns();
    ASSERT_TRUE(writer.writeHeader(header));
    const uint64_t after = time_now_ns();
    for (const TestRecord& r : records) {
        RawRecordHeader h;
        h.streamId = r.streamId;
        h.width = r.width;
        h.height = r.height;
        h.kind = r.kind;
        h.sourceTimestamp = r.sourceTimestamp;
        h.recordTime = r.recordTime;
        h.payloadSize = static_cast<int64_t>(r.payload.size());
        ASSERT_TRUE(writer.writeRecord(h, r.payload.data(), r.metadata.data(), static_cast<uint32_t>(r.metadata.size())));
    }
    const std::vector<uint8_t> expected = expected_file(records, false);
    EXPECT_EQ(writer.buffered(), static_cast<int64_t>(expected.size()));
    // Not yet due: nothing is in the file.
    ASSERT_TRUE(writer.flushIfDue(before + RawStreamWriter::kMaxBufferedNs - 1));
    EXPECT_TRUE(read_file(path).empty());
    // Due (from the header on, the oldest byte): everything is, while the writer stays open.
    ASSERT_TRUE(writer.flushIfDue(after + RawStreamWriter::kMaxBufferedNs));
    EXPECT_EQ(writer.buffered(), 0);
    EXPECT_EQ(writer.acceptedEnd(), static_cast<int64_t>(expected.size()));
    EXPECT_EQ(read_file(path), expected);
    const RawIndex index = index_of(read_file(path));
    EXPECT_FALSE(index.fromFooter);
    EXPECT_EQ(index.entries.size(), 3u);  // the statistics record is not indexed

    // The next byte into the empty buffer starts the wait again.
    const uint64_t again = time_now_ns();
    ASSERT_TRUE(writer.write("x", 1));
    ASSERT_TRUE(writer.flushIfDue(again + RawStreamWriter::kMaxBufferedNs / 2));
    EXPECT_EQ(writer.buffered(), 1);
    EXPECT_TRUE(writer.close());
}

// Large payloads go to the system in writes of their own, which ask it not to keep the bytes
// cached: on the temporary folder's file system (ext4 here) the kernel takes that, on tmpfs it
// refuses it and the writer goes on with ordinary writes. The bytes are the same either way.
TEST_F(RawFileFormat, LargePayloadsLandExactlyWhetherOrNotUncachedWritesAreTaken) {
    std::vector<TestRecord> records = sample_records();
    records.insert(records.begin() + 1, {3, 640, 360, 5, 2222, 40000000, pattern(640 * 360 * 2, 3), {0x11}});
    records.push_back({3, 1920, 1080, 5, 4444, 90000000, pattern(1920 * 1080 * 2 + 1, 5), {}});
    std::vector<std::string> folders{dir};
    char shm[] = "/dev/shm/mirn_traw_XXXXXX";
    if (mkdtemp(shm) != nullptr) folders.push_back(shm);
    for (const std::string& folder : folders) {
        SCOPED_TRACE(folder);
        const std::string path = write_with_writer(folder + "/large.traw", records, true);
        EXPECT_EQ(read_file(path), expected_file(records, true));
        delete_file(path);
    }
    if (folders.size() > 1) rmdir(shm);
}

TEST_F(RawFileFormat, FooterIndexesEveryRecordButStatistics) {
    const std::vector<uint8_t> bytes = expected_file(sample_records(), true);
    const RawIndex index = index_of(bytes);
    EXPECT_TRUE(index.fromFooter);
    EXPECT_TRUE(index.problems.empty());
    const std::vector<RawIndexEntry> wanted = {{16, 20000000}, {16 + 64 + 8 + 2, 53000000}, {16 + 74 + 101 + 69, 86000000}};
    EXPECT_EQ(index.entries, wanted);
    EXPECT_EQ(index.firstTime, 20000000);
    EXPECT_EQ(index.lastTime, 86000000);
    EXPECT_EQ(index.header.anchorSeconds, 1714558830);
    EXPECT_EQ(index.header.anchorNanoseconds, 123456789u);
    // The trailer is the last 8 bytes and counts every written record.
    uint32_t magic = 0;
    int32_t count = 0;
    std::memcpy(&magic, bytes.data() + bytes.size() - 8, 4);
    std::memcpy(&count, bytes.data() + bytes.size() - 4, 4);
    EXPECT_EQ(magic, 0xDCBAFEEDu);
    EXPECT_EQ(count, 4);
}

TEST_F(RawFileFormat, WalkFindsTheSameRecordsWithoutFooter) {
    const RawIndex footer = index_of(expected_file(sample_records(), true));
    const RawIndex walked = index_of(expected_file(sample_records(), false));
    EXPECT_FALSE(walked.fromFooter);
    EXPECT_EQ(walked.entries, footer.entries);
    EXPECT_EQ(walked.firstTime, footer.firstTime);
    EXPECT_EQ(walked.lastTime, footer.lastTime);
    EXPECT_EQ(statuses(walked), std::vector<RawReadStatus>{RawReadStatus::footerCorrupt});
}

// Every cut of a finished file: the index holds exactly the records that end before the cut.
TEST_F(RawFileFormat, EveryCutKeepsTheCompleteRecordsBeforeIt) {
    const std::vector<TestRecord> records = sample_records();
    const std::vector<uint8_t> full = expected_file(records, true);
    std::vector<int64_t> ends;  // end of each indexed record, worked out from the sizes
    std::vector<int64_t> starts;
    int64_t offset = 16;
    std::vector<int64_t> wholeEnds;  // the end of every record, statistics too
    for (const TestRecord& r : records) {
        const int64_t size = 64 + static_cast<int64_t>(r.payload.size() + r.metadata.size());
        wholeEnds.push_back(offset + size);
        if (r.kind != -4701) {
            starts.push_back(offset);
            ends.push_back(offset + size);
        }
        offset += size;
    }
    for (size_t cut = 0; cut < full.size(); ++cut) {
        SCOPED_TRACE(cut);
        const std::vector<uint8_t> bytes(full.begin(), full.begin() + static_cast<long>(cut));
        const RawIndex index = index_of(bytes);
        std::vector<int64_t> wanted;
        for (size_t i = 0; i < ends.size(); ++i) {
            if (ends[i] <= static_cast<int64_t>(cut)) wanted.push_back(starts[i]);
        }
        std::vector<int64_t> got;
        for (const RawIndexEntry& e : index.entries) got.push_back(e.offset);
        EXPECT_EQ(got, wanted);
        EXPECT_FALSE(index.fromFooter);
        const auto whole = std::count_if(wholeEnds.begin(), wholeEnds.end(),
                                         [&](int64_t end) { return end <= static_cast<int64_t>(cut); });
        EXPECT_EQ(index.records, whole);
        EXPECT_EQ(index.usable(), whole > 0);
        if (cut < 16) {
            EXPECT_EQ(statuses(index).front(), RawReadStatus::headerUnreadable);
        } else if (whole == 0) {
            EXPECT_EQ(statuses(index).back(), RawReadStatus::unusable);
        } else {
            EXPECT_NE(statuses(index).back(), RawReadStatus::unusable);
        }
    }
}

// A remote streamer that sent audio but no video leaves a video file of statistics alone: with
// its footer or without one (a kill), it is usable, its video has no entry, and an index of the
// statistics finds them all. A recording closed before its first record (header and an empty
// footer) is empty, not damaged.
TEST_F(RawFileFormat, AFileOfStatisticsAloneIsUsable) {
    std::vector<TestRecord> statistics;
    for (int i = 0; i < 3; ++i) statistics.push_back({1, 0, 0, -4701, 0, 10000000 * (i + 1), pattern(24, i), {}});
    for (const bool footer : {true, false}) {
        SCOPED_TRACE(footer ? "with its footer" : "killed, no footer");
        const std::vector<uint8_t> bytes = expected_file(statistics, footer);
        const RawIndex frames = index_of(bytes);
        EXPECT_TRUE(frames.usable());
        EXPECT_EQ(frames.records, 3);
        EXPECT_TRUE(frames.entries.empty());
        EXPECT_EQ(frames.fromFooter, footer);
        EXPECT_EQ(frames.closed, footer);
        for (const RawReadProblem& p : frames.problems) EXPECT_NE(p.status, RawReadStatus::unusable);
        RawMemorySource source(bytes.data(), static_cast<int64_t>(bytes.size()));
        const RawIndex stats = raw_build_index(source, -4701);
        ASSERT_EQ(stats.entries.size(), 3u);
        EXPECT_EQ(stats.firstTime, 10000000);
        EXPECT_EQ(stats.lastTime, 30000000);
    }
    const RawIndex empty = index_of(expected_file({}, true));
    EXPECT_TRUE(empty.problems.empty());
    EXPECT_TRUE(empty.fromFooter);
    EXPECT_FALSE(empty.usable());
}

TEST_F(RawFileFormat, AHeaderOnlyFileIsUnusable) {
    Bytes header;
    header.u32(0xFEEDFEED).u32(0).i64(0);
    const RawIndex index = index_of(header.b);
    EXPECT_FALSE(index.usable());
    EXPECT_EQ(statuses(index), (std::vector<RawReadStatus>{RawReadStatus::footerUnreadable, RawReadStatus::unusable}));
    EXPECT_EQ(raw_read_text(RawReadStatus::unusable, "/r/a.traw"),
              "Failed to parse from beginning - file is unusable: /r/a.traw");
}

TEST_F(RawFileFormat, AWrongHeaderMagicIsNoRecording) {
    std::vector<uint8_t> bytes = expected_file(sample_records(), true);
    bytes[0] ^= 0x01;
    const RawIndex index = index_of(bytes);
    EXPECT_FALSE(index.usable());
    EXPECT_EQ(statuses(index), std::vector<RawReadStatus>{RawReadStatus::notRawRecording});
    EXPECT_EQ(raw_read_text(RawReadStatus::notRawRecording, "x"), "File is not a tivrek raw recording: x");
}

// Damaged footers: each falls back to walking the records, which still finds all three.
TEST_F(RawFileFormat, DamagedFootersFallBackToTheWalk) {
    const std::vector<uint8_t> good = expected_file(sample_records(), true);
    const size_t trailer = good.size() - 8;
    const size_t entries = trailer - 4 * 16;
    struct Case {
        const char* name;
        size_t at;
        std::vector<uint8_t> bytes;  // written at `at`
        RawReadStatus first;
    };
    auto le32 = [](uint32_t v) { return Bytes().u32(v).b; };
    auto le64 = [](int64_t v) { return Bytes().i64(v).b; };
    for (const Case& c : std::initializer_list<Case>{
             {"trailer magic", trailer, le32(0xDCBAFEEE), RawReadStatus::footerCorrupt},
             {"count zero", trailer + 4, le32(0), RawReadStatus::footerEmpty},
             {"count negative", trailer + 4, le32(0x80000000u), RawReadStatus::footerCorrupt},
             {"count beyond the file", trailer + 4, le32(0x7FFFFFFF), RawReadStatus::indexEntryUnreadable},
             {"entry offset beyond the file", entries, le64(1 << 30), RawReadStatus::indexedRecordUnreadable},
             {"entry offset negative", entries, le64(-64), RawReadStatus::indexedRecordUnreadable},
             {"entry offset into a payload", entries, le64(20), RawReadStatus::footerCorrupt},
         }) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = good;
        std::memcpy(bytes.data() + c.at, c.bytes.data(), c.bytes.size());
        const RawIndex index = index_of(bytes);
        ASSERT_FALSE(index.problems.empty());
        EXPECT_EQ(index.problems.front().status, c.first);
        EXPECT_FALSE(index.fromFooter);
        EXPECT_EQ(index.entries.size(), 3u);
    }
    EXPECT_TRUE(raw_read_is_warning(RawReadStatus::footerEmpty));
    EXPECT_EQ(raw_read_text(RawReadStatus::footerEmpty, "x"), "Recording contains no frames");
}

TEST_F(RawFileFormat, RecordReadsCheckSizesAgainstTheFile) {
    const std::vector<uint8_t> good = expected_file(sample_records(), true);
    {
        RawMemorySource source(good.data(), static_cast<int64_t>(good.size()));
        RawRecordHeader header;
        std::vector<uint8_t> payload, metadata;
        const RawRecordRead read = raw_read_record(source, 16, &header, &payload, &metadata);
        EXPECT_EQ(read.status, RawReadStatus::ok);
        EXPECT_EQ(payload, pattern(8, 1));
        EXPECT_EQ(metadata, (std::vector<uint8_t>{0xAB, 0xCD}));
        EXPECT_EQ(header.sourceTimestamp, 1111);
    }
    struct Case {
        const char* name;
        size_t at;
        std::vector<uint8_t> bytes;
        int64_t readAt;
        RawReadStatus status;
    };
    auto le32 = [](uint32_t v) { return Bytes().u32(v).b; };
    auto le64 = [](int64_t v) { return Bytes().i64(v).b; };
    const size_t second = 16 + 74;
    for (const Case& c : std::initializer_list<Case>{
             {"payload beyond the file", 16 + 40, le64(int64_t{1} << 40), 16, RawReadStatus::recordCorrupt},
             {"payload negative", 16 + 40, le64(-1), 16, RawReadStatus::recordCorrupt},
             {"picture larger than its payload", 16 + 12, le32(5), 16, RawReadStatus::recordCorrupt},
             {"picture without size", 16 + 16, le32(0), 16, RawReadStatus::recordCorrupt},
             {"record magic", second, le32(0), static_cast<int64_t>(second), RawReadStatus::recordCorrupt},
             {"metadata end marker", 16 + 48 + 8 + 8 + 2, le32(0), 16, RawReadStatus::recordCorrupt},
             {"header beyond the file", 0, {}, static_cast<int64_t>(good.size()) - 10,
              RawReadStatus::recordUnreadable},
         }) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = good;
        if (!c.bytes.empty()) std::memcpy(bytes.data() + c.at, c.bytes.data(), c.bytes.size());
        RawMemorySource source(bytes.data(), static_cast<int64_t>(bytes.size()));
        RawRecordHeader header;
        std::vector<uint8_t> payload, metadata;
        const RawRecordRead read = raw_read_record(source, c.readAt, &header, &payload, &metadata);
        EXPECT_EQ(read.status, c.status);
        EXPECT_FALSE(read.detail.empty());
        EXPECT_LE(payload.size(), bytes.size());
    }
    EXPECT_EQ(raw_read_text(RawReadStatus::recordCorrupt, "f"), "File is corrupt: f");
    EXPECT_EQ(raw_read_text(RawReadStatus::payloadUnreadable, "f"), "Failed to frame read metadata from file: f");
}

TEST_F(RawFileFormat, PictureSizesOfTheRecordedFormats) {
    struct Case {
        int32_t kind, w, h;
        int64_t bytes;
    };
    for (const Case& c : std::initializer_list<Case>{
             {2, 1920, 1080, 3110400},    // yuv: Y 2,073,600 + U and V 518,400 each
             {0, 4, 2, 24}, {1, 4, 2, 24}, {4, 4, 2, 16}, {5, 4, 2, 16}, {6, 4, 2, 8}, {7, 4, 2, 16},
             {8, 4, 2, 16}, {9, 4, 2, 8}, {15, 4, 2, 12},
             {3, 4, 2, 0},                // nv12 is not recorded
             {11, 4, 2, 0}, {-4601, 4, 2, 0}, {9, 0, 2, 0}, {9, 4, -2, 0},
         }) {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(raw_picture_bytes(c.kind, c.w, c.h), c.bytes);
    }
}

TEST_F(RawFileFormat, FileSourceReadsWhatIsThere) {
    const std::string path = write_with_writer(dir + "/b.traw", sample_records(), true);
    RawFileSource source;
    ASSERT_TRUE(source.open(path));
    const RawIndex index = raw_build_index(source);
    EXPECT_EQ(index.entries, index_of(expected_file(sample_records(), true)).entries);
    uint8_t byte = 0;
    EXPECT_FALSE(source.readAt(source.size(), &byte, 1));
    EXPECT_FALSE(source.readAt(-1, &byte, 1));
    EXPECT_TRUE(source.readAt(source.size() - 1, &byte, 1));
    RawFileSource missing;
    EXPECT_FALSE(missing.open(dir + "/none.traw"));
}

// A ring buffer killed after it wrapped: the newer lap from offset 16 up to where the writer
// stood, the rest of the record it was overwriting, then the older lap's whole records up to
// the file's end (no footer). Every whole record is indexed, oldest first, whatever lies in the
// overwritten rest: plain bytes, or bytes that hold the record magic without a record behind it.
TEST_F(RawFileFormat, AWrappedRingBufferWithoutFooterIndexesBothLapsInTimeOrder) {
    // Coded frames of unequal sizes: the older lap (times 0.1 ... 0.4 s), then the newer (0.5, 0.6 s).
    auto frame = [](int64_t time, size_t size) {
        return TestRecord{3, 0, 0, -4601, 0, time * 100000000, pattern(size, static_cast<uint8_t>(time)), {}};
    };
    const std::vector<TestRecord> older = {frame(1, 300), frame(2, 410), frame(3, 90), frame(4, 257)};
    const std::vector<TestRecord> newer = {frame(5, 120), frame(6, 333)};
    struct Case {
        const char* what;
        std::vector<uint8_t> rest;  // what is left of the overwritten record
    };
    Bytes fake;  // a record header whose payload runs past the file, then one with no markers
    fake.u32(0xAAAAFEED).i32(3).u32(0).i32(0).i32(0).i32(-4601).i64(0).i64(2000000).i64(1 << 30);
    fake.u32(0xAAAAFEED).i32(3).u32(0).i32(0).i32(0).i32(-4601).i64(0).i64(2000000).i64(4).raw(pattern(20, 3));
    const Case cases[] = {
        {"plain bytes", pattern(77, 40)},
        {"a record magic without a record", fake.b},
        {"nothing (the writer stood on a record's start)", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes out;
        out.u32(0xFEEDFEED).u32(0).i64(1714558830);
        std::vector<std::pair<int64_t, int64_t>> wanted;  // offset, time
        for (const TestRecord& r : newer) {
            wanted.emplace_back(static_cast<int64_t>(out.b.size()), r.recordTime);
            expected_record(out, r);
        }
        out.raw(c.rest);
        // The first older record was overwritten; the others are whole.
        for (size_t i = 1; i < older.size(); ++i) {
            wanted.emplace_back(static_cast<int64_t>(out.b.size()), older[i].recordTime);
            expected_record(out, older[i]);
        }
        std::sort(wanted.begin(), wanted.end(), [](auto& a, auto& b) { return a.second < b.second; });
        const RawIndex index = index_of(out.b);
        EXPECT_FALSE(index.fromFooter);
        std::vector<std::pair<int64_t, int64_t>> got;
        for (const RawIndexEntry& e : index.entries) got.emplace_back(e.offset, e.time);
        EXPECT_EQ(got, wanted);
        EXPECT_EQ(index.records, 5);
        EXPECT_EQ(index.firstTime, 200000000);
        EXPECT_EQ(index.lastTime, 600000000);
        EXPECT_EQ(index.walkEnd, static_cast<int64_t>(out.b.size()));
        EXPECT_EQ(index.skippedBytes, static_cast<int64_t>(c.rest.size()));
        EXPECT_EQ(index.ringLaps, 2);
        TestUtil::CountingLogCapture log;
        log_raw_index(index, "ring.traw", static_cast<int64_t>(out.b.size()));
        EXPECT_EQ(log.count("playing its 5 whole records"), 1) << log.all();
        EXPECT_EQ(log.count("of the last 2 laps of its ring buffer"), 1) << log.all();
    }
}

// A ring buffer written as the recorder writes one (rewind at a lap's time span or bytes; its
// own index drops the records each new record overwrites, and at a rewind what is left of the
// lap before last) and killed in the middle of a record, for many random schedules: laps of
// records that differ in size (coded video: a time ring's laps then differ in bytes, and older,
// longer laps lie past the end of the lap before last), of one size, and size rings. The walk
// of the killed file indexes exactly what the writer's index held, less the records the cut
// record overwrote, oldest first: never a record of a lap the index had dropped.
TEST_F(RawFileFormat, AKilledRingBufferWalkTakesOnlyWhatTheRingHeld) {
    struct Case {
        const char* what;
        bool timeRing;     // else a size ring of kLapBytes
        bool uniformSizes;
        bool statistics;   // a streamer's statistics records between the frames
    };
    constexpr int64_t kLapNs = 1000000000;
    constexpr int64_t kLapBytes = 60000;
    const Case cases[] = {
        {"time ring, coded frames of many sizes", true, false, false},
        {"time ring, pictures of one size", true, true, false},
        {"time ring, a streamer's frames and statistics", true, false, true},
        {"size ring, coded frames of many sizes", false, false, false},
    };
    for (const Case& c : cases) {
        for (uint32_t seed = 1; seed <= 150; ++seed) {
            SCOPED_TRACE(testing::Message() << c.what << ", schedule " << seed);
            std::mt19937 rng(seed);
            auto uniform = [&](int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(rng); };
            std::vector<uint8_t> disk;
            Bytes header;
            header.u32(0xFEEDFEED).u32(0).i64(1714558830);
            disk = header.b;
            struct Written {
                int64_t offset, time, size;
            };
            std::deque<Written> held;  // the writer's index
            int64_t pos = 16, lapBytes = 0, lapStart = 0, time = 0;
            bool wrapped = false, overwroteAll = false, rewindDue = false;
            const int64_t records = uniform(20, 700);
            for (int64_t n = 0; n < records; ++n) {
                const bool statistics = c.statistics && n % 3 == 2;
                time += statistics ? uniform(1, 5) * 1000000 : uniform(25, 55) * 1000000;
                const size_t payload =
                    statistics ? 40 : c.uniformSizes ? 1500 : static_cast<size_t>(uniform(100, 6000));
                Bytes record;
                expected_record(record, {3, 0, 0, statistics ? -4701 : -4601, 0, time,
                                         std::vector<uint8_t>(payload, static_cast<uint8_t>(0x11 + n % 64)), {}});
                const int64_t size = static_cast<int64_t>(record.b.size());
                // The kill: the last record only partly in the file (nothing, or its header and
                // part of the rest).
                const bool cut = n == records - 1;
                const int64_t written = !cut ? size : uniform(0, 3) == 0 ? 0 : uniform(48, size - 1);
                // The writer rewinds as it writes the next record: killed before it wrote a byte of
                // that one, the ring is as it was before the rewind.
                if (written == 0) break;
                if (rewindDue) {
                    while (!held.empty() && held.front().offset > 16) held.pop_front();
                    wrapped = true;
                    overwroteAll = false;
                    pos = 16;
                    lapBytes = 0;
                    rewindDue = false;
                }
                if (static_cast<int64_t>(disk.size()) < pos + written) disk.resize(static_cast<size_t>(pos + written));
                std::copy(record.b.begin(), record.b.begin() + written, disk.begin() + pos);
                if (cut) {
                    // Over a record of its own size the cut one reads as whole: its markers are
                    // the old record's (metadata of 0 bytes).
                    auto u32 = [&](int64_t at) {
                        uint32_t v = 0;
                        std::memcpy(&v, disk.data() + at, 4);
                        return v;
                    };
                    const int64_t markers = pos + 48 + static_cast<int64_t>(payload);
                    const bool whole = written >= 48 && static_cast<int64_t>(disk.size()) >= markers + 16 &&
                                       u32(markers) == 0xBACCDEEFu && u32(markers + 4) == 0 &&
                                       u32(markers + 8) == 0xBACCBEEFu && u32(markers + 12) == 0;
                    if (!whole) {
                        // The records of the lap before that the cut one reached are damaged.
                        while (wrapped && !held.empty() && held.front().offset >= pos &&
                               held.front().offset < pos + written) {
                            held.pop_front();
                        }
                        break;
                    }
                }
                held.push_back({pos, time, size});
                if (wrapped && !overwroteAll) {
                    while (held.size() > 1 && held.front().offset - pos < size) {
                        held.pop_front();
                        if (held.front().offset == 16) {
                            overwroteAll = true;
                            break;
                        }
                    }
                }
                if (cut) break;
                pos += size;
                lapBytes += size;
                if (c.timeRing ? time - lapStart >= kLapNs : lapBytes >= kLapBytes) {
                    rewindDue = true;
                    lapStart = time;
                }
            }
            std::vector<std::pair<int64_t, int64_t>> wanted;
            for (const Written& w : held) {
                RawRecordHeader h;
                std::memcpy(&h, disk.data() + w.offset, sizeof h);
                if (h.kind != -4701) wanted.emplace_back(w.offset, w.time);
            }
            std::sort(wanted.begin(), wanted.end(), [](auto& a, auto& b) { return a.second < b.second; });

            const RawIndex index = index_of(disk);
            EXPECT_FALSE(index.fromFooter);
            std::vector<std::pair<int64_t, int64_t>> got;
            for (const RawIndexEntry& e : index.entries) got.emplace_back(e.offset, e.time);
            ASSERT_EQ(got, wanted) << (wrapped ? "wrapped" : "never wrapped") << ", " << disk.size() << " bytes";
            EXPECT_EQ(index.records, static_cast<int64_t>(held.size()));
        }
    }
}

// A source that clears the walk's flag once a read reaches `stopAt`: a playback stopped (a quit,
// a project change) while its thread walks a long file.
class StoppingSource final : public RawByteSource {
public:
    StoppingSource(const std::vector<uint8_t>& bytes, int64_t stopAt, std::atomic<bool>* keepWalking)
        : memory_(bytes.data(), static_cast<int64_t>(bytes.size())), stopAt_(stopAt), keepWalking_(keepWalking) {}
    int64_t size() const override { return memory_.size(); }
    bool readAt(int64_t offset, void* destination, int64_t count) override {
        // The footer's trailer (the last 8 bytes) is read first; the walk's reads are the others.
        if (offset < size() - 8) {
            if (offset >= stopAt_) keepWalking_->store(false);
            furthest = std::max(furthest, offset);
        }
        return memory_.readAt(offset, destination, count);
    }
    int64_t furthest = 0;  // of the walk's reads

private:
    RawMemorySource memory_;
    int64_t stopAt_;
    std::atomic<bool>* keepWalking_;
};

// The walk of a file without footer looks at the playback's running flag as it goes, so that
// the playback's stop does not wait for the rest of a long file (4 million records take
// seconds): once the flag is cleared it ends within a few thousand records, says it stopped,
// and nothing of it is logged. Without a flag the same file is walked to its end.
TEST_F(RawFileFormat, AWalkEndsSoonAfterItsPlaybackStops) {
    constexpr int64_t kRecords = 200000;
    constexpr int64_t kRecordSize = 64 + 8;
    Bytes out;
    out.u32(0xFEEDFEED).u32(0).i64(1714558830);
    out.b.reserve(static_cast<size_t>(16 + kRecords * kRecordSize));
    for (int64_t i = 0; i < kRecords; ++i) expected_record(out, {3, 0, 0, -4601, 0, i * 1000, pattern(8, 1), {}});

    std::atomic<bool> keepWalking{true};
    const int64_t stopAt = 16 + 1000 * kRecordSize;
    StoppingSource source(out.b, stopAt, &keepWalking);
    const RawIndex stopped = raw_build_index(source, std::nullopt, &keepWalking);
    EXPECT_TRUE(stopped.stopped);
    EXPECT_LT(source.furthest, stopAt + 8192 * kRecordSize) << "walked on to byte " << source.furthest;
    EXPECT_LT(stopped.records, kRecords);
    TestUtil::CountingLogCapture log;
    log_raw_index(stopped, "long.traw", source.size());
    EXPECT_EQ(log.all(), "");

    const RawIndex whole = index_of(out.b);
    EXPECT_FALSE(whole.stopped);
    EXPECT_EQ(whole.records, kRecords);
}

}  // namespace
}  // namespace Mirn

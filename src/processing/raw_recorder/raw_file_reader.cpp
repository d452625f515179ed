#include "processing/raw_recorder/raw_file_reader.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <limits>

#include "types/frame/video_capture_format.h"

namespace Mirn {

namespace {

// Texts as the playback source has always logged them; %s is the file's path.
const char* message_format(RawReadStatus status) {
    switch (status) {
        case RawReadStatus::ok: return "";
        case RawReadStatus::headerUnreadable: return "Failed to read metadata from file: %s";
        case RawReadStatus::notRawRecording: return "File is not a tivrek raw recording: %s";
        case RawReadStatus::footerUnreadable: return "Failed to read footer from file: %s";
        case RawReadStatus::footerCorrupt: return "File is corrupt: %s";
        case RawReadStatus::footerEmpty: return "Recording contains no frames";
        case RawReadStatus::indexEntryUnreadable: return "Failed to read index entry: %s";
        case RawReadStatus::indexedRecordUnreadable: return "Failed to read frame metadata from file: %s";
        case RawReadStatus::walkHeaderUnreadable: return "Failed to read RecordingMetadata from file: %s";
        case RawReadStatus::walkHeaderCorrupt: return "File is corrupt: %s";
        case RawReadStatus::unusable: return "Failed to parse from beginning - file is unusable: %s";
        case RawReadStatus::recordUnreadable: return "Failed to read frame metadata from file: %s";
        case RawReadStatus::recordCorrupt: return "File is corrupt: %s";
        case RawReadStatus::payloadUnreadable: return "Failed to frame read metadata from file: %s";
    }
    return "";
}

std::string printf_text(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string printf_text(const char* format, ...) {
    char buffer[256];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    return n > 0 ? std::string(buffer) : std::string();
}

void note(RawIndex& index, RawReadStatus status, int64_t offset, std::string detail) {
    index.problems.push_back({status, offset, std::move(detail)});
}

// Bytes from `offset` to the end of a source of `size` bytes; 0 for an offset outside it.
int64_t bytes_left(int64_t size, int64_t offset) { return offset < 0 || offset > size ? 0 : size - offset; }

void add_entry(RawIndex& index, const RawRecordHeader& header, int64_t offset, std::optional<int32_t> onlyKind) {
    index.records += 1;
    // Statistics records sit between the frames of a remote streamer's video file; its video's
    // playback steps over them, so they are neither indexed nor part of its time range.
    if (onlyKind ? header.kind != *onlyKind : header.kind == int32_t(RawRecordKind::streamer_statistics)) return;
    index.entries.push_back({offset, header.recordTime});
    if (header.recordTime < index.firstTime) index.firstTime = header.recordTime;
    if (header.recordTime > index.lastTime) index.lastTime = header.recordTime;
}

void clear_entries(RawIndex& index) {
    index.entries.clear();
    index.records = 0;
    index.firstTime = INT64_MAX;
    index.lastTime = INT64_MIN;
}

bool read_file_header(RawByteSource& source, RawIndex& index, RawReadStatus unreadable, RawReadStatus wrongMagic) {
    if (!source.readAt(0, &index.header, sizeof(RawFileHeader))) {
        note(index, unreadable, 0, printf_text("file of %lld bytes", static_cast<long long>(source.size())));
        return false;
    }
    if (index.header.magic != kRawFileMagic) {
        note(index, wrongMagic, 0, printf_text("file magic 0x%08X", index.header.magic));
        return false;
    }
    return true;
}

// The footer path: trailer, then every entry from the first to the last, each checked against
// the record it names. False (entries cleared) at the first step that fails.
bool read_footer(RawByteSource& source, RawIndex& index, std::optional<int32_t> onlyKind) {
    const int64_t size = source.size();
    RawFooterMarker trailer;
    const int64_t trailerOffset = size - int64_t{sizeof(RawFooterMarker)};
    if (trailerOffset < kRawFileHeaderSize || !source.readAt(trailerOffset, &trailer, sizeof(trailer))) {
        note(index, RawReadStatus::footerUnreadable, trailerOffset,
             printf_text("no footer trailer after the header in a file of %lld bytes", static_cast<long long>(size)));
        return false;
    }
    index.closed = trailer.magic == kRawFooterEndMagic;
    if (trailer.magic != kRawFooterEndMagic || trailer.count < 0) {
        note(index, RawReadStatus::footerCorrupt, trailerOffset,
             printf_text("footer trailer 0x%08X with count %d", trailer.magic, trailer.count));
        return false;
    }
    if (trailer.count == 0) {
        // A recording closed before its first record: the header and an empty footer, nothing
        // else. That is an empty file, not a damaged one.
        RawFooterMarker begin;
        const int64_t beginOffset = trailerOffset - int64_t{sizeof(RawFooterMarker)};
        if (beginOffset == kRawFileHeaderSize && source.readAt(beginOffset, &begin, sizeof(begin)) &&
            begin.magic == kRawFooterBeginMagic) {
            return true;
        }
        note(index, RawReadStatus::footerEmpty, trailerOffset, "footer with no index entries");
        return false;
    }
    // The entries lie directly before the trailer; a count that would put them into the header
    // cannot be right (and would make the loop below read far outside the file).
    const int64_t entryBytes = int64_t{trailer.count} * int64_t{sizeof(RawIndexEntry)};
    const int64_t entriesOffset = trailerOffset - entryBytes;
    if (entriesOffset < kRawFileHeaderSize) {
        note(index, RawReadStatus::indexEntryUnreadable, trailerOffset,
             printf_text("footer count %d needs %lld bytes of entries, the file has %lld", trailer.count,
                         static_cast<long long>(entryBytes), static_cast<long long>(size)));
        return false;
    }
    index.entries.reserve(static_cast<size_t>(trailer.count));
    for (int32_t i = 0; i < trailer.count; ++i) {
        const int64_t entryOffset = entriesOffset + int64_t{i} * int64_t{sizeof(RawIndexEntry)};
        RawIndexEntry entry;
        if (!source.readAt(entryOffset, &entry, sizeof(entry))) {
            note(index, RawReadStatus::indexEntryUnreadable, entryOffset, "index entry cut off");
            clear_entries(index);
            return false;
        }
        RawRecordHeader header;
        // Records end before the footer's opening marker.
        const int64_t recordsEnd = entriesOffset - int64_t{sizeof(RawFooterMarker)};
        if (entry.offset < kRawFileHeaderSize || entry.offset > recordsEnd - kRawRecordHeaderSize ||
            !source.readAt(entry.offset, &header, sizeof(header))) {
            note(index, RawReadStatus::indexedRecordUnreadable, entryOffset,
                 printf_text("index entry %d names offset %lld, outside the records", i,
                             static_cast<long long>(entry.offset)));
            clear_entries(index);
            return false;
        }
        if (header.magic != kRawRecordMagic) {
            note(index, RawReadStatus::footerCorrupt, entry.offset,
                 printf_text("index entry %d names a record with magic 0x%08X", i, header.magic));
            clear_entries(index);
            return false;
        }
        add_entry(index, header, entry.offset, onlyKind);
    }
    return true;
}

}  // namespace

// ---- sources ------------------------------------------------------------------------------

RawFileSource::~RawFileSource() {
    if (file_) std::fclose(file_);
}

bool RawFileSource::open(const std::string& path) {
    if (file_) std::fclose(file_);
    file_ = std::fopen(path.c_str(), "rb");
    size_ = 0;
    position_ = -1;
    if (!file_) return false;
    if (fseeko(file_, 0, SEEK_END) != 0) {
        std::fclose(file_);
        file_ = nullptr;
        return false;
    }
    const off_t end = ftello(file_);
    if (end < 0) {
        std::fclose(file_);
        file_ = nullptr;
        return false;
    }
    size_ = static_cast<int64_t>(end);
    position_ = size_;
    return true;
}

bool RawFileSource::readAt(int64_t offset, void* destination, int64_t count) {
    if (!file_ || offset < 0 || count < 0 || offset > size_ || count > size_ - offset) return false;
    if (count == 0) return true;
    if (position_ != offset) {
        if (fseeko(file_, static_cast<off_t>(offset), SEEK_SET) != 0) {
            position_ = -1;
            return false;
        }
    }
    const size_t got = std::fread(destination, 1, static_cast<size_t>(count), file_);
    position_ = got == static_cast<size_t>(count) ? offset + count : -1;
    return got == static_cast<size_t>(count);
}

bool RawMemorySource::readAt(int64_t offset, void* destination, int64_t count) {
    if (offset < 0 || count < 0 || offset > size_ || count > size_ - offset) return false;
    if (count > 0) std::memcpy(destination, data_ + offset, static_cast<size_t>(count));
    return true;
}

// ---- messages -----------------------------------------------------------------------------

std::string raw_read_text(RawReadStatus status, const std::string& path) {
    const char* format = message_format(status);
    if (std::strstr(format, "%s") == nullptr) return format;
    std::string text = format;
    text.replace(text.find("%s"), 2, path);
    return text;
}

bool raw_read_is_warning(RawReadStatus status) { return status == RawReadStatus::footerEmpty; }

// ---- index ------------------------------------------------------------------------------

namespace {

// The end of the whole record that starts at `position`, 0 when none starts there: its header,
// a payload within the file, and both metadata markers with the same size.
int64_t whole_record_end(RawByteSource& source, int64_t size, int64_t position, RawRecordHeader* header) {
    if (!source.readAt(position, header, sizeof(RawRecordHeader)) || header->magic != kRawRecordMagic) return 0;
    // Each step checks a size before it is added, so no sum below can pass the file's size.
    if (header->payloadSize < 0 || header->payloadSize > bytes_left(size, position + kRawRecordHeaderSize)) return 0;
    const int64_t beginOffset = position + kRawRecordHeaderSize + header->payloadSize;
    RawMetadataMarker begin;
    if (!source.readAt(beginOffset, &begin, sizeof(begin)) || begin.magic != kRawMetadataBeginMagic) return 0;
    const int64_t metadataOffset = beginOffset + int64_t{sizeof(begin)};
    if (int64_t{begin.size} > bytes_left(size, metadataOffset)) return 0;
    const int64_t endOffset = metadataOffset + int64_t{begin.size};
    RawMetadataMarker end;
    if (!source.readAt(endOffset, &end, sizeof(end)) || end.magic != kRawMetadataEndMagic || end.size != begin.size) {
        return 0;
    }
    return endOffset + int64_t{sizeof(end)};
}

bool stop_asked(const std::atomic<bool>* keepWalking) {
    return keepWalking != nullptr && !keepWalking->load(std::memory_order_relaxed);
}

// The first offset after `position` at which a whole record starts whose time is before
// `before`, -1 when none does, when the first whole record found is not that old, or when the
// walk was told to stop (then `stopped` is set). The bytes are searched in blocks for the
// record magic; each place that holds it is checked as a whole record, so a magic that happens
// to lie in a payload is passed over.
int64_t next_older_record(RawByteSource& source, int64_t size, int64_t position, int64_t before,
                          const std::atomic<bool>* keepWalking, bool* stopped) {
    constexpr int64_t kBlock = 1 << 16;
    uint8_t magic[4];
    std::memcpy(magic, &kRawRecordMagic, sizeof magic);
    std::vector<uint8_t> block;
    for (int64_t at = position + 1; at + kRawRecordHeaderSize <= size;) {
        if (stop_asked(keepWalking)) {
            *stopped = true;
            return -1;
        }
        const int64_t count = std::min(kBlock, size - at);
        block.resize(static_cast<size_t>(count));
        if (!source.readAt(at, block.data(), count)) return -1;
        const uint8_t* data = block.data();
        for (int64_t i = 0; i + 4 <= count; ++i) {
            const void* hit = std::memchr(data + i, magic[0], static_cast<size_t>(count - 3 - i));
            if (hit == nullptr) break;
            i = static_cast<const uint8_t*>(hit) - data;
            if (std::memcmp(data + i, magic, sizeof magic) != 0) continue;
            RawRecordHeader header;
            if (whole_record_end(source, size, at + i, &header) > 0) return header.recordTime < before ? at + i : -1;
        }
        // The last three bytes may begin a magic that ends in the next block.
        at += count > 3 ? count - 3 : count;
    }
    return -1;
}

}  // namespace

namespace {

// Records of one stream may reach the recorder slightly out of time order (a streamer's
// statistics and frames come from two threads, each timed before it queues); a step back in time
// shorter than this is such disorder, never the start of another lap (a time ring's lap lasts a
// second or more).
constexpr int64_t kLapDisorderNs = 50000000;

struct WalkedRecord {
    int64_t offset = 0;
    RawRecordHeader header;
};

// a - b, held at the ends of the i64 range: record times come from the file, whatever they are.
int64_t time_difference(int64_t a, int64_t b) {
    int64_t out = 0;
    if (!__builtin_sub_overflow(a, b, &out)) return out;
    return a > b ? INT64_MAX : INT64_MIN;
}

// The largest step forward in time between neighbouring records of a run.
int64_t largest_step(const std::vector<WalkedRecord>& run) {
    int64_t largest = 0;
    for (size_t i = 1; i < run.size(); ++i) {
        largest = std::max(largest, time_difference(run[i].header.recordTime, run[i - 1].header.recordTime));
    }
    return largest;
}

}  // namespace

RawIndex raw_walk_records(RawByteSource& source, std::optional<int32_t> onlyKind,
                          const std::atomic<bool>* keepWalking) {
    RawIndex index;
    index.walkEnd = 0;
    if (!read_file_header(source, index, RawReadStatus::walkHeaderUnreadable, RawReadStatus::walkHeaderCorrupt)) {
        return index;
    }
    const int64_t size = source.size();
    int64_t position = kRawFileHeaderSize;
    // Checked every so many records: a walk through millions of them takes seconds, and a
    // playback that stops must not wait for it.
    constexpr int64_t kStopCheck = 4096;
    int64_t sinceCheck = 0;
    // The newest lap: the whole records from offset 16 on. In a ring buffer that wrapped, the
    // lap before it follows from where the writer stood: the rest of the record it was
    // overwriting (no whole record starts there), or, where the records happen to line up, at
    // once a whole record much older than the one before it.
    std::vector<WalkedRecord> newest;
    std::vector<WalkedRecord> older;
    int64_t newestEnd = position;
    int64_t olderEnd = position;
    bool olderAfterGap = false;  // the older lap was found past bytes that hold no whole record
    std::vector<WalkedRecord>* run = &newest;
    while (position < size) {
        if (++sinceCheck == kStopCheck) {
            sinceCheck = 0;
            if (stop_asked(keepWalking)) {
                index.stopped = true;
                break;
            }
        }
        WalkedRecord record{position, {}};
        const int64_t end = whole_record_end(source, size, position, &record.header);
        if (end > 0) {
            const int64_t time = record.header.recordTime;
            if (!run->empty()) {
                const int64_t lapStart = newest.empty() ? INT64_MAX : newest.front().header.recordTime;
                const int64_t previous = run->back().header.recordTime;
                const bool stepBack = time_difference(previous, time) > kLapDisorderNs;
                if (run == &newest && time < lapStart && stepBack) {
                    run = &older;
                } else if (run == &older && stepBack) {
                    // The lap before that one: what the last two laps left of it was dropped
                    // from the ring's index at its writer's rewind, long before the kill.
                    break;
                } else if (run == &older && !newest.empty() && time_difference(time, lapStart) >= kLapDisorderNs) {
                    // Newer than the newest lap's start: no lap ended here, the step back was
                    // disorder after all (a recording that was never a ring buffer).
                    if (olderAfterGap) break;
                    newest.insert(newest.end(), older.begin(), older.end());
                    older.clear();
                    run = &newest;
                }
            }
            run->push_back(record);
            position = end;
            (run == &newest ? newestEnd : olderEnd) = end;
            continue;
        }
        // No whole record here: the cut end of a killed recording, damage, or, in a ring buffer
        // that wrapped, where the writer stood. There the rest of a record of the lap before
        // lies, partly overwritten, and after it that lap's whole records up to its end, all
        // older than the newer lap's first record at the file's start. Only such records are
        // taken: a record written after the damage of a plain file is no older lap. Past the end
        // of the lap before, only older laps lie: the walk ends there. A ring killed in the first
        // record of a lap holds no whole record of it: the lap before starts after that record.
        if (run == &older) break;
        const int64_t lapStart = newest.empty() ? INT64_MAX : newest.front().header.recordTime;
        const int64_t next = next_older_record(source, size, position, lapStart, keepWalking, &index.stopped);
        if (next < 0) break;
        index.skippedBytes += next - position;
        position = next;
        olderAfterGap = true;
        run = &older;
    }
    if (!older.empty() && !newest.empty()) {
        // The lap before the newest ends one record before the newest lap's first: its writer
        // rewound right after writing its last record. A run that ends a whole lap earlier is
        // of a lap before that one (the newest lap has already overwritten all of the lap before
        // it, a lap of a time ring that took fewer bytes), and the ring's index had dropped it.
        const int64_t gap = time_difference(newest.front().header.recordTime, older.back().header.recordTime);
        const int64_t step = std::max(largest_step(newest), largest_step(older));
        const int64_t bound = step > INT64_MAX / 2 ? INT64_MAX : std::max(kLapDisorderNs, 2 * step);
        index.ringLaps = gap <= bound ? 2 : 1;
        if (index.ringLaps == 1) older.clear();
    } else if (olderAfterGap) {
        index.ringLaps = 1;
    }
    index.walkEnd = older.empty() ? newestEnd : olderEnd;
    for (const std::vector<WalkedRecord>* lap : {&newest, &older}) {
        for (const WalkedRecord& r : *lap) add_entry(index, r.header, r.offset, onlyKind);
    }
    // A ring buffer that wrapped holds its older lap behind the newer one; playback takes the
    // records in time.
    const bool olderBehind =
        !index.entries.empty() && std::any_of(index.entries.begin(), index.entries.end(), [&](const RawIndexEntry& e) {
            return e.time < index.entries.front().time;
        });
    if (olderBehind) {
        std::stable_sort(index.entries.begin(), index.entries.end(),
                         [](const RawIndexEntry& a, const RawIndexEntry& b) { return a.time < b.time; });
    }
    return index;
}

RawIndex raw_build_index(RawByteSource& source, std::optional<int32_t> onlyKind,
                         const std::atomic<bool>* keepWalking) {
    RawIndex index;
    if (!read_file_header(source, index, RawReadStatus::headerUnreadable, RawReadStatus::notRawRecording)) {
        return index;
    }
    if (read_footer(source, index, onlyKind)) {
        index.fromFooter = true;
        return index;
    }
    RawIndex walked = raw_walk_records(source, onlyKind, keepWalking);
    if (walked.stopped) return walked;
    walked.closed = index.closed;
    walked.problems.insert(walked.problems.begin(), index.problems.begin(), index.problems.end());
    if (!walked.usable()) {
        note(walked, RawReadStatus::unusable, walked.walkEnd, "no complete record after the header");
    }
    return walked;
}

// ---- records ----------------------------------------------------------------------------

int64_t raw_picture_bytes(int32_t kind, int32_t width, int32_t height) {
    if (!raw_kind_is_recorded_format(kind) || width <= 0 || height <= 0) return 0;
    return frame_byte_size(static_cast<VideoCaptureFormat>(kind), width, height);
}

RawRecordRead raw_read_record(RawByteSource& source, int64_t offset, RawRecordHeader* header,
                              std::vector<uint8_t>* payload, std::vector<uint8_t>* metadata) {
    const int64_t size = source.size();
    if (!source.readAt(offset, header, sizeof(RawRecordHeader))) {
        return {RawReadStatus::recordUnreadable,
                printf_text("record header at offset %lld lies beyond the %lld bytes of the file",
                            static_cast<long long>(offset), static_cast<long long>(size))};
    }
    if (header->magic != kRawRecordMagic) {
        return {RawReadStatus::recordCorrupt,
                printf_text("record at offset %lld has magic 0x%08X", static_cast<long long>(offset), header->magic)};
    }
    const int64_t left = bytes_left(size, offset + kRawRecordHeaderSize);
    if (header->payloadSize < 0 || header->payloadSize > left ||
        header->payloadSize > std::numeric_limits<int32_t>::max()) {
        return {RawReadStatus::recordCorrupt,
                printf_text("record at offset %lld: payload of %lld bytes exceeds the %lld bytes left",
                            static_cast<long long>(offset), static_cast<long long>(header->payloadSize),
                            static_cast<long long>(left))};
    }
    if (raw_kind_is_recorded_format(header->kind)) {
        const int64_t needed = raw_picture_bytes(header->kind, header->width, header->height);
        if (needed <= 0 || header->payloadSize < needed) {
            return {RawReadStatus::recordCorrupt,
                    printf_text("record at offset %lld: %s picture of %d x %d needs %lld bytes, the payload has %lld",
                                static_cast<long long>(offset),
                                video_capture_format_name(static_cast<VideoCaptureFormat>(header->kind)),
                                header->width, header->height, static_cast<long long>(needed),
                                static_cast<long long>(header->payloadSize))};
        }
    }
    payload->resize(static_cast<size_t>(header->payloadSize));
    if (!source.readAt(offset + kRawRecordHeaderSize, payload->data(), header->payloadSize)) {
        return {RawReadStatus::payloadUnreadable,
                printf_text("payload of the record at offset %lld cannot be read", static_cast<long long>(offset))};
    }
    if (metadata) {
        const int64_t beginOffset = offset + kRawRecordHeaderSize + header->payloadSize;
        RawMetadataMarker begin;
        RawMetadataMarker end;
        const bool beginOk = source.readAt(beginOffset, &begin, sizeof(begin)) && begin.magic == kRawMetadataBeginMagic;
        const int64_t metadataOffset = beginOffset + int64_t{sizeof(begin)};
        if (!beginOk || int64_t{begin.size} > bytes_left(size, metadataOffset)) {
            return {RawReadStatus::recordCorrupt,
                    printf_text("record at offset %lld: no metadata block after the payload",
                                static_cast<long long>(offset))};
        }
        metadata->resize(begin.size);
        const int64_t endOffset = metadataOffset + int64_t{begin.size};
        if (!source.readAt(metadataOffset, metadata->data(), begin.size) ||
            !source.readAt(endOffset, &end, sizeof(end)) || end.magic != kRawMetadataEndMagic ||
            end.size != begin.size) {
            metadata->clear();
            return {RawReadStatus::recordCorrupt,
                    printf_text("record at offset %lld: metadata block of %u bytes is not closed",
                                static_cast<long long>(offset), begin.size)};
        }
    }
    return {};
}

}  // namespace Mirn

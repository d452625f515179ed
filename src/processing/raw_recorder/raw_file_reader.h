#pragma once
// Reading stream files (.traw). Nothing read from a file is trusted: an index entry, a record
// size or a footer count is checked against the bytes that are really there before it is used,
// so a truncated, half-written or damaged file gives an error result, never a read outside a
// buffer, an unbounded allocation or a fatal stop. The reader logs nothing itself: it reports
// what it met (a status and the byte offset where) and the caller logs it with the file's path,
// using the message texts of raw_read_text. This keeps the reader free of the program's
// services, so the fuzz target builds it alone.
//
// One thread per source and per index; sources and indexes are not shared.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "processing/raw_recorder/raw_file_format.h"

namespace Mirn {

// Random access to the bytes of one stream file.
class RawByteSource {
public:
    virtual ~RawByteSource() = default;
    // Bytes in the source, taken when it was opened (a file still being written may grow; the
    // reader looks only at what was there).
    virtual int64_t size() const = 0;
    // Exactly `count` bytes from `offset` on; false when they are not all there.
    virtual bool readAt(int64_t offset, void* destination, int64_t count) = 0;
};

// A file opened for reading ("rb").
class RawFileSource final : public RawByteSource {
public:
    RawFileSource() = default;
    ~RawFileSource() override;
    RawFileSource(const RawFileSource&) = delete;
    RawFileSource& operator=(const RawFileSource&) = delete;

    // False when the file cannot be opened or its size not found.
    bool open(const std::string& path);
    bool isOpen() const { return file_ != nullptr; }
    int64_t size() const override { return size_; }
    bool readAt(int64_t offset, void* destination, int64_t count) override;

private:
    std::FILE* file_ = nullptr;
    int64_t size_ = 0;
    int64_t position_ = -1;  // where the stream stands; -1 unknown (saves a seek per sequential read)
};

// Bytes in memory (not copied; they must outlive the source).
class RawMemorySource final : public RawByteSource {
public:
    RawMemorySource(const uint8_t* data, int64_t size) : data_(data), size_(size < 0 ? 0 : size) {}
    int64_t size() const override { return size_; }
    bool readAt(int64_t offset, void* destination, int64_t count) override;

private:
    const uint8_t* data_;
    int64_t size_;
};

// What reading met. The order follows the reading steps; raw_read_text gives each its message.
enum class RawReadStatus : int32_t {
    ok = 0,
    headerUnreadable,         // the first 16 bytes cannot be read
    notRawRecording,          // header magic wrong
    footerUnreadable,         // no trailer after the header
    footerCorrupt,            // trailer magic wrong, impossible count, or an indexed record's magic wrong
    footerEmpty,              // N is 0 (a warning: the walk follows)
    indexEntryUnreadable,     // an index entry lies outside the file
    indexedRecordUnreadable,  // an indexed record header lies outside the file
    walkHeaderUnreadable,     // walk: the 16-byte file header unreadable
    walkHeaderCorrupt,        // walk: header magic wrong
    unusable,                 // neither the footer nor the walk gave an entry
    recordUnreadable,         // a record header cannot be read
    recordCorrupt,            // a record's magic, payload size or metadata markers are wrong
    payloadUnreadable,        // a record's payload cannot be read
};

// The message of a status for the file at `path` ("File is corrupt: <path>"); "" for ok.
std::string raw_read_text(RawReadStatus status, const std::string& path);
// Whether the status is logged as a warning rather than an error.
bool raw_read_is_warning(RawReadStatus status);

// One thing the reader met: what, at which byte offset, and a line that says why in numbers
// ("payload of 4096 bytes at offset 80 exceeds the 100 bytes left").
struct RawReadProblem {
    RawReadStatus status = RawReadStatus::ok;
    int64_t offset = 0;
    std::string detail;
};

struct RawIndex {
    RawFileHeader header;
    std::vector<RawIndexEntry> entries;  // in file order; the records the index keeps (below)
    int64_t firstTime = INT64_MAX;       // smallest and largest entry time (INT64_MAX / INT64_MIN
    int64_t lastTime = INT64_MIN;        // while there are no entries)
    int64_t records = 0;                 // whole records of every kind, kept or not
    bool fromFooter = false;             // false: rebuilt by walking the records
    bool closed = false;                 // the file ends with the footer's closing marker
    int64_t walkEnd = 0;                 // after a walk: the end of the last complete record
    // After a walk: bytes passed over between whole records (in a ring buffer that wrapped, the
    // rest of the record its writer was overwriting); the records after them are indexed too.
    int64_t skippedBytes = 0;
    // After a walk of a ring buffer that wrapped: the laps it plays, 2 (the newest and what is
    // left of the one before) or 1 (the newest alone: what follows it is older than the lap
    // before); 0 for a file that shows no wrap.
    int32_t ringLaps = 0;
    // The walk ended early because it was told to stop: the index is incomplete, and the caller,
    // which is stopping, says nothing of it.
    bool stopped = false;
    std::vector<RawReadProblem> problems;  // in the order met, for the caller to log

    // A file is usable while it holds one whole record of any kind: a remote streamer's video
    // file of statistics alone has no entry for the video, yet its statistics play.
    bool usable() const { return records > 0; }
};

// The index of a stream file: from its footer, else (when any footer step fails) by walking
// the records from offset 16, keeping every record that is complete up to its closing marker.
// The entries are those of every kind but -4701 (a video's frames; the statistics between a
// remote streamer's frames are stepped over), or with `onlyKind` those of that kind alone (a
// side stream's records). A file whose header is unreadable or wrong gives no entries. A walk
// looks at `keepWalking` (when given) as it goes and ends soon after it is cleared (stopped).
RawIndex raw_build_index(RawByteSource& source, std::optional<int32_t> onlyKind = std::nullopt,
                         const std::atomic<bool>* keepWalking = nullptr);

// The records of the file by walking from offset 16 (what raw_build_index falls back to). A
// record counts once its closing marker has been read with the size of its opening marker.
// A ring buffer killed after it wrapped holds its newest lap from offset 16 up to where its
// writer stood, then the rest of the lap before, and past that lap's end the remains of older,
// longer laps (a time ring's laps differ in bytes). The walk takes what the ring's own index
// held: the newest lap, then, contiguous from the write position, the lap before it, up to that
// lap's end (where no whole record starts, or a record is older than the one before it), and
// nothing further. The lap before is found past the overwritten record's rest as the first
// whole record older than the file's first one; where the records line up, as a whole record
// older than both the file's first and the one before it. It is taken only when it ends where
// the newest lap begins (within twice the largest step between the records of either lap):
// otherwise the newest lap has overwritten all of it, and what follows is an older lap's. The
// entries are then put in time order (oldest first). A ring killed while it wrote the first
// record of a lap holds no whole record of that lap: what follows the cut record is the lap
// before. A plain file is walked up to its first damage, as before.
// Worst cases: a step back in time shorter than 50 ms is taken for disorder, never a lap's
// end, so in a ring whose laps last less than that (a size ring of huge pictures) a few older
// records may play too; and a plain file whose first records come more than 50 ms out of order
// twice before one passes the file's first time plays only up to the second such step (records
// are stamped as they arrive, so that takes a thread held up that long between its stamp and
// the queue, twice, at the recording's start).
RawIndex raw_walk_records(RawByteSource& source, std::optional<int32_t> onlyKind = std::nullopt,
                          const std::atomic<bool>* keepWalking = nullptr);

// One record read at an index entry's offset. Checks, in this order: the header can be read,
// its magic, a payload size that is not negative, fits an i32 and does not exceed the bytes
// left in the file, and for a raw picture kind a size and payload that hold the picture; then
// reads the payload into `payload` (resized, never beyond the file's size). With `metadata`,
// also the metadata block: both markers and their sizes must be right. Unknown kinds are the
// caller's.
struct RawRecordRead {
    RawReadStatus status = RawReadStatus::ok;
    std::string detail;
};
RawRecordRead raw_read_record(RawByteSource& source, int64_t offset, RawRecordHeader* header,
                              std::vector<uint8_t>* payload, std::vector<uint8_t>* metadata = nullptr);

// The bytes a raw picture of that kind and size needs in a payload (tight rows, planes back to
// back); 0 for a kind that is not a recorded pixel format or a size that is not positive or
// too large.
int64_t raw_picture_bytes(int32_t kind, int32_t width, int32_t height);

}  // namespace Mirn

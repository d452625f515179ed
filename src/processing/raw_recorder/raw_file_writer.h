#pragma once
// Writing one stream file (.traw): the file header, records and the footer, through a buffer of
// our own over the file descriptor. Owning the buffer means that after a failed write (a full
// disk, a file size limit) the writer knows exactly which bytes the system took, so the raw
// recorder can cut the file back to its last complete record and keep it readable. Small pieces
// (headers, markers, small payloads) are gathered in the buffer; a large payload goes to the
// system in one write without another copy. The buffer is also handed to the system once its
// oldest byte has waited kMaxBufferedNs (flushIfDue, from the record thread's loop), so a slow
// stream, which would take many seconds to fill it, is in the file within a second: a full disk
// then costs only what came after it filled, and a killed process only the last moments. Nothing
// is flushed to the device.
//
// Writes ask the system not to keep the bytes cached once they are on the disk (RWF_DONTCACHE,
// where the kernel and file system have it): a recording is written once and read much later, and
// filling the page cache with it made each 1080p picture cost several milliseconds of the record
// thread's CPU in page allocation and reclaim, three times the uncached write, which on a busy
// machine let the queue run full. Where the flag is refused the writes are ordinary ones.
//
// One thread at a time (the recorder's record thread).

#include <cstdint>
#include <string>
#include <vector>

#include "processing/raw_recorder/raw_file_format.h"

namespace Mirn {

class RawStreamWriter {
public:
    static constexpr int64_t kBufferBytes = int64_t{256} << 10;
    // The longest that a byte waits in the buffer, given a flushIfDue at least this often.
    static constexpr int64_t kMaxBufferedNs = 500000000;

    RawStreamWriter() = default;
    ~RawStreamWriter();  // closes without a footer (what was written stays)
    RawStreamWriter(RawStreamWriter&& other) noexcept;
    RawStreamWriter& operator=(RawStreamWriter&& other) noexcept;
    RawStreamWriter(const RawStreamWriter&) = delete;
    RawStreamWriter& operator=(const RawStreamWriter&) = delete;

    // Creates or empties the file; false (errorCode set) when it cannot be opened.
    bool open(const std::string& path);
    bool isOpen() const { return fd_ >= 0; }
    const std::string& path() const { return path_; }

    bool writeHeader(const RawFileHeader& header) { return write(&header, sizeof(header)); }
    // One whole record at the current position: header, payload, metadata markers and bytes.
    // header.payloadSize is the payload's length.
    bool writeRecord(const RawRecordHeader& header, const uint8_t* payload, const uint8_t* metadata,
                     uint32_t metadataSize);
    // {0xABCDFEED, 0}, the entries and {0xDCBAFEED, count} at the current position.
    bool writeFooter(const RawIndexEntry* entries, int32_t count);

    bool write(const void* data, int64_t count);
    bool flush();
    // Flushes when the buffer's oldest byte came kMaxBufferedNs or more before `nowNs`
    // (time_now_ns); true when nothing was due or the flush succeeded.
    bool flushIfDue(uint64_t nowNs);
    // Bytes waiting in the buffer.
    int64_t buffered() const { return static_cast<int64_t>(buffer_.size()); }
    // Flushes, then moves the position.
    bool seek(int64_t position);
    // Sets the file's length (cutting or extending it) and moves the position there. Bytes still
    // in the buffer are given up; after a failed write this cleans the file up to `size`, and a
    // successful truncate clears the failure, so a footer can follow.
    bool truncate(int64_t size);
    // Flushes and closes; false when this or any earlier step failed.
    bool close();

    int64_t position() const { return position_; }  // where the next byte goes
    // The system took every byte from the last seek up to here; after a failed write, the bytes
    // at and beyond it are missing or partial.
    int64_t acceptedEnd() const { return accepted_; }
    bool failed() const { return errorCode_ != 0; }
    int errorCode() const { return errorCode_; }  // errno of the first failure, 0 when none

private:
    bool writeThrough(const void* data, int64_t count);
    void fail(int code);

    int fd_ = -1;
    bool uncached_ = true;  // cleared for good when the system refuses uncached writes
    std::string path_;
    std::vector<uint8_t> buffer_;  // bytes not yet handed to the system; they follow accepted_
    uint64_t bufferedSinceNs_ = 0;  // when the oldest byte in buffer_ came (time_now_ns)
    int64_t position_ = 0;
    int64_t accepted_ = 0;
    int errorCode_ = 0;
};

}  // namespace Mirn

/*
 * Gathers small writes in a memory buffer and passes them to one file descriptor when the next
 * piece would not fit, when the oldest byte has waited long enough, or ahead of a large payload
 * that bypasses the buffer. position_ counts the bytes taken from callers and accepted_ those the
 * kernel took, so the two differ by what is still buffered or was lost to an error. The first
 * error sticks: writing, flushing and seeking then refuse until open or truncate clears it.
 */
#include "processing/raw_recorder/raw_file_writer.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "utils/chrono.h"

namespace Mirn {

namespace {

// Payloads from this size on skip the buffer (one copy fewer, one write for the frame). The
// buffer itself stays small, so a process that dies loses little that it had accepted.
constexpr int64_t kDirectWriteBytes = 64 * 1024;

// Linux's per-write flag for buffered writes whose pages leave the cache once written back
// (linux/fs.h from 6.14 on; older kernels and file systems without it answer EOPNOTSUPP).
#ifndef RWF_DONTCACHE
constexpr int RWF_DONTCACHE = 0x00000080;
#endif

}  // namespace

// The result of close is lost here, so a caller that must know whether the last bytes were written
// calls close itself first.
RawStreamWriter::~RawStreamWriter() { close(); }

RawStreamWriter::RawStreamWriter(RawStreamWriter&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      uncached_(other.uncached_),
      path_(std::move(other.path_)),
      buffer_(std::move(other.buffer_)),
      bufferedSinceNs_(other.bufferedSinceNs_),
      position_(other.position_),
      accepted_(other.accepted_),
      errorCode_(other.errorCode_) {}

RawStreamWriter& RawStreamWriter::operator=(RawStreamWriter&& other) noexcept {
    if (this != &other) {
        // Flushes and closes this object's own file before its descriptor is overwritten, which
        // would otherwise leak.
        close();
        fd_ = std::exchange(other.fd_, -1);
        uncached_ = other.uncached_;
        path_ = std::move(other.path_);
        buffer_ = std::move(other.buffer_);
        bufferedSinceNs_ = other.bufferedSinceNs_;
        position_ = other.position_;
        accepted_ = other.accepted_;
        errorCode_ = other.errorCode_;
    }
    return *this;
}

void RawStreamWriter::fail(int code) {
    // Keeps the first cause; a code of 0 becomes EIO, since 0 means no error.
    if (errorCode_ == 0) errorCode_ = code != 0 ? code : EIO;
}

bool RawStreamWriter::open(const std::string& path) {
    close();
    path_ = path;
    position_ = accepted_ = 0;
    errorCode_ = 0;
    buffer_.clear();
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        fail(errno);
        return false;
    }
    buffer_.reserve(static_cast<size_t>(kBufferBytes));
    return true;
}

bool RawStreamWriter::writeThrough(const void* data, int64_t count) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (count > 0) {
        iovec piece{const_cast<uint8_t*>(bytes), static_cast<size_t>(count)};
        // Offset -1: at the file position, which the write moves on, as write() does.
        ssize_t taken = pwritev2(fd_, &piece, 1, -1, uncached_ ? RWF_DONTCACHE : 0);
        // Nothing was taken, so the same bytes are tried again without the flag, which stays off
        // for later writes. A second EINVAL is then a real failure.
        if (taken < 0 && uncached_ && (errno == EOPNOTSUPP || errno == EINVAL)) {
            uncached_ = false;
            continue;
        }
        if (taken < 0 && errno == EINTR) continue;
        if (taken <= 0) {
            // A result of 0 sets no errno, and retrying it could loop forever, so it is recorded
            // as a full disk.
            fail(taken < 0 ? errno : ENOSPC);
            return false;
        }
        // A short write goes round again: with 60000 of 100000 bytes taken, the next pass offers
        // the remaining 40000.
        accepted_ += taken;
        bytes += taken;
        count -= taken;
    }
    return true;
}

bool RawStreamWriter::flush() {
    if (fd_ < 0 || failed()) return false;
    if (buffer_.empty()) return true;
    const bool ok = writeThrough(buffer_.data(), static_cast<int64_t>(buffer_.size()));
    // Emptied even after a failure: part may already be in the file, and a retry would write it
    // twice.
    buffer_.clear();
    return ok;
}

bool RawStreamWriter::flushIfDue(uint64_t nowNs) {
    // Compared as a sum because nowNs may be older than bufferedSinceNs_, and an unsigned
    // difference would wrap to a huge age.
    if (buffer_.empty() || nowNs < bufferedSinceNs_ + static_cast<uint64_t>(kMaxBufferedNs)) return true;
    return flush();
}

bool RawStreamWriter::write(const void* data, int64_t count) {
    if (fd_ < 0 || failed() || count < 0) return false;
    if (count == 0) return true;
    if (count >= kDirectWriteBytes) {
        // Earlier buffered bytes must reach the file before this payload to keep the order.
        if (!flush()) return false;
        position_ += count;
        return writeThrough(data, count);
    }
    if (static_cast<int64_t>(buffer_.size()) + count > kBufferBytes && !flush()) return false;
    if (buffer_.empty()) bufferedSinceNs_ = time_now_ns();
    const auto* bytes = static_cast<const uint8_t*>(data);
    buffer_.insert(buffer_.end(), bytes, bytes + count);
    position_ += count;
    return true;
}

bool RawStreamWriter::writeRecord(const RawRecordHeader& header, const uint8_t* payload, const uint8_t* metadata,
                                  uint32_t metadataSize) {
    const RawMetadataMarker begin{kRawMetadataBeginMagic, metadataSize};
    const RawMetadataMarker end{kRawMetadataEndMagic, metadataSize};
    // With no metadata the pointer may be null, as write returns on a count of 0 before using it;
    // both markers are still written.
    return write(&header, sizeof(header)) && write(payload, header.payloadSize) && write(&begin, sizeof(begin)) &&
           write(metadata, metadataSize) && write(&end, sizeof(end));
}

bool RawStreamWriter::writeFooter(const RawIndexEntry* entries, int32_t count) {
    const RawFooterMarker begin{kRawFooterBeginMagic, 0};
    const RawFooterMarker end{kRawFooterEndMagic, count};
    return write(&begin, sizeof(begin)) && write(entries, int64_t{count} * int64_t{sizeof(RawIndexEntry)}) &&
           write(&end, sizeof(end));
}

bool RawStreamWriter::seek(int64_t position) {
    // Buffered bytes belong at the old position, so they go out before the move.
    if (!flush()) return false;
    if (lseek(fd_, static_cast<off_t>(position), SEEK_SET) < 0) {
        fail(errno);
        return false;
    }
    position_ = accepted_ = position;
    return true;
}

bool RawStreamWriter::truncate(int64_t size) {
    if (fd_ < 0) return false;
    buffer_.clear();
    errorCode_ = 0;
    // ftruncate leaves the file position alone: cut from 1000 to 600 bytes without the seek, the
    // next write would land at 1000 behind 400 zero bytes.
    if (ftruncate(fd_, static_cast<off_t>(size)) != 0 || lseek(fd_, static_cast<off_t>(size), SEEK_SET) < 0) {
        fail(errno);
        return false;
    }
    position_ = accepted_ = size;
    return true;
}

bool RawStreamWriter::close() {
    if (fd_ < 0) return !failed();
    flush();
    if (::close(fd_) != 0) fail(errno);
    fd_ = -1;
    buffer_.clear();
    return !failed();
}

}  // namespace Mirn

#include "processing/raw_recorder/raw_file_writer.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

namespace Mirn {

namespace {

// Payloads from this size on skip the buffer (one copy fewer, one write for the frame). The
// buffer itself stays small, so a process that dies loses little that it had accepted.
constexpr int64_t kDirectWriteBytes = 64 * 1024;

}  // namespace

RawStreamWriter::~RawStreamWriter() { close(); }

RawStreamWriter::RawStreamWriter(RawStreamWriter&& other) noexcept
    : file_(std::exchange(other.file_, nullptr)),
      path_(std::move(other.path_)),
      buffer_(std::move(other.buffer_)),
      position_(other.position_),
      accepted_(other.accepted_),
      errorCode_(other.errorCode_) {}

RawStreamWriter& RawStreamWriter::operator=(RawStreamWriter&& other) noexcept {
    if (this != &other) {
        close();
        file_ = std::exchange(other.file_, nullptr);
        path_ = std::move(other.path_);
        buffer_ = std::move(other.buffer_);
        position_ = other.position_;
        accepted_ = other.accepted_;
        errorCode_ = other.errorCode_;
    }
    return *this;
}

void RawStreamWriter::fail(int code) {
    if (errorCode_ == 0) errorCode_ = code != 0 ? code : EIO;
}

bool RawStreamWriter::open(const std::string& path) {
    close();
    path_ = path;
    position_ = accepted_ = 0;
    errorCode_ = 0;
    buffer_.clear();
    errno = 0;
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) {
        fail(errno);
        return false;
    }
    // Our own buffer decides when bytes go to the system.
    std::setvbuf(file_, nullptr, _IONBF, 0);
    buffer_.reserve(static_cast<size_t>(kBufferBytes));
    return true;
}

bool RawStreamWriter::writeThrough(const void* data, int64_t count) {
    if (count <= 0) return true;
    errno = 0;
    const size_t taken = std::fwrite(data, 1, static_cast<size_t>(count), file_);
    accepted_ += static_cast<int64_t>(taken);
    if (taken != static_cast<size_t>(count)) {
        fail(errno);
        return false;
    }
    return true;
}

bool RawStreamWriter::flush() {
    if (!file_ || failed()) return false;
    if (buffer_.empty()) return true;
    const bool ok = writeThrough(buffer_.data(), static_cast<int64_t>(buffer_.size()));
    buffer_.clear();
    return ok;
}

bool RawStreamWriter::write(const void* data, int64_t count) {
    if (!file_ || failed() || count < 0) return false;
    if (count == 0) return true;
    if (count >= kDirectWriteBytes) {
        if (!flush()) return false;
        position_ += count;
        return writeThrough(data, count);
    }
    if (static_cast<int64_t>(buffer_.size()) + count > kBufferBytes && !flush()) return false;
    const auto* bytes = static_cast<const uint8_t*>(data);
    buffer_.insert(buffer_.end(), bytes, bytes + count);
    position_ += count;
    return true;
}

bool RawStreamWriter::writeRecord(const RawRecordHeader& header, const uint8_t* payload, const uint8_t* metadata,
                                  uint32_t metadataSize) {
    const RawMetadataMarker begin{kRawMetadataBeginMagic, metadataSize};
    const RawMetadataMarker end{kRawMetadataEndMagic, metadataSize};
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
    if (!flush()) return false;
    if (fseeko(file_, static_cast<off_t>(position), SEEK_SET) != 0) {
        fail(errno);
        return false;
    }
    position_ = accepted_ = position;
    return true;
}

bool RawStreamWriter::truncate(int64_t size) {
    if (!file_) return false;
    buffer_.clear();
    errorCode_ = 0;
    std::error_code error;
    std::filesystem::resize_file(path_, static_cast<uintmax_t>(size), error);
    if (error) {
        fail(error.value());
        return false;
    }
    if (fseeko(file_, static_cast<off_t>(size), SEEK_SET) != 0) {
        fail(errno);
        return false;
    }
    std::clearerr(file_);
    position_ = accepted_ = size;
    return true;
}

bool RawStreamWriter::close() {
    if (!file_) return !failed();
    flush();
    if (std::fclose(file_) != 0) fail(errno);
    file_ = nullptr;
    buffer_.clear();
    return !failed();
}

}  // namespace Mirn

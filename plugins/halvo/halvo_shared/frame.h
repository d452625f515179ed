#pragma once
// Halvo frames: an unsigned 64-bit little-endian body length, then the body, one CBOR item. The
// reader refuses a length above MAX_MESSAGE_SIZE before it reserves or reads any body byte; the
// writer checks no limit. The stream is the caller's (the client's TLS connection); one reader
// and one writer per direction, so no locks. No logging.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "plugins/halvo/halvo_shared/codec.h"

namespace Mirn::halvo_shared {

inline constexpr uint64_t MAX_MESSAGE_SIZE = 52'428'800;  // 50 MiB; a body of exactly this size is read

enum class IoErrorKind : uint8_t { UnexpectedEof, WriteZero, Other };

struct IoError {
    IoErrorKind kind = IoErrorKind::Other;
    std::string text;
};

// The byte stream under the frames. Each call moves at least one byte or reports why not; 0 bytes
// read means the end of the stream, 0 bytes written a stream that takes no more.
class FrameStream {
public:
    virtual ~FrameStream() = default;
    virtual bool read(std::span<uint8_t> into, size_t& got, IoError& error) = 0;
    virtual bool write(std::span<const uint8_t> from, size_t& put, IoError& error) = 0;
    virtual bool flush(IoError& error) = 0;
};

// The length field of a frame and back (8 bytes, little-endian).
std::array<uint8_t, 8> frame_length_field(uint64_t length);
uint64_t frame_length_of(std::span<const uint8_t, 8> field);

// The next piece of a body of `total` bytes of which `got` have arrived: a reader grows its buffer
// with the bytes that arrive (doubling from 64 KiB), so a peer that announces 50 MiB and sends
// little makes the reader hold little.
size_t frame_body_step(size_t total, size_t got);

// Writes the length, the body and flushes; loops until each part is taken. False with *error.
bool write_frame(FrameStream& stream, std::span<const uint8_t> body, IoError& error);

// Why a frame could not be read or decoded, with its text form.
struct FrameReadError {
    enum class Kind : uint8_t { TooLarge, Io, Decode };
    Kind kind = Kind::Io;
    uint64_t length = 0;   // TooLarge: the announced length
    uint64_t maximum = 0;  // TooLarge: MAX_MESSAGE_SIZE
    IoError io;
    DecodeError decode;
    std::string text() const;
};

// Reads one frame's body into `body` (reused by the caller; it grows as the body arrives). False with *error: TooLarge
// (nothing of the body read) or Io (end of stream inside the length or the body is UnexpectedEof).
bool read_frame(FrameStream& stream, std::vector<uint8_t>& body, FrameReadError& error);

}  // namespace Mirn::halvo_shared

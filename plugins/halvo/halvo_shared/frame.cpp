/*
 * Moves length-prefixed frames over a FrameStream whose calls may pass fewer bytes than asked.
 * write_frame and read_frame rest on two loops, write_all and read_exact, which repeat until a
 * whole part has passed. After a failure, part of a frame may already have gone through, and
 * nothing here brings the stream back into step.
 */
#include "plugins/halvo/halvo_shared/frame.h"

#include <algorithm>

namespace Mirn::halvo_shared {
namespace {

bool write_all(FrameStream& stream, std::span<const uint8_t> bytes, IoError& error) {
    while (!bytes.empty()) {
        size_t put = 0;
        if (!stream.write(bytes, put, error)) return false;
        // No progress is an error; otherwise the loop would never end.
        if (put == 0) {
            error = {IoErrorKind::WriteZero, "failed to write whole buffer"};
            return false;
        }
        // The clamp keeps subspan in range even if the stream reports more than it was offered.
        bytes = bytes.subspan(std::min(put, bytes.size()));
    }
    return true;
}

bool read_exact(FrameStream& stream, std::span<uint8_t> bytes, IoError& error) {
    while (!bytes.empty()) {
        size_t got = 0;
        if (!stream.read(bytes, got, error)) return false;
        if (got == 0) {
            error = {IoErrorKind::UnexpectedEof, "failed to fill whole buffer"};
            return false;
        }
        bytes = bytes.subspan(std::min(got, bytes.size()));
    }
    return true;
}

}  // namespace

std::array<uint8_t, 8> frame_length_field(uint64_t length) {
    std::array<uint8_t, 8> field{};
    // Lowest byte first on any host: 300 (0x012C) gives 2C 01 and six zero bytes.
    for (size_t i = 0; i < 8; ++i) field[i] = static_cast<uint8_t>(length >> (8 * i));
    return field;
}

uint64_t frame_length_of(std::span<const uint8_t, 8> field) {
    uint64_t length = 0;
    for (int i = 7; i >= 0; --i) length = length << 8 | field[static_cast<size_t>(i)];
    return length;
}

// Needs got <= total, since the unsigned difference would wrap. A 200 KiB body comes in steps of
// 64, 64 and 72 KiB.
size_t frame_body_step(size_t total, size_t got) { return std::min(total - got, std::max<size_t>(size_t{64} << 10, got)); }

bool write_frame(FrameStream& stream, std::span<const uint8_t> body, IoError& error) {
    const std::array<uint8_t, 8> length = frame_length_field(body.size());
    return write_all(stream, length, error) && write_all(stream, body, error) && stream.flush(error);
}

bool read_frame(FrameStream& stream, std::vector<uint8_t>& body, FrameReadError& error) {
    uint8_t head[8];
    if (!read_exact(stream, head, error.io)) {
        error.kind = FrameReadError::Kind::Io;
        return false;
    }
    const uint64_t length = frame_length_of(std::span<const uint8_t, 8>(head));
    // Checked before anything is reserved: a hostile length reserves nothing.
    if (length > MAX_MESSAGE_SIZE) {
        error.kind = FrameReadError::Kind::TooLarge;
        error.length = length;
        error.maximum = MAX_MESSAGE_SIZE;
        return false;
    }
    const auto total = static_cast<size_t>(length);
    size_t got = 0;
    // Drops the old contents but keeps the capacity. A failure before this point leaves the
    // caller's previous body in place.
    body.clear();
    while (got < total) {
        const size_t step = frame_body_step(total, got);
        body.resize(got + step);
        if (!read_exact(stream, std::span<uint8_t>(body).subspan(got, step), error.io)) {
            // The body stays at its grown size with an unfinished last piece, so its contents are
            // not to be used.
            error.kind = FrameReadError::Kind::Io;
            return false;
        }
        got += step;
    }
    return true;
}

std::string FrameReadError::text() const {
    switch (kind) {
    case Kind::TooLarge: return "Message size " + std::to_string(length) + " exceeds max " + std::to_string(maximum);
    case Kind::Io: return "I/O error: " + io.text;
    case Kind::Decode: break;
    }
    return "CBOR decoding error: " + decode.text;
}

}  // namespace Mirn::halvo_shared

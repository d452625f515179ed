#include "plugins/halvo/halvo_shared/frame.h"

#include <algorithm>

namespace Mirn::halvo_shared {
namespace {

bool write_all(FrameStream& stream, std::span<const uint8_t> bytes, IoError& error) {
    while (!bytes.empty()) {
        size_t put = 0;
        if (!stream.write(bytes, put, error)) return false;
        if (put == 0) {
            error = {IoErrorKind::WriteZero, "failed to write whole buffer"};
            return false;
        }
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

bool write_frame(FrameStream& stream, std::span<const uint8_t> body, IoError& error) {
    uint8_t length[8];
    const uint64_t size = body.size();
    for (int i = 0; i < 8; ++i) length[i] = static_cast<uint8_t>(size >> (8 * i));
    return write_all(stream, length, error) && write_all(stream, body, error) && stream.flush(error);
}

bool read_frame(FrameStream& stream, std::vector<uint8_t>& body, FrameReadError& error) {
    uint8_t head[8];
    if (!read_exact(stream, head, error.io)) {
        error.kind = FrameReadError::Kind::Io;
        return false;
    }
    uint64_t length = 0;
    for (int i = 7; i >= 0; --i) length = length << 8 | head[i];
    // Checked before anything is reserved: a hostile length reserves nothing.
    if (length > MAX_MESSAGE_SIZE) {
        error.kind = FrameReadError::Kind::TooLarge;
        error.length = length;
        error.maximum = MAX_MESSAGE_SIZE;
        return false;
    }
    // The buffer grows with the bytes that arrive (doubling from 64 KiB), so a peer that announces
    // 50 MiB and sends little makes the reader hold little.
    const auto total = static_cast<size_t>(length);
    size_t got = 0;
    body.clear();
    while (got < total) {
        const size_t step = std::min(total - got, std::max<size_t>(size_t{64} << 10, got));
        body.resize(got + step);
        if (!read_exact(stream, std::span<uint8_t>(body).subspan(got, step), error.io)) {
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

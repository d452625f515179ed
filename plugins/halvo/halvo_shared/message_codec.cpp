/*
 * Joins the CBOR codec to the frames: client messages become bodies or whole frames, frame bodies
 * become server messages, and new request ids are drawn. Running out of memory while encoding
 * turns into an IoError and an emptied buffer, so callers can treat it like a failed write.
 */
#include "plugins/halvo/halvo_shared/message_codec.h"

#include <algorithm>
#include <new>

#include <sys/random.h>

namespace Mirn::halvo_shared {

bool encode_client_message(const ClientMessage& message, std::vector<uint8_t>& body, IoError* error) {
    // The writer appends to a growing buffer; the only way it fails is that the buffer cannot
    // grow, and then nothing of the message may go out.
    try {
        encode_value(message, body);
        return true;
    } catch (const std::bad_alloc&) {
        body.clear();
        if (error) *error = {IoErrorKind::WriteZero, "failed to write whole buffer"};
        return false;
    }
}

bool encode_client_frame(const ClientMessage& message, std::vector<uint8_t>& frame, IoError* error) {
    try {
        // Room for the length, which is known only once the item has been written behind it.
        frame.assign(8, 0);
        cbor::Writer w(frame);
        write(w, message);
        const std::array<uint8_t, 8> length = frame_length_field(frame.size() - 8);
        std::copy(length.begin(), length.end(), frame.begin());
        return true;
    } catch (const std::bad_alloc&) {
        frame.clear();
        if (error) *error = {IoErrorKind::WriteZero, "failed to write whole buffer"};
        return false;
    }
}

bool decode_server_message(std::span<const uint8_t> body, ServerMessage& message, DecodeError* error) {
    return decode_value(body, message, error);
}

bool read_server_message(FrameStream& stream, std::vector<uint8_t>& body, ServerMessage& message, FrameReadError& error) {
    if (!read_frame(stream, body, error)) return false;
    if (decode_server_message(body, message, &error.decode)) return true;
    // Decoding fills error.decode only, so the kind is set here.
    error.kind = FrameReadError::Kind::Decode;
    return false;
}

bool make_request_id(RequestId& id) {
    size_t got = 0;
    while (got < id.bytes.size()) {
        // May give fewer bytes than asked or be interrupted by a signal; the loop goes on from
        // `got`.
        const ssize_t n = getrandom(id.bytes.data() + got, id.bytes.size() - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        got += static_cast<size_t>(n);
    }
    // Version 4 goes into the high half of byte 6 (0xA7 becomes 0x47), the variant bits 10 on top
    // of byte 8 (0xE5 becomes 0xA5).
    id.bytes[6] = static_cast<uint8_t>((id.bytes[6] & 0x0F) | 0x40);
    id.bytes[8] = static_cast<uint8_t>((id.bytes[8] & 0x3F) | 0x80);
    return true;
}

}  // namespace Mirn::halvo_shared

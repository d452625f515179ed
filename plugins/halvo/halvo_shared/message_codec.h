#pragma once
// The two operations the Halvo client calls for whole messages: one ClientMessage into a frame
// body, one frame body into a ServerMessage. Pure functions of their input; any thread.

#include <cstdint>
#include <span>
#include <vector>

#include "plugins/halvo/halvo_shared/frame.h"
#include "plugins/halvo/halvo_shared/messages.h"

namespace Mirn::halvo_shared {

// Clears `body` and writes the message as one CBOR item. False only when the buffer cannot
// grow, with the write-zero error "failed to write whole buffer"; nothing is then to be sent.
bool encode_client_message(const ClientMessage& message, std::vector<uint8_t>& body, IoError* error = nullptr);

// The same as a whole frame in one buffer: the 8-byte length field, then the item (one write of
// the buffer sends the frame).
bool encode_client_frame(const ClientMessage& message, std::vector<uint8_t>& frame, IoError* error = nullptr);

// One ServerMessage from the start of `body` (bytes after the item are ignored); a fresh decoder
// each call, reading the body alone. False with the decoder's error.
bool decode_server_message(std::span<const uint8_t> body, ServerMessage& message, DecodeError* error = nullptr);

// Reads one frame and decodes its body: false with TooLarge or Io (the stream is done) or Decode
// (the frame is dropped; the stream stays in step, so the next frame can be read).
bool read_server_message(FrameStream& stream, std::vector<uint8_t>& body, ServerMessage& message, FrameReadError& error);

// A random version-4 RequestId from the system's random source (getrandom); false when the
// source fails.
bool make_request_id(RequestId& id);

}  // namespace Mirn::halvo_shared

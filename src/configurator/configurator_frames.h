#pragma once
// How configurator messages travel: frames on the TLS stream (a u32 big-endian body length, then
// the body) and player datagrams on a peer link (a u16 sequence number before the message).
// Plain functions; a ReceiveBuffer belongs to one connection end.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "configurator/configurator_messages.h"

namespace Mirn::configurator {

// The largest body either end accepts: the largest VideoFrame (8,388,608 frame bytes + 16) with
// room to spare. A frame announcing more closes the connection before anything is allocated.
inline constexpr uint32_t kMaxFrameBody = 16u << 20;
inline constexpr size_t kFrameHeaderSize = 4;

// Decrypted bytes received but not yet framed. Frames leave from the front by an offset, so
// taking several frames from one read moves no bytes; the consumed space is reclaimed when new
// bytes are appended.
class ReceiveBuffer {
public:
    // Room for at least n more bytes at the end; returns where to write them. Call commit(n')
    // with the number actually written (n' <= n).
    uint8_t* prepare(size_t n);
    void commit(size_t n) { end_ += n; }
    void append(const uint8_t* data, size_t n);

    std::span<const uint8_t> readable() const { return {bytes_.data() + begin_, end_ - begin_}; }
    size_t size() const { return end_ - begin_; }
    void consume(size_t n);

private:
    std::vector<uint8_t> bytes_;
    size_t begin_ = 0;
    size_t end_ = 0;
};

enum class FrameTake : uint32_t {
    NeedMore = 0,  // the buffer is unchanged
    Taken = 1,     // one message, its frame removed from the buffer
    Failed = 2,    // the body does not decode or announces too much; the buffer is unchanged
};

// A buffer of 4 bytes or fewer always needs more (even 00 00 00 00: the empty body is only
// tried once a fifth byte is there). A length above kMaxFrameBody fails as soon as it is read.
FrameTake take_streamer_frame(ReceiveBuffer& buffer, StreamerToPlayerMessage* out, DecodeError* error);
FrameTake take_player_frame(ReceiveBuffer& buffer, PlayerToStreamerMessage* out, DecodeError* error);

// The body of the frame at the front of the buffer, undecoded (the streamer's sessions decode
// and apply it): Taken with *body viewing it, valid until the buffer changes; consume
// kFrameHeaderSize + body->size() once it is handled. Unlike the takes above, a length of 0
// gives the empty body as soon as its 4 bytes are there. Failed with *error (nothing consumed)
// for a length above kMaxFrameBody.
FrameTake next_frame_body(const ReceiveBuffer& buffer, std::span<const uint8_t>* body, DecodeError* error);

// Appends the message as one frame (length, then body) to out. False, with nothing appended,
// when the body is longer than a u32 can announce.
bool write_player_frame(std::vector<uint8_t>* out, const PlayerToStreamerMessage& message);
bool write_streamer_frame(std::vector<uint8_t>* out, const StreamerToPlayerMessage& message);

// ---- Datagrams on a peer link

inline constexpr uint16_t kFirstSequenceNo = 0xFBFF;  // 64511
inline constexpr size_t kMaxEventsPerDatagram = 16;   // keeps an event datagram at 334 bytes or less

// The datagram payloads of one message, numbered from *next_sequence_no on (advanced once per
// datagram, wrapping at 65536). GuiEvents go as consecutive datagrams of at most 16 events;
// every other message is one datagram.
std::vector<std::vector<uint8_t>> player_datagrams(const PlayerToStreamerMessage& message, uint16_t* next_sequence_no);

}  // namespace Mirn::configurator

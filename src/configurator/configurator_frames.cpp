#include "configurator/configurator_frames.h"

#include <cstring>
#include <limits>

namespace Mirn::configurator {

uint8_t* ReceiveBuffer::prepare(size_t n) {
    if (bytes_.size() - end_ < n) {
        // Move the unread bytes to the front before growing: after a frame was taken most of
        // the buffer is free again.
        if (begin_ != 0) {
            std::memmove(bytes_.data(), bytes_.data() + begin_, end_ - begin_);
            end_ -= begin_;
            begin_ = 0;
        }
        if (bytes_.size() - end_ < n) bytes_.resize(std::max(end_ + n, bytes_.size() * 2));
    }
    return bytes_.data() + end_;
}

void ReceiveBuffer::append(const uint8_t* data, size_t n) {
    if (n == 0) return;
    std::memcpy(prepare(n), data, n);
    commit(n);
}

void ReceiveBuffer::consume(size_t n) {
    begin_ += std::min(n, end_ - begin_);
    if (begin_ == end_) begin_ = end_ = 0;
}

namespace {

uint32_t frame_length(std::span<const uint8_t> bytes) {
    return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | uint32_t{bytes[3]};
}

DecodeError too_long(uint32_t n) {
    return DecodeError{DecodeErrorKind::EndOfInput,
                       "frame of " + std::to_string(n) + " bytes exceeds the limit of " + std::to_string(kMaxFrameBody)};
}

}  // namespace

FrameTake next_frame_body(const ReceiveBuffer& buffer, std::span<const uint8_t>* body, DecodeError* error) {
    std::span<const uint8_t> bytes = buffer.readable();
    if (bytes.size() < kFrameHeaderSize) return FrameTake::NeedMore;
    uint32_t n = frame_length(bytes);
    if (n > kMaxFrameBody) {
        if (error != nullptr) *error = too_long(n);
        return FrameTake::Failed;
    }
    if (bytes.size() - kFrameHeaderSize < n) return FrameTake::NeedMore;
    *body = bytes.subspan(kFrameHeaderSize, n);
    return FrameTake::Taken;
}

namespace {

template <typename Message>
FrameTake take_frame(ReceiveBuffer& buffer, Message* out, DecodeError* error) {
    std::span<const uint8_t> body;
    const FrameTake take = next_frame_body(buffer, &body, error);
    if (take != FrameTake::Taken) return take;
    // The station's rule: an empty body is only tried once a fifth byte is there.
    if (buffer.size() <= kFrameHeaderSize) return FrameTake::NeedMore;
    if (!decode_message(body, out, error)) return FrameTake::Failed;
    buffer.consume(kFrameHeaderSize + body.size());
    return FrameTake::Taken;
}

template <typename Message>
bool write_frame(std::vector<uint8_t>* out, const Message& message) {
    size_t size = encoded_size(message);
    if (size > std::numeric_limits<uint32_t>::max()) return false;
    out->reserve(out->size() + kFrameHeaderSize + size);
    const uint8_t header[kFrameHeaderSize] = {static_cast<uint8_t>(size >> 24), static_cast<uint8_t>(size >> 16),
                                              static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size)};
    out->insert(out->end(), header, header + kFrameHeaderSize);
    append_encoding(message, out);
    return true;
}

}  // namespace

FrameTake take_streamer_frame(ReceiveBuffer& buffer, StreamerToPlayerMessage* out, DecodeError* error) {
    return take_frame(buffer, out, error);
}

FrameTake take_player_frame(ReceiveBuffer& buffer, PlayerToStreamerMessage* out, DecodeError* error) {
    return take_frame(buffer, out, error);
}

bool write_player_frame(std::vector<uint8_t>* out, const PlayerToStreamerMessage& message) { return write_frame(out, message); }

bool write_streamer_frame(std::vector<uint8_t>* out, const StreamerToPlayerMessage& message) { return write_frame(out, message); }

std::vector<std::vector<uint8_t>> player_datagrams(const PlayerToStreamerMessage& message, uint16_t* next_sequence_no) {
    std::vector<std::vector<uint8_t>> datagrams;
    auto add = [&](PlayerToStreamerMessage part) {
        PlayerToStreamerUdpMessage datagram{(*next_sequence_no)++, std::move(part)};
        datagrams.push_back(encode_message(datagram));
    };
    const auto* events = std::get_if<player::GuiEvents>(&message);
    if (events == nullptr || events->events.empty()) {
        add(message);
        return datagrams;
    }
    for (size_t at = 0; at < events->events.size(); at += kMaxEventsPerDatagram) {
        size_t end = std::min(events->events.size(), at + kMaxEventsPerDatagram);
        player::GuiEvents part;
        part.events.assign(events->events.begin() + static_cast<ptrdiff_t>(at), events->events.begin() + static_cast<ptrdiff_t>(end));
        add(std::move(part));
    }
    return datagrams;
}

}  // namespace Mirn::configurator

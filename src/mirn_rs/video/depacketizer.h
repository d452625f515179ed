#pragma once
// Reassembles frames from the RTP packets of one stream, in arrival order: push a packet, then
// pull whatever frame it completed. Hostile or damaged input never throws or grows without
// bound: a packet that cannot belong to a frame is refused with a text (the frame it would have
// corrupted is dropped), and a frame over kMaxFrameBytes is dropped whole. One thread.

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "mirn_rs/video/rtp_packet.h"

namespace mirn_rs::video::rtp {

inline constexpr size_t kMaxFrameBytes = size_t{16} << 20;

class Depacketizer {
public:
    virtual ~Depacketizer() = default;
    // False with `error` set when the packet is refused.
    virtual bool push(const RtpPacket& packet, std::string& error) = 0;
    // The oldest completed frame, if any.
    bool pull(std::vector<uint8_t>& frame);

protected:
    void complete(std::vector<uint8_t>&& frame);

private:
    std::deque<std::vector<uint8_t>> ready_;
};

// RFC 6184 (single NAL unit, STAP-A, FU-A) into Annex B access units with 00 00 00 01 start
// codes. An access unit ends at the marker bit or when the timestamp moves on.
std::unique_ptr<Depacketizer> make_h264_depacketizer();

// RFC 2435 into complete JPEG images (types 0 and 1, with or without restart markers; standard
// tables scaled by Q 1..99 or in-band tables for Q 128..255).
std::unique_ptr<Depacketizer> make_jpeg_depacketizer();

}  // namespace mirn_rs::video::rtp

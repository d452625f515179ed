/*
 * Parses RTP headers and filters one stream into sequence order. Each datagram is first tested for
 * RTCP, then parsed, then compared with the SSRC and sequence number remembered from earlier
 * packets. Packets are never held back or reordered: gaps are accepted and stragglers are refused.
 */
#include "mirn_rs/video/rtp_packet.h"

namespace mirn_rs::video::rtp {

namespace {

uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint32_t be32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

}  // namespace

// With the marker set, RTP payload types 72 to 76 give the same second byte (128 + 72 = 200), so
// such packets are taken for RTCP.
bool is_rtcp(const uint8_t* data, size_t size) {
    return size >= 8 && (data[0] >> 6) == 2 && data[1] >= 200 && data[1] <= 204;
}

// Fills the packet only after all checks pass, so a failure leaves it unchanged. The payload is
// not copied and points into data.
bool parse_rtp_header(const uint8_t* data, size_t size, RtpPacket& packet, std::string& error) {
    if (size < 12) {
        error = "packet of " + std::to_string(size) + " bytes is shorter than an RTP header";
        return false;
    }
    if ((data[0] >> 6) != 2) {
        error = "RTP version " + std::to_string(data[0] >> 6) + " is not 2";
        return false;
    }
    // Two CSRCs give 12 + 8 = 20 bytes; an extension of 3 words then adds 4 + 12, for a header of
    // 36.
    size_t header = 12 + size_t{4} * (data[0] & 0x0F);
    if ((data[0] & 0x10) != 0) {  // header extension: 4 bytes, then its length in words
        if (size < header + 4) {
            error = "header extension runs past the packet";
            return false;
        }
        header += 4 + size_t{4} * be16(data + header + 2);
    }
    size_t end = size;
    if ((data[0] & 0x20) != 0) {  // padding: its count is the last byte
        const size_t padding = data[size - 1];
        // The count includes its own byte, so 0 is invalid; a count above size would make end wrap
        // around.
        if (padding == 0 || padding > size) {
            error = "bad padding length";
            return false;
        }
        end -= padding;
    }
    // One test covers CSRCs, extension and padding together. An empty payload passes.
    if (header > end) {
        error = "header runs past the payload";
        return false;
    }
    packet.marker = (data[1] & 0x80) != 0;
    packet.payloadType = data[1] & 0x7F;
    packet.sequence = be16(data + 2);
    packet.timestamp = be32(data + 4);
    packet.ssrc = be32(data + 8);
    packet.payload = data + header;
    packet.payloadSize = end - header;
    return true;
}

RtpInOrderParser::Result RtpInOrderParser::push(const uint8_t* data, size_t size, RtpPacket& packet,
                                                std::string& error) {
    if (is_rtcp(data, size)) return Result::rtcp;
    if (!parse_rtp_header(data, size, packet, error)) return Result::error;
    if (!started_) {
        // A late packet leaves started_ false, so the SSRC is learned only from a packet that is
        // accepted.
        if (expecting_ && static_cast<int16_t>(packet.sequence - next_) < 0) return Result::late;
        started_ = true;
        ssrc_ = packet.ssrc;
    } else if (packet.ssrc != ssrc_) {
        error = "packet of SSRC " + std::to_string(packet.ssrc) + " in the stream of SSRC " + std::to_string(ssrc_);
        return Result::error;
    } else if (static_cast<int16_t>(packet.sequence - next_) < 0) {
        return Result::late;
    }
    // After a gap this jumps ahead, so the skipped packets count as late if they still arrive.
    next_ = static_cast<uint16_t>(packet.sequence + 1);
    return Result::packet;
}

}  // namespace mirn_rs::video::rtp

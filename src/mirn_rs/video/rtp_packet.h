#pragma once
// RTP header parsing and the in-order packet parser of one stream. The parser learns the SSRC
// and sequence number from the first packet; afterwards a packet of another SSRC or with a
// corrupt header is an error (the owner resets the parser, so a restarted sender becomes a new
// stream), and a packet older than the next expected sequence number is dropped quietly.
// RTCP sharing the port is recognised and handed back as such. One thread.

#include <cstddef>
#include <cstdint>
#include <string>

namespace mirn_rs::video::rtp {

struct RtpPacket {
    uint16_t sequence = 0;
    uint32_t timestamp = 0;
    uint32_t ssrc = 0;
    uint8_t payloadType = 0;
    bool marker = false;
    const uint8_t* payload = nullptr;  // inside the datagram; padding and extensions removed
    size_t payloadSize = 0;
};

// The fixed header, CSRCs, header extension and padding of one datagram. False with `error`
// set when it is not a well-formed RTP packet (RTCP included).
bool parse_rtp_header(const uint8_t* data, size_t size, RtpPacket& packet, std::string& error);

// RTCP packet types 200 to 204 take the place of marker and payload type.
bool is_rtcp(const uint8_t* data, size_t size);

class RtpInOrderParser {
public:
    enum class Result { packet, late, rtcp, error };

    Result push(const uint8_t* data, size_t size, RtpPacket& packet, std::string& error);
    void reset() { *this = RtpInOrderParser{}; }
    // The first sequence number expected (an RTSP server names it): older packets of the first
    // SSRC are late.
    void expect(uint16_t next) {
        expecting_ = true;
        next_ = next;
    }

private:
    bool started_ = false;
    uint32_t ssrc_ = 0;
    uint16_t next_ = 0;
    bool expecting_ = false;
};

}  // namespace mirn_rs::video::rtp

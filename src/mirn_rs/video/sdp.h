#pragma once
// The parts of a session description (SDP) that an RTSP client needs: per media section its
// type ("video", "image", ...), payload type, encoding name (lower case, from a=rtpmap or the
// static payload type), control URL and the H.264 parameter sets of a=fmtp sprop-parameter-sets;
// the session-level control URL. The text comes from the server: lines are bounded by the reply
// reader, and a description without "v=0" or with a malformed m= line is refused. No state.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirn_rs::video::rtsp {

struct SdpStream {
    std::string media;     // as on the m= line, compared byte for byte
    std::string encoding;  // lower case; empty when unknown
    int payloadType = -1;
    std::string control;   // a=control, empty when absent
    // Decoded NAL units of sprop-parameter-sets (SPS and PPS, without start codes).
    std::vector<std::vector<uint8_t>> parameterSets;
};

struct SessionDescription {
    std::string control;  // session-level a=control, empty when absent
    std::vector<SdpStream> streams;
};

std::optional<SessionDescription> parse_sdp(std::string_view text, std::string& error);

// Standard base64 (RFC 4648 alphabet with '+' and '/'); nothing on a malformed text.
std::optional<std::vector<uint8_t>> decode_base64(std::string_view text);
std::string encode_base64(std::string_view bytes);

}  // namespace mirn_rs::video::rtsp

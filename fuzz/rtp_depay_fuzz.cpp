// libFuzzer target of the RTP receiver's readers. The first byte picks one: 0 the H.264
// depacketiser, 1 the JPEG depacketiser (each fed a run of datagrams, 16-bit little-endian
// length then bytes, through the in-order RTP parser as the receive thread does), 2 the
// sequence parameter set reader on the rest. No input may crash them, read outside a buffer or
// hand over a frame larger than the bound they promise.

#include <cstdint>
#include <string>
#include <vector>

#include "mirn_rs/sps_parser.h"
#include "mirn_rs/video/depacketizer.h"
#include "mirn_rs/video/rtp_packet.h"

[[noreturn]] void dump_core_and_abort(const char*) { __builtin_trap(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace mirn_rs::video::rtp;
    if (size < 1) return 0;
    const uint8_t which = data[0] % 3;
    if (which == 2) {
        mirn_rs::sps_parser::SpsInfo info;
        const std::vector<uint8_t> copy(data + 1, data + size);  // exact bounds for the sanitizer
        mirn_rs::sps_parser::parse_sps(copy.empty() ? data : copy.data(), copy.size(), &info);  // never null
        return 0;
    }
    std::unique_ptr<Depacketizer> depacketizer = which == 0 ? make_h264_depacketizer() : make_jpeg_depacketizer();
    RtpInOrderParser parser;
    std::vector<uint8_t> frame;
    size_t at = 1;
    while (at + 2 <= size) {
        const size_t length = data[at] | (static_cast<size_t>(data[at + 1]) << 8);
        at += 2;
        if (length > size - at) break;
        const std::vector<uint8_t> datagram(data + at, data + at + length);
        at += length;
        RtpPacket packet;
        std::string error;
        const RtpInOrderParser::Result result = parser.push(datagram.data(), datagram.size(), packet, error);
        if (result == RtpInOrderParser::Result::error) parser.reset();
        if (result != RtpInOrderParser::Result::packet) continue;
        if (packet.payload < datagram.data() || packet.payload + packet.payloadSize > datagram.data() + datagram.size()) {
            __builtin_trap();
        }
        depacketizer->push(packet, error);
        while (depacketizer->pull(frame)) {
            // The JPEG headers add well under 1 KiB to the scan data.
            if (frame.empty() || frame.size() > kMaxFrameBytes + 1024) __builtin_trap();
        }
    }
    return 0;
}

/*
 * Cuts one frame payload into LLTP packets and sends those that fall into a link's share.
 * send_payload checks the sizes, allocates one buffer and walks the packet indices;
 * write_lltp_packet fills that buffer with header and payload and hands it to the link. Indices
 * count in sending order, which a link set to reverse maps to the opposite buffer index.
 */
#include "transport/lltp_payload.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "utils/log.h"

namespace Mirn::Transport {
namespace {

void write_lltp_packet(LltpLink& link, const FramePayload& payload, std::vector<uint8_t>& buffer, size_t index,
                       size_t count, size_t lastChunk) {
    // A reversed link starts with the frame's tail: with 5 packets, index 0 goes out as buffer
    // index 4.
    const size_t wire = link.settings().reverse ? count - 1 - index : index;
    LltpHeader header;
    header.linkIndex = link.linkIndex();
    header.frameNo = payload.frameNo;
    header.bufferCount = static_cast<uint16_t>(count);
    header.bufferIndex = static_cast<uint16_t>(wire);
    header.fec = payload.fec;
    const size_t h = write_lltp_header(header, buffer.data());
    uint8_t* out = buffer.data() + h;
    if (count == 1) {
        std::memcpy(out, payload.data.data, payload.data.size);
    } else {
        const size_t chunk = payload.dataPerPacket;
        const uint8_t* src = payload.data.data + wire * chunk;
        if (wire < count - 1) {
            std::memcpy(out, src, chunk);
        } else {
            std::memcpy(out, src, lastChunk);
            // The buffer may still hold an earlier packet, so the rest after a short last chunk is
            // cleared.
            std::memset(out + lastChunk, 0, chunk - lastChunk);
        }
    }
    link.sendDatagram(build_packet(buffer.data(), buffer.size(), NetworkPacketType::Lltp));
}

}  // namespace

void send_payload(LltpLink& link, const FramePayload& payload) {
    const size_t n = payload.data.size;
    if (n < 2) return;
    if (payload.dataPerPacket == 0) {
        MIRN_LOG_ERROR("LLTP payload with a packet size of 0 refused");
        return;
    }
    if (payload.fec && n % payload.dataPerPacket != 0) {
        MIRN_LOG_ERROR("LLTP FEC payload of %zu bytes is not whole packets of %zu", n, payload.dataPerPacket);
        return;
    }
    const size_t last = (n - 1) / payload.dataPerPacket;
    // The header's count field has 16 bits, so the last index may be 65534 at most.
    if (last > 65534) return;
    const size_t count = last + 1;
    const size_t lastChunk = n - last * payload.dataPerPacket;
    const size_t h = payload.fec ? kLltpFecHeaderSize : kLltpPlainHeaderSize;
    std::vector<uint8_t> buffer(h + std::min(n, payload.dataPerPacket), 0);

    size_t sent = 0;
    size_t firstAtStart = last + 1;
    bool firstFound = false;
    size_t lastSent = 0;
    for (size_t i = 0; i <= last; ++i) {
        const float fraction = static_cast<float>(i) / static_cast<float>(count);
        if (!firstFound && fraction >= payload.shareStart) {
            firstAtStart = i;
            firstFound = true;
        }
        if (payload.shareStart <= fraction && fraction < payload.shareEnd) {
            write_lltp_packet(link, payload, buffer, i, count, lastChunk);
            ++sent;
            lastSent = i;
        }
    }
    if (sent > 0) firstAtStart = std::max(firstAtStart, lastSent + 1);
    if (count >= 2 && sent < 2) {
        // With 10 packets and an empty share at 1.0 no fraction reaches the start, as the highest
        // is 0.9. firstAtStart stays 10, and min(10, 8) sends packets 8 and 9.
        const size_t from = std::min(firstAtStart, last + sent - 1);
        for (size_t i = from; i <= last; ++i) write_lltp_packet(link, payload, buffer, i, count, lastChunk);
    }
}

}  // namespace Mirn::Transport

#pragma once
// One link's share of one frame: the payload a sender job hands to a link, cut into LLTP
// packets, selected by the link's share of the frame, written with the 8- or 18-byte header
// and sent as datagrams of type Lltp. Every link sends at least the last two packets of a frame
// of two or more, so a link with an empty share still shows the receiver the frame's end.
// Runs on the sender's workers, several at once for different links.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "transport/lltp_link.h"
#include "transport/lltp_packet.h"
#include "utils/uuid.h"

namespace Mirn::Transport {

struct FramePayload {
    std::optional<LltpFecParams> fec;  // present: "Z" packets
    ByteView data;                     // the frame, or with FEC the group's encoded packets
    Uuid linkUuid;
    size_t dataPerPacket = 0;
    uint16_t frameNo = 0;
    float shareStart = 0.0f;
    float shareEnd = 1.0f;
};

// Sends `payload` on `link`. A payload of fewer than 2 bytes or of more than 65535 packets is
// dropped silently; a zero packet size or an FEC payload that is not whole packets is refused
// with an error (callers never build them).
void send_payload(LltpLink& link, const FramePayload& payload);

}  // namespace Mirn::Transport

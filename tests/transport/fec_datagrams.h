#pragma once
// The LLTP datagrams (without the type byte) of one frame sent with RaptorQ repair: every
// encoded packet behind its 18-byte header. Shared by the depayloader tests, the benchmark and
// the fuzz seeds.

#include <cstdint>
#include <vector>

#include "transport/lltp_packet.h"
#include "transport/raptorq/fec.h"

namespace Mirn::Transport::TestSupport {

inline std::vector<std::vector<uint8_t>> fec_datagrams(const std::vector<uint8_t>& frame, uint16_t t, uint32_t repair,
                                                       uint16_t frameNo, uint8_t linkIndex = 0) {
    std::vector<uint8_t> encoded;
    uint32_t count = 0;
    std::vector<std::vector<uint8_t>> out;
    if (!Raptorq::fec_encode(frame, repair, Raptorq::FecConfig{frame.size(), t, 1, 1, 8}, encoded, count)) return out;
    const size_t size = t + Raptorq::kFecPayloadIdSize;
    for (uint32_t i = 0; i < count; ++i) {
        std::vector<uint8_t> d(kLltpFecHeaderSize);
        write_lltp_header(LltpHeader{linkIndex, frameNo, static_cast<uint16_t>(count), static_cast<uint16_t>(i),
                                     LltpFecParams{static_cast<uint32_t>(frame.size()), t}},
                          d.data());
        d.insert(d.end(), encoded.begin() + i * size, encoded.begin() + (i + 1) * size);
        out.push_back(std::move(d));
    }
    return out;
}

}  // namespace Mirn::Transport::TestSupport

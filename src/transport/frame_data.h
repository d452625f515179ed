#pragma once
// One frame being reassembled inside the depayloader: plain packets land in a buffer sized
// from the first packet (count x payload length), FEC packets feed a RaptorQ decoder; the
// record keeps per-frame and per-sender statistics. The first packet fixes the payload length
// and count; the depayloader drops packets that disagree. Only the depayloader thread uses it.
//
// Sizes come from the network: a plain frame is at most 10000 x 2040 bytes; an FEC frame is
// accepted only when its header fits the packets that carry it (payload = T + 4, K no more
// than the frame's packet count), so no header can make the record allocate more than the
// packets it claims could fill.

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "transport/lltp_packet.h"
#include "transport/raptorq/fec.h"
#include "transport/socket_address.h"

namespace Mirn::Transport {

struct FrameStats {
    std::vector<int32_t> linkIndices;    // per buffer index: link index of the first arrival, -1 before
    std::vector<uint8_t> interfaceFlags;  // per buffer index: 1 when it came with interface kind 3
    uint64_t finishTime = 0;              // monotonic ns
    int32_t missingCount = 0;
    uint32_t frameNumber = 0;
    float usage = 0.0f;                   // share of one frame interval the packets took, 0..1
    uint64_t firstArrival = 0;            // monotonic ns
    uint64_t lastArrival = 0;             // monotonic ns
    uint32_t expectedBytes = 0;
    uint32_t wireBytes = 0;
    int32_t linkIndex = -1;               // interface records: link index of their first packet
    bool finished = false;
};

class FrameData {
public:
    // Empty when the first packet's FEC parameters cannot describe this frame (see above).
    static std::unique_ptr<FrameData> create(const LltpPacket& first);

    uint32_t frameNo() const { return frameNo_; }
    uint32_t packetDataSize() const { return packetDataSize_; }
    uint32_t expectedPacketCount() const { return expectedPacketCount_; }
    uint32_t receivedCount() const { return receivedCount_; }
    bool hasDecoder() const { return decoder_.has_value(); }
    bool decoded() const { return decoded_; }
    uint32_t undecodedBlocks() const { return undecodedBlocks_; }
    // Complete: a plain frame with every packet, or a decoded FEC frame.
    bool complete() const;
    // The frame bytes; emptied once handed over.
    const std::vector<uint8_t>& data() const { return data_; }
    bool handedOver() const { return handedOver_; }
    void markHandedOver();
    // For an FEC frame not yet decoded: takes the decoder's partial result as the data.
    void takePartialResult();
    const FrameStats& frameStats() const { return frameStats_; }

    bool isFirstPacketFrom(const SocketAddress& sender) const;
    void recordPacket(const SocketAddress& sender, uint32_t bufferIndex, uint8_t interfaceKind, uint64_t now,
                      uint32_t linkIndex);
    // True when the packet brought data the frame did not hold yet (not a repeat, not after the
    // hand-over or the decoder's delivery).
    bool addPacketData(uint32_t bufferIndex, const ByteView& payload);
    std::optional<FrameStats> finishInterfaceStats(const SocketAddress& sender, double frameIntervalNs, uint64_t now);
    std::optional<FrameStats> finishFrameStats(double frameIntervalNs, uint64_t now);

private:
    FrameStats& interfaceRecord(const SocketAddress& sender, int32_t linkIndex);
    void account(FrameStats& stats, uint32_t bufferIndex, uint8_t interfaceKind, uint64_t now, int32_t linkIndex);
    std::optional<FrameStats> finish(FrameStats& stats, double frameIntervalNs, uint64_t now, bool frameRecord);

    uint32_t frameNo_ = 0;
    uint32_t packetDataSize_ = 0;
    uint32_t expectedPacketCount_ = 0;
    uint32_t receivedCount_ = 0;
    std::vector<uint8_t> received_;  // one flag per possible buffer index
    std::vector<uint8_t> data_;
    std::optional<Raptorq::FecDecoder> decoder_;
    bool decoded_ = false;
    bool handedOver_ = false;
    uint32_t undecodedBlocks_ = 0;
    FrameStats frameStats_;
    std::vector<std::pair<SocketAddress, FrameStats>> interfaces_;
};

}  // namespace Mirn::Transport

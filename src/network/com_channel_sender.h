#pragma once
// The send side of the com channels: one cycle packs the messages of a batch into packets of at
// most the packet size for every link (a statistics record at the head every 0.5 s, on the
// first link handled), LZ4-compresses a packet when that makes it strictly shorter, splits a
// message longer than the packet size minus 16 into fragments, and sends everything through the
// links' ports. Owned by the send thread ("ComChannel Send Thread"); its buffers are reused
// from cycle to cycle.
//
// Order per id: a message to be fragmented first flushes the records already waiting in the
// packet, so on every link the sequences of one id go out in increasing order.

#include <cstdint>
#include <map>
#include <vector>

#include "network/com_channel_link.h"
#include "utils/pod_vec.h"

namespace Mirn {

class ComChannelSender {
public:
    explicit ComChannelSender(LinkSharedData& shared);
    ~ComChannelSender();
    ComChannelSender(const ComChannelSender&) = delete;
    ComChannelSender& operator=(const ComChannelSender&) = delete;

    // Sends the outgoing messages of `queues` (received ones and those for other links are
    // skipped) to every link, in the links' order. `now` in monotonic seconds.
    void sendCycle(const MessageQueues& queues, const std::vector<ComChannelLinkEntry>& links, double now);

    // The time of the last statistics record. The first cycle always sends one, whatever the
    // clock's origin: it takes the sequence 0xFFFF that a fresh peer refuses, so no message does.
    void setLastStatsTime(double seconds) { lastStatsTime_ = seconds; }
    double lastStatsTime() const { return lastStatsTime_; }

private:
    struct Cycle;
    int32_t flush(const ComChannelLinkEntry& link, int32_t used, Cycle& cycle);
    void sendFragmented(const ComChannelLinkEntry& link, const ComChannelMessage& message, uint32_t idCrc,
                        int32_t packetSize, bool first, Cycle& cycle);

    LinkSharedData& shared_;
    std::vector<uint8_t> packet_;
    std::vector<uint8_t> fragment_;
    PodVec<uint8_t> compressed_;
    double lastStatsTime_ = -1e9;
};

}  // namespace Mirn

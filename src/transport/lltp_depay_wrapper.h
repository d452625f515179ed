#pragma once
// The LLTP video source's face of the depayloader: it runs the depayloader on the LLTP queue of
// a remote streamer's links with two helper threads, "LLTP Receiver" (queue -> depayloader,
// dropping when the depayloader falls 1024 datagrams behind) and "LLTP Stats Receiver"
// (statistics -> the caller's callbacks). Callbacks run on those threads, never on the caller's;
// destroying the object stops and joins everything, after which no callback runs. It must not
// be destroyed from inside a callback.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "transport/lltp_depay.h"
#include "transport/sender_allow_list.h"

namespace Mirn::Transport {

// The scalar block of one statistics record, natural alignment, as the source reads it.
struct LltpStatsRecord {
    uint64_t finish_time = 0;
    int32_t missing_count = 0;
    uint32_t frame_number = 0;
    float usage = 0.0f;
    uint64_t first_arrival = 0;
    uint64_t last_arrival = 0;
    uint32_t expected_bytes = 0;
    uint32_t wire_bytes = 0;
};

class LltpDepayWrapper {
public:
    struct StatsCall {
        const LltpStatsRecord* record;
        std::span<const int32_t> linkIndices;
        std::span<const uint8_t> interfaceFlags;
        bool frameRecord;
        uint32_t ipv4;      // network order from the lowest byte; 0 for IPv6 or frame records
        uint16_t port;      // 0 for frame records
        int32_t linkIndex;  // 0 for frame records
    };
    using StatsCallback = std::function<void(const StatsCall&)>;
    using ResetCallback = std::function<void()>;

    struct Config {
        std::shared_ptr<BoundedChannel<QueuedDatagram>> lltpQueue;  // the links' LLTP receive queue
        LltpDepay::FrameCallback onFrame;                           // may be empty
        StatsCallback onStats;                                      // required
        ResetCallback onReset;                                      // required
        LltpDepaySettings settings;
        SenderAllowList allowedSenders;
        // When set, decides instead of the list (the links that received the datagram know
        // their peers).
        LltpDepay::SenderFilter acceptSender;
    };

    struct New {
        // Empty (reason logged) without a queue or the statistics and reset callbacks.
        static std::unique_ptr<LltpDepayWrapper> create(Config config);
    };
    ~LltpDepayWrapper();

    // The IPv4 senders seen so far, in order of first appearance, at most 16.
    uint32_t sourceIps(std::array<uint32_t, 16>& out) const;
    uint64_t rejectedSenderPackets() const { return depay_->rejectedSenderPackets(); }
    // The datagrams the depayloader's input refused because it had fallen behind.
    uint64_t refusedDatagrams() const { return depay_->input()->refusedFull(); }

private:
    LltpDepayWrapper() = default;

    std::shared_ptr<std::atomic<bool>> running_;
    std::shared_ptr<StatsChannel> stats_;
    std::unique_ptr<LltpDepay> depay_;
    std::thread statsThread_;
    std::thread receiverThread_;
};

}  // namespace Mirn::Transport

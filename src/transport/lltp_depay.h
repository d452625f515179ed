#pragma once
// The receiving end of LLTP: the thread "LLTP Depay" takes LLTP datagrams from its input
// channel, rebuilds frames (with RaptorQ repair), hands each frame over at most once, oldest
// first, and reports per-frame and per-sender statistics on a statistics channel. It tolerates
// loss, duplicates and reordering within `max_reorder_frames`, and resets after a run of stale
// packets (a sender that restarted its frame numbers).
//
// Only senders that the sender filter admits are taken (the link that received the datagram
// knows its peer, or the tunnel authenticated it); others are dropped and counted. The list of
// sender addresses seen is bounded (kMaxSources); a reset empties it.
//
// Threads: start/stop and the read-outs on the owner's thread; callbacks on "LLTP Depay".

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <span>
#include <thread>
#include <vector>

#include "transport/lltp_depay_core.h"

namespace Mirn::Transport {

// Item of the input channel: a datagram, or the stop marker.
struct DepayInput {
    QueuedDatagram datagram;
    bool stop = false;
};

class LltpDepay {
public:
    static constexpr size_t kInputCapacity = 1024;
    static constexpr size_t kMaxSources = DepayCore::kMaxSources;
    using FrameCallback = DepayCore::FrameCallback;
    using SenderFilter = DepayCore::SenderFilter;

    struct Config {
        LltpDepaySettings settings;
        std::shared_ptr<StatsChannel> stats;  // may be null
        FrameCallback onFrame;                // may be empty: frames are dropped after their statistics
        SenderFilter acceptSender;            // required
    };

    struct New {
        // Starts "LLTP Depay"; empty (reason logged) without a sender filter.
        static std::unique_ptr<LltpDepay> start(std::shared_ptr<std::atomic<bool>> running, Config config);
    };
    ~LltpDepay();  // clears the running flag, closes the input and joins the thread

    std::shared_ptr<BoundedChannel<DepayInput>> input() const { return input_; }
    std::vector<SocketAddress> sources() const { return core_->sources(); }
    uint64_t rejectedSenderPackets() const { return core_->rejectedSenderPackets(); }

private:
    LltpDepay() = default;
    void loop();

    std::shared_ptr<std::atomic<bool>> running_;
    Config config_;
    std::shared_ptr<BoundedChannel<DepayInput>> input_;
    std::unique_ptr<DepayCore> core_;
    std::thread thread_;
};

}  // namespace Mirn::Transport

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

#include "transport/channel.h"
#include "transport/frame_data.h"
#include "transport/link_datagram.h"

namespace Mirn::Transport {

struct LltpDepaySettings {
    uint8_t wait_for_reorder = 0;
    uint16_t max_reorder_frames = 0;
    float streamer_stats_links_timeout_s = 0.0f;  // kept for the record; the depayloader ignores it
    int32_t max_invalid_packets_in_a_row = 0;
};

struct StatsMessage {
    enum class Kind : uint8_t { Stats, Reset, Stop };
    Kind kind = Kind::Stats;
    FrameStats record;                     // Stats only
    bool interfaceRecord = false;          // Stats: an interface (sender) record, not a frame record
    std::optional<SocketAddress> sender;   // interface records only
    int32_t linkIndex = 0;                 // interface records only
};

using StatsChannel = BoundedChannel<StatsMessage>;
// Item of the input channel: a datagram, or the stop marker.
struct DepayInput {
    QueuedDatagram datagram;
    bool stop = false;
};

class LltpDepay {
public:
    static constexpr size_t kInputCapacity = 1024;
    static constexpr size_t kMaxSources = 64;

    // `complete`: every packet arrived, or the repair rebuilt the frame; otherwise the frame holds
    // what did arrive (missing packets or symbols as zeros).
    using FrameCallback = std::function<void(std::span<const uint8_t> frame, uint16_t frameNumber, bool complete)>;
    using SenderFilter = std::function<bool(const SocketAddress& sender)>;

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
    std::vector<SocketAddress> sources() const;
    uint64_t rejectedSenderPackets() const { return rejected_.load(); }

private:
    LltpDepay() = default;
    void loop();

    std::shared_ptr<std::atomic<bool>> running_;
    Config config_;
    std::shared_ptr<BoundedChannel<DepayInput>> input_;
    mutable std::shared_mutex sourcesMutex_;  // LltpDepay::sourcesMutex_ guards sources_
    std::vector<SocketAddress> sources_;
    std::atomic<uint64_t> rejected_{0};
    std::thread thread_;
};

}  // namespace Mirn::Transport

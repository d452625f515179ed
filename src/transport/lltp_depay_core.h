#pragma once
// The depayloader's work on one datagram, without a thread: sender check, parse, reset after
// stale packets, the sender list, frame records, flush and hand-over. LltpDepay runs it on its
// thread; the fuzz target and tests drive it directly. Single-threaded, except sources(), which
// any thread may call.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <span>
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
    FrameStats record;                    // Stats only
    bool interfaceRecord = false;         // Stats: an interface (sender) record, not a frame record
    std::optional<SocketAddress> sender;  // interface records only
    int32_t linkIndex = 0;                // interface records only
};

using StatsChannel = BoundedChannel<StatsMessage>;

class DepayCore {
public:
    static constexpr size_t kMaxSources = 64;

    // `complete`: every packet arrived, or the repair rebuilt the frame; otherwise the frame holds
    // what did arrive (missing packets or symbols as zeros).
    using FrameCallback = std::function<void(std::span<const uint8_t> frame, uint16_t frameNumber, bool complete)>;
    using SenderFilter = std::function<bool(const SocketAddress& sender)>;

    DepayCore(LltpDepaySettings settings, FrameCallback onFrame, SenderFilter acceptSender, StatsChannel* stats);

    // One datagram of the LLTP queue, received at monotonic time `now` (ns).
    void handle(QueuedDatagram datagram, uint64_t now);

    std::vector<SocketAddress> sources() const;
    uint64_t rejectedSenderPackets() const { return rejected_.load(); }
    size_t frameCount() const { return frames_.size(); }

private:
    void handOver(FrameData& frame, const SocketAddress& sender, uint64_t now, bool finishInterface);
    void recordSender(const SocketAddress& sender);

    const LltpDepaySettings settings_;
    const FrameCallback onFrame_;
    const SenderFilter acceptSender_;
    StatsChannel* const stats_;
    std::vector<std::unique_ptr<FrameData>> frames_;
    int32_t stalePackets_ = 0;
    double frameIntervalNs_ = 0.0;
    uint64_t previousNewFrame_ = 0;
    mutable std::shared_mutex sourcesMutex_;  // DepayCore::sourcesMutex_ guards sources_
    std::vector<SocketAddress> sources_;
    std::atomic<uint64_t> rejected_{0};
};

}  // namespace Mirn::Transport

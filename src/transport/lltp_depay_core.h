#pragma once
// The depayloader's work on one datagram, without a thread: sender check, parse, reset after
// stale packets, the sender list, frame records, flush and hand-over. LltpDepay runs it on its
// thread; the fuzz target and tests drive it directly. Single-threaded, except sources(), which
// any thread may call.
//
// Stale packets (a frame not in the list and not newer than the newest finished one) are counted
// per sender, and a sender's count goes back to 0 only when one of its packets adds data to a
// frame not yet handed over. More than max_invalid_packets_in_a_row of them from one sender
// reset the depayloader: that is how a streamer that restarts its frame numbers is taken up
// again. The trap this avoids: a forged complete frame numbered far ahead becomes the newest
// finished one, and if its repeats (packets of a frame already held) counted as progress, the
// real sender's packets would stay stale for ever. No reset comes while another sender brings
// new data (within the last max_invalid_packets_in_a_row + 1 packets): a link far behind the
// others (its packets late beyond the frame list) then drops its packets instead of resetting
// the stream the others carry. Worst case with a forger: the real stream loses its frames in
// flight at each reset, once per max_invalid_packets_in_a_row + 1 of its packets, and the forged
// frame is handed over again after each reset; a forger that makes a new frame at least that
// often holds the stream. The link in front takes frames from one sender only
// (link_transport.h), so in the station a forger reaches this only by forging the real sender's
// address. At most kMaxSources senders are counted; a further one replaces the oldest entry.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <span>
#include <utility>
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
    int32_t& staleCount(const SocketAddress& sender);
    bool resetDue(const SocketAddress& sender);
    void clearStaleCount(const SocketAddress& sender);

    const LltpDepaySettings settings_;
    const FrameCallback onFrame_;
    const SenderFilter acceptSender_;
    StatsChannel* const stats_;
    std::vector<std::unique_ptr<FrameData>> frames_;
    std::vector<std::pair<SocketAddress, int32_t>> staleBySender_;  // senders with a count above 0, oldest first
    uint64_t packets_ = 0;                     // packets of accepted senders that parsed
    uint64_t lastNewDataPacket_ = 0;           // packets_ when data last came to a waiting frame
    std::optional<SocketAddress> lastNewDataSender_;  // and from whom
    double frameIntervalNs_ = 0.0;
    uint64_t previousNewFrame_ = 0;
    mutable std::shared_mutex sourcesMutex_;  // DepayCore::sourcesMutex_ guards sources_
    std::vector<SocketAddress> sources_;
    std::atomic<uint64_t> rejected_{0};
};

}  // namespace Mirn::Transport

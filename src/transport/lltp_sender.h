#pragma once
// The streamer-side writer of LLTP. For every coded frame it chooses the packet size, spreads
// the frame over the links of each bonding group by weights from the operator's feedback,
// optionally adds RaptorQ repair packets (every group gets enough to rebuild the frame alone),
// and queues one send job per link on the "LLTP Send Worker" pool. Frames are strictly
// sequential: the next frame's jobs are queued once the previous frame's have run. Frame
// numbers start at 64535 and wrap at 65536.
//
// Inputs that the frame cannot be sent with are refused with a logged error and leave the frame
// number unchanged: a max_packet_size that a datagram cannot carry (above 2047 bytes) or that
// leaves no payload, negative or non-finite repair settings, an empty frame with FEC on. A link
// whose feedback is not finite counts as inactive with weight 0. A frame too large for one
// RaptorQ block goes out without repair.
//
// Threads: sendFrame from the streaming thread (calls are serialised); the read-outs from any
// thread (they wait for a send in progress).

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <span>
#include <vector>

#include "generated_settings/bandwidth_control_settings.h"
#include "transport/feedback_and_stats.h"
#include "transport/lltp_link.h"
#include "transport/worker_pool.h"

namespace Mirn::Transport {

struct PacketSizeChoice {
    size_t dataPerPacket = 0;
    uint32_t extraPackets = 0;
};
// The payload size that wastes the fewest bytes on the wire, with at least 4 packets per link
// of the largest bonding group, and the extra (repair) packet minimum.
PacketSizeChoice choose_packet_size(size_t frameLength, std::span<const int32_t> bondingGroups, bool useFec,
                                    int32_t minExtraPackets, int64_t maxPacketSize);

struct SentFrameRecord {
    uint64_t time_ns = 0;
    int32_t bytes_on_wire = 0;
    int32_t frame_number = 0;
};
static_assert(sizeof(SentFrameRecord) == 16);

struct LltpSenderStatistics {
    std::chrono::steady_clock::time_point lastFrameTime = std::chrono::steady_clock::now();
    SentFrameRecord sentFrames[32] = {};
    uint64_t sentFrameCount = 0;
    uint32_t frameNumber = 64535;
    float bitrateMbps = -1.0f;
    float frameRateHz = -1.0f;
};

// Accounts one sent frame; returns its packet count. `bytesPerPacket` must not be 0.
uint32_t account_frame(uint64_t dataBytes, uint64_t links, bool fec, LltpSenderStatistics& stats,
                       uint64_t bytesPerPacket);

// Send workers for `processors` logical processors: n - 2, at least 1, at most 8.
size_t lltp_send_worker_count(unsigned processors);

using GroupStatisticsCallback = std::function<void(uint32_t group, float weightSum, bool noLinkActive)>;
using LinkStatisticsCallback =
    std::function<void(uint32_t group, const uint8_t uuid[16], const LinkFeedback& feedback, float rangeStart,
                       float rangeEnd, float weight, bool active, bool equalShares)>;

class LltpSender {
public:
    struct New {
        static std::unique_ptr<LltpSender> create();
    };

    struct Frame {
        SharedBytes bytes;
        int64_t maxPacketSize = 1400;
        std::vector<LinkFeedback> feedback;
        int64_t feedbackAgeNs = 0;
        GroupStatisticsCallback onGroup;  // optional
        LinkStatisticsCallback onLink;    // optional
    };

    // Sends one frame on every link of `links`; false when refused (reason logged) or when the
    // table is empty (then nothing is accounted and the frame number stays).
    bool sendFrame(const LltpLinkTable& links, const Frame& frame, const Config::StreamerBandwidthControlSettings& settings);

    std::vector<SentFrameRecord> statistics() const;
    float bitrateMbps() const;
    float frameRateHz() const;
    uint32_t nextFrameNumber() const;

private:
    LltpSender() = default;

    mutable std::shared_mutex stateMutex_;  // LltpSender::stateMutex_ guards stats_
    LltpSenderStatistics stats_;
    std::mutex poolMutex_;                  // LltpSender::poolMutex_ serialises queuing on pool_
    std::unique_ptr<WorkerPool> pool_;
};

}  // namespace Mirn::Transport

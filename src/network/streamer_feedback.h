#pragma once
// The feedback loop with one remote streamer: every frame the LLTP receive statistics of the
// streamer's video become operator feedback (one datagram of packet type 3 per newly received
// frame: the frame's channel usage, loss, identity and age, the operator's target usage and one
// record per receiving interface), which the streamer's bandwidth control steers by; a thread
// of its own ("Streamer Stats") takes the streamer's statistics (packet type 4: kilobytes in
// flight, bandwidth, round-trip time). Five graphs of 1000 values keep the history. In replay
// mode nothing is sent or received and the graphs are fed from the recording.
//
// The seam onto the links: FeedbackPort, a "send this feedback datagram body" callable and the
// queue of received statistics datagram bodies.
//
// Threads: sendFeedback, summary and latestStatsSample on the render thread; the statistics
// thread; pushStatsFromRawRecording from the entity's replay thread. The graphs are guarded by
// "StreamerFeedback::graphData". Nothing from the peer ends the process: an undecodable or
// oversized statistics datagram is dropped, and interface records beyond what one feedback
// datagram holds are left out with a warning.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "transport/channel.h"
#include "transport/link_datagram.h"
#include "utils/receive_stats_utils.h"

namespace Mirn {

namespace Config {
struct StreamerFeedbackSettings;
}

// 24 bytes, little-endian: recorded as kind -4701, handed to the network manager, published to
// plug-ins.
struct StreamerFeedbackSummary {
    uint32_t zero = 0;
    float channelUsage = 0.0f;
    float packetLoss = 0.0f;
    float kiloBytesInFlight = 0.0f;
    float bandwidthMbit = 0.0f;
    float roundTripTimeMs = 0.0f;
};
static_assert(sizeof(StreamerFeedbackSummary) == 24);

struct FeedbackPort {
    std::function<void(const uint8_t* data, int32_t size)> sendFeedback;                 // packet type 3
    std::shared_ptr<Transport::BoundedChannel<Transport::QueuedDatagram>> statistics;  // packet type 4
};

// One receiving interface as the feedback sees it.
struct InterfaceFeedback {
    InterfaceKey key;
    int32_t id = 0;
    int64_t lastFrameKey = 0;
    float channelUsage = 0.0f;  // exponential averages (weight 0.05)
    float bitrate = 0.0f;       // Mbit/s
    float packetShare = 0.0f;
    float extraLatency = 0.0f;  // ms
    Timer timer;                // since the interface's last data
    std::vector<float> channelUsageHistory;  // newest last, at most 1000
};

class StreamerFeedbackAsyncPlaybackApi {
public:
    virtual ~StreamerFeedbackAsyncPlaybackApi() = default;
    // A 24-byte recorded summary: its five values join the graphs; other sizes are ignored.
    virtual void pushStatsFromRawRecording(const uint8_t* data, int32_t size) = 0;
};

class StreamerFeedback {
public:
    static constexpr int32_t kGraphLength = 1000;
    // Interface records one feedback datagram carries (each at most 39 bytes, the frame part at
    // most 54, in 2048 bytes).
    static constexpr size_t kMaxInterfaceRecords = 48;

    struct New {
        static StreamerFeedback create(FeedbackPort port, bool replay);
    };
    StreamerFeedback();
    StreamerFeedback(StreamerFeedback&&) noexcept;
    StreamerFeedback& operator=(StreamerFeedback&&) noexcept;
    ~StreamerFeedback();
    explicit operator bool() const { return impl_ != nullptr; }

    // Once per frame on the render thread; takes the statistics over. Returns the number of new
    // link frames turned into feedback (0 in replay mode); the summary changed when it is not 0.
    size_t sendFeedback(const Config::StreamerFeedbackSettings& settings, ReceiveStatistics statistics);
    StreamerFeedbackSummary summary() const;
    // A summary of the graphs' newest values, built now; `samples`, when given, gets how many
    // values have come so far (a statistics message or a link frame each): unchanged, no new
    // sample came since it was last read.
    StreamerFeedbackSummary latestStatsSample(uint64_t* samples = nullptr) const;
    StreamerFeedbackAsyncPlaybackApi* playbackApi();

    const std::vector<InterfaceFeedback>& interfaces() const;
    // The statistics of the last sendFeedback (the panel's packet strip reads its newest frame).
    const ReceiveStatistics& previousStatistics() const;
    // The five graphs, oldest first: channel usage, packet loss, kB in flight, Mbit/s, ms.
    std::array<std::vector<float>, 5> graphs() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace Mirn

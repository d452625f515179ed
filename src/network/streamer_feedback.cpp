/*
 * Turns receive statistics into feedback datagrams for the streamer and keeps the graph histories
 * shown for the link. Two paths feed the graphs: sendFeedback, which handles the new link frames
 * and answers each with a datagram, and a worker thread, which reads the streamer's own statistics
 * from the port. In replay there is no worker and nothing is sent; recorded summaries are pushed
 * through the playback interface instead. Only the graph data is shared between the threads and
 * sits behind a mutex, while the interface list, summary and previous statistics belong to the
 * thread that calls sendFeedback.
 */
#include "network/streamer_feedback.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <limits>
#include <thread>

#include "generated_settings/entity_settings.h"
#include "transport/feedback_and_stats.h"
#include "utils/chrono.h"
#include "utils/log.h"
#include "utils/mutex.h"
#include "utils/pod_ringbuf.h"
#include "utils/thread.h"

namespace Mirn {
namespace {

// Share of a new value in the moving averages: a jump from 0 to 1 gives 0.05 after one frame and
// 0.0975 after two.
constexpr float kWeight = 0.05f;
// Bounds each wait for a message, and so how long the destructor can wait for a quiet worker to
// see that it should stop.
constexpr int32_t kStatsReceiveTimeoutMs = 113;

}  // namespace
namespace streamer_feedback_detail {
// The graph state behind the mutex. The rings advance independently: link frames push channel
// usage and packet loss, the streamer's messages push the other three, so equal indexes in two
// rings need not mean the same moment. The rings are freed by hand in the destructor, which is why
// copying is deleted: a copy would free the same storage twice.
struct GraphData {
    int64_t lastFrameKey = 0;
    float channelUsageAverage = 0.0f;
    // Created full of zeros, so a newest value always exists.
    PodRingbuf<float> channelUsage{StreamerFeedback::kGraphLength, 0.0f};
    PodRingbuf<float> packetLoss{StreamerFeedback::kGraphLength, 0.0f};
    PodRingbuf<float> kiloBytesInFlight{StreamerFeedback::kGraphLength, 0.0f};
    PodRingbuf<float> bandwidth{StreamerFeedback::kGraphLength, 0.0f};
    PodRingbuf<float> roundTripTime{StreamerFeedback::kGraphLength, 0.0f};

    GraphData() = default;
    GraphData(const GraphData&) = delete;
    GraphData& operator=(const GraphData&) = delete;
    ~GraphData() {
        for (PodRingbuf<float>* ring : rings()) ring->free();
    }
    // graphs() returns its arrays in this order, so a change here changes what its callers see.
    std::array<PodRingbuf<float>*, 5> rings() {
        return {&channelUsage, &packetLoss, &kiloBytesInFlight, &bandwidth, &roundTripTime};
    }
    uint64_t samples = 0;  // values pushed so far, by statistics message or link frame
    StreamerFeedbackSummary newest() const {
        return {0, channelUsage.last(), packetLoss.last(), kiloBytesInFlight.last(), bandwidth.last(),
                roundTripTime.last()};
    }
};
}  // namespace streamer_feedback_detail
using streamer_feedback_detail::GraphData;
namespace {

// Keeps at most kGraphLength values by dropping the oldest from the front, so index 0 is the
// oldest.
void push_history(std::vector<float>& history, float value) {
    if (history.size() >= static_cast<size_t>(StreamerFeedback::kGraphLength)) history.erase(history.begin());
    history.push_back(value);
}

}  // namespace

// Lives on the heap behind impl_, so the worker's reference to it stays valid when the owning
// StreamerFeedback is moved.
struct StreamerFeedback::Impl final : StreamerFeedbackAsyncPlaybackApi {
    FeedbackPort port;
    Mirn::Mutex<GraphData> graphData{"StreamerFeedback::graphData"};
    std::atomic<bool> running{true};
    std::thread statsThread;
    std::vector<InterfaceFeedback> interfaces;
    bool replay = false;
    ReceiveStatistics previous;
    StreamerFeedbackSummary summary;
    bool cappedWarned = false;

    ~Impl() override {
        // The flag must be cleared before the join, or the worker would never leave its loop. The
        // join in turn must finish before the members are destroyed, since the worker uses the
        // port and the graph data.
        running = false;
        if (statsThread.joinable()) statsThread.join();
    }

    void pushStatsFromRawRecording(const uint8_t* data, int32_t size) override {
        // The bytes are the raw memory of the struct, so a recording fits only if its size is
        // exactly the same. They are copied out because data need not be aligned for it.
        if (size != static_cast<int32_t>(sizeof(StreamerFeedbackSummary)) || !data) return;
        StreamerFeedbackSummary s;
        std::memcpy(&s, data, sizeof s);
        // A recorded summary holds all five values, so every ring advances here and counts as one
        // sample. The summary member is not touched, so in replay the values are to be read
        // through latestStatsSample.
        auto g = graphData.lock();
        g->channelUsage.push_back(s.channelUsage);
        g->packetLoss.push_back(s.packetLoss);
        g->kiloBytesInFlight.push_back(s.kiloBytesInFlight);
        g->bandwidth.push_back(s.bandwidthMbit);
        g->roundTripTime.push_back(s.roundTripTimeMs);
        g->samples += 1;
    }

    void statsLoop() {
        set_thread_info("Streamer Stats", kThreadWorker);
        Timer sinceAccepted;
        int64_t lastEmitTime = 0;
        uint64_t oversized = 0;
        while (running.load()) {
            auto item = port.statistics->receiveFor(std::chrono::milliseconds(kStatsReceiveTimeoutMs));
            if (!item) continue;
            if (item->payload.size > Transport::kMaxDatagramSize) {
                // Warns at the first drop and then at every thousandth, so a flood of such
                // datagrams does not flood the log.
                if (oversized++ % 1000 == 0) {
                    MIRN_LOG_WARN("Streamer statistics datagram of %zu bytes dropped", item->payload.size);
                }
                continue;
            }
            Transport::StreamerStatisticsRecord record;
            if (!Transport::decode_streamer_statistics({item->payload.data, item->payload.size}, record)) continue;
            // A streamer restarted after a long silence starts its emit times again low.
            if (sinceAccepted.elapsed() > 10.0) lastEmitTime = 0;
            // Drops duplicates and late arrivals: after 500, a second 500 or a 480 is ignored. As
            // the mark starts at 0, a record with emit time 0 is never taken.
            if (!(lastEmitTime < static_cast<int64_t>(record.emit_time))) continue;
            {
                // The lock covers just the pushes; holding it during the wait above would stall
                // the thread that sends feedback.
                auto g = graphData.lock();
                g->kiloBytesInFlight.push_back(record.kilo_bytes_in_flight);
                g->bandwidth.push_back(record.bandwidth_mbit);
                g->roundTripTime.push_back(record.round_trip_time_ms);
                g->samples += 1;
            }
            lastEmitTime = static_cast<int64_t>(record.emit_time);
            sinceAccepted.reset();
        }
    }

    // Feedback records of the link frames newer than the last one used.
    std::vector<Transport::FeedbackRecord> frameFeedback(const Config::StreamerFeedbackSettings& settings,
                                                         const ReceiveStatistics& stats) {
        std::vector<Transport::FeedbackRecord> out;
        auto g = graphData.lock();
        for (const LinkFrameStats& slot : stats.frames) {
            // Statistics of successive calls may repeat frames, and the key keeps each from being
            // counted twice. The slots must come in ascending key order, as a lower key after a
            // higher one is skipped too.
            if (slot.frameKey <= g->lastFrameKey) continue;
            g->channelUsageAverage += (slot.channelUsage - g->channelUsageAverage) * kWeight;
            // The graph gets the smoothed usage, while the record sent below carries the frame's
            // raw value.
            g->channelUsage.push_back(g->channelUsageAverage);
            g->samples += 1;
            const size_t n = slot.packetInterfaces.size();
            for (InterfaceFeedback& f : interfaces) {
                auto found = std::find_if(stats.interfaces.begin(), stats.interfaces.end(),
                                          [&](const InterfaceReceiveStatistics& s) { return s.id == f.id; });
                if (found == stats.interfaces.end()) continue;
                // packetInterfaces holds positions in stats.interfaces, not interface ids, hence
                // the lookup. With packets {0, 0, 1, 0} and p = 0 the share is 0.75, which lifts a
                // packetShare of 0 to 0.0375.
                const int32_t p = static_cast<int32_t>(found - stats.interfaces.begin());
                const float share = n == 0 ? 0.0f
                                           : static_cast<float>(std::count(slot.packetInterfaces.begin(),
                                                                           slot.packetInterfaces.end(), p)) /
                                                 static_cast<float>(n);
                f.packetShare += (share - f.packetShare) * kWeight;
            }
            g->packetLoss.push_back(static_cast<float>(slot.packetLoss));
            // Taken after both pushes so it includes this frame. Its other three values are the
            // latest the worker has received.
            summary = g->newest();
            Transport::FeedbackRecord r;
            r.target_usage = settings.target_usage;
            r.frame_usage = slot.channelUsage;
            r.missing_count = slot.packetLoss;
            r.frame_number = slot.frameNumber;
            // The message's field is the frame's finish time on this station's clock, which the
            // slot keeps as its statistics time; the key only orders the slots.
            r.finish_time_ns = slot.statsTime;
            // An age rather than a time, measured while the record is built; frames handled in one
            // call therefore show different ages.
            r.ns_since_last_arrival = time_now_ns() - slot.statsTime;
            out.push_back(r);
            g->lastFrameKey = slot.frameKey;
        }
        return out;
    }

    // Matches interfaces by key, which stays the identity while the id is refreshed on each call.
    // The first sight of a key only creates the entry; its id, usage, latency and bitrate are
    // filled from the next call on. The argument frames is the number of new link frames.
    void updateInterfaces(const ReceiveStatistics& stats, size_t frames) {
        for (const InterfaceReceiveStatistics& s : stats.interfaces) {
            auto found = std::find_if(interfaces.begin(), interfaces.end(), [&](const InterfaceFeedback& f) { return f.key == s.key; });
            InterfaceFeedback* f = nullptr;
            if (found == interfaces.end()) {
                interfaces.emplace_back();
                f = &interfaces.back();
                f->key = s.key;
            } else {
                f = &*found;
                f->id = s.id;
                int64_t bytes = 0;
                bool used = false;
                for (const LinkFrameStats& slot : s.frames) {
                    if (slot.frameKey <= f->lastFrameKey) continue;
                    f->channelUsage += (slot.channelUsage - f->channelUsage) * kWeight;
                    // Searches from the end for the link's slot of the same frame number; if none
                    // matches, the latency average stays as it is.
                    for (int32_t k = kReceiveStatsFrames - 1; k >= 0; --k) {
                        const LinkFrameStats& link = stats.frames[static_cast<size_t>(k)];
                        if (link.frameNumber != slot.frameNumber) continue;
                        const int64_t difference = static_cast<int64_t>(slot.arrivalTime - link.arrivalTime);
                        // Twice the lag behind the link's arrival, divided by a million: a
                        // difference of 3000000 gives 6. An interface that was ahead counts as 0
                        // instead of lowering the average below zero.
                        const float d = std::max(0.0f, static_cast<float>(2.0 * static_cast<double>(difference) / 1e6));
                        f->extraLatency += (d - f->extraLatency) * kWeight;
                        break;
                    }
                    f->lastFrameKey = slot.frameKey;
                    bytes += slot.bytes;
                    used = true;
                }
                if (used) {
                    // The lap is taken only when new frames came, so the bytes are divided by the
                    // whole time since the last ones, and the timer doubles as the interface's
                    // silence. Example: 125000 bytes in 0.1 s are 10 Mbit/s, which moves a bitrate
                    // of 0 to 0.5.
                    const double seconds = f->timer.lap();
                    // Byte counts come from the peer: an absurd rate is held at the largest float.
                    const double mbit = std::min((static_cast<double>(bytes) * 8.0 / 1e6) / seconds,
                                                 static_cast<double>(std::numeric_limits<float>::max()));
                    f->bitrate += (static_cast<float>(mbit) - f->bitrate) * kWeight;
                }
                // A silent interface is reported as fully used at once, without smoothing. When
                // frames return, the average comes down from 1 by the usual weight.
                if (f->timer.elapsed() > 0.25) f->channelUsage = 1.0f;
            }
            // One value per new link frame, repeated if need be, keeps these histories in step
            // with the link's usage graph even for an interface that received nothing.
            for (size_t i = 0; i < frames; ++i) push_history(f->channelUsageHistory, f->channelUsage);
        }
    }

    // One record per interface id (the first of an id wins), none with id -1; capped to what one
    // datagram holds.
    std::vector<Transport::LinkFeedback> interfaceRecords() {
        std::vector<Transport::LinkFeedback> records;
        int32_t largest = -1;
        for (const InterfaceFeedback& f : interfaces) largest = std::max(largest, f.id);
        // With no interface, or none that has its id yet, the feedback goes out without interface
        // records.
        if (largest == -1) return records;
        for (const InterfaceFeedback& f : interfaces) {
            if (f.id == -1) continue;
            if (std::any_of(records.begin(), records.end(), [&](const auto& r) { return r.link_index == f.id; })) continue;
            // Tested after the skips above, so an entry without an id or with a repeated one
            // neither uses up a place nor sets off the warning.
            if (records.size() == kMaxInterfaceRecords) {
                if (!cappedWarned) {
                    MIRN_LOG_WARN("Streamer feedback: more than %zu interfaces, the others are left out",
                                  kMaxInterfaceRecords);
                }
                cappedWarned = true;
                break;
            }
            Transport::LinkFeedback r;
            r.channel_usage = f.channelUsage;
            r.bandwidth_mbit = f.bitrate;
            r.ms_behind = f.extraLatency;
            r.ns_since_last_data = f.timer.elapsedNs();
            r.link_index = f.id;
            records.push_back(r);
        }
        return records;
    }
};

// The special members are defaulted here, where Impl is complete, because destroying the
// unique_ptr needs the full type. Destroying or overwriting a live object joins its worker and can
// block for a moment.
StreamerFeedback::StreamerFeedback() = default;
StreamerFeedback::StreamerFeedback(StreamerFeedback&&) noexcept = default;
StreamerFeedback& StreamerFeedback::operator=(StreamerFeedback&&) noexcept = default;
StreamerFeedback::~StreamerFeedback() = default;

StreamerFeedback StreamerFeedback::New::create(FeedbackPort port, bool replay) {
    StreamerFeedback feedback;
    feedback.impl_ = std::make_unique<Impl>();
    Impl& m = *feedback.impl_;
    m.port = std::move(port);
    m.replay = replay;
    if (!replay) {
        // A live object needs both ends of the port. The port is stored before the thread starts,
        // because the worker reads it without a lock.
        MIRN_ASSERT(m.port.sendFeedback && m.port.statistics);
        m.statsThread = std::thread([&m] { m.statsLoop(); });
    }
    return feedback;
}

size_t StreamerFeedback::sendFeedback(const Config::StreamerFeedbackSettings& settings, ReceiveStatistics statistics) {
    Impl& m = *impl_;
    size_t newFrames = 0;
    if (!m.replay) {
        // A reset discards the averages and histories of all interfaces; they are built up again
        // from the statistics that follow.
        if (statistics.reset) m.interfaces.clear();
        const double timeout = static_cast<double>(settings.streamer_stats_links_timeout_s) + 0.5;
        // Removes interfaces that have been silent too long: a setting of 2 s drops them after 2.5
        // s. An interface still listed in the statistics is created anew below.
        std::erase_if(m.interfaces, [&](const InterfaceFeedback& f) { return f.timer.elapsed() > timeout; });
        // Runs before updateInterfaces, which needs the number of new frames to extend the
        // histories. The packet shares are therefore worked out with the ids of the previous call.
        const std::vector<Transport::FeedbackRecord> frames = m.frameFeedback(settings, statistics);
        m.updateInterfaces(statistics, frames.size());
        newFrames = frames.size();
        for (const Transport::FeedbackRecord& frame : frames) {
            // Built again for each frame so that the time since the last data is current; the
            // averages are the same for all frames of a call.
            const std::vector<Transport::LinkFeedback> records = m.interfaceRecords();
            std::array<uint8_t, Transport::kFeedbackBufferSize> buffer;
            const auto length = Transport::encode_feedback(frame, records, buffer);
            // A frame that cannot be encoded is skipped without a retry, yet still counts in the
            // returned number.
            if (length) m.port.sendFeedback(buffer.data(), static_cast<int32_t>(*length));
        }
    }
    // Comes last because the steps above still read the statistics. It also runs in replay, where
    // the return value stays 0.
    m.previous = std::move(statistics);
    return newFrames;
}

// Read without the lock, so it must be called on the thread that calls sendFeedback.
StreamerFeedbackSummary StreamerFeedback::summary() const { return impl_->summary; }

StreamerFeedbackSummary StreamerFeedback::latestStatsSample(uint64_t* samples) const {
    auto g = impl_->graphData.lock();
    // Read under the same lock as the values, so a caller can compare counts to tell whether the
    // sample is new.
    if (samples != nullptr) *samples = g->samples;
    return g->newest();
}

StreamerFeedbackAsyncPlaybackApi* StreamerFeedback::playbackApi() { return impl_.get(); }

// The reference shows live state: the next sendFeedback may change, move or remove its entries.
const std::vector<InterfaceFeedback>& StreamerFeedback::interfaces() const { return impl_->interfaces; }

const ReceiveStatistics& StreamerFeedback::previousStatistics() const { return impl_->previous; }

std::array<std::vector<float>, 5> StreamerFeedback::graphs() const {
    std::array<std::vector<float>, 5> out;
    // The values are copied under the lock, so the caller can draw them while the worker keeps
    // pushing.
    auto g = impl_->graphData.lock();
    const auto rings = g->rings();
    for (size_t r = 0; r < rings.size(); ++r) {
        for (int32_t i = 0; i < rings[r]->count; ++i) out[r].push_back((*rings[r])[i]);
    }
    return out;
}

}  // namespace Mirn

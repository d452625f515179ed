// The feedback service: frame feedback records and interface records as the streamer decodes
// them, the cap on interface records, the statistics thread's emit-time rule, replay mode.

#include "network/streamer_feedback.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "generated_settings/entity_settings.h"
#include "graphics/log_capture.h"
#include "transport/feedback_and_stats.h"
#include "utils/chrono.h"

namespace Mirn {
namespace {

using namespace Transport;

struct Harness {
    std::vector<std::vector<uint8_t>> sent;
    std::shared_ptr<BoundedChannel<QueuedDatagram>> stats = std::make_shared<BoundedChannel<QueuedDatagram>>(64);
    StreamerFeedback feedback;
    Config::StreamerFeedbackSettings settings;

    explicit Harness(bool replay = false) {
        FeedbackPort port;
        port.sendFeedback = [this](const uint8_t* d, int32_t n) { sent.emplace_back(d, d + n); };
        port.statistics = stats;
        feedback = StreamerFeedback::New::create(port, replay);
        settings.target_usage = 0.75f;
    }
    void pushStats(const StreamerStatisticsRecord& r) {
        std::vector<uint8_t> out(128);
        const auto n = encode_streamer_statistics(r, out);
        ASSERT_TRUE(n);
        out.resize(*n);
        pushRaw(out);
    }
    void pushRaw(std::vector<uint8_t> bytes) {
        auto shared = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
        QueuedDatagram d;
        d.payload = ByteView::of(shared, 0, shared->size());
        stats->trySend(std::move(d));
    }
};

// Link frames with keys first..first+count-1 in the newest slots.
ReceiveStatistics frames(int64_t first, int count, float usage) {
    ReceiveStatistics s;
    for (int i = 0; i < count; ++i) {
        LinkFrameStats& slot = s.frames[static_cast<size_t>(kReceiveStatsFrames - count + i)];
        slot.frameKey = first + i;
        slot.frameNumber = static_cast<int32_t>(first + i);
        slot.channelUsage = usage;
        slot.packetLoss = i;
        slot.statsTime = time_now_ns();
        slot.packetInterfaces = {0, 0, 1, -1};
    }
    return s;
}

TEST(StreamerFeedback, EveryNewFrameSendsOneFeedbackDatagram) {
    Harness h;
    ReceiveStatistics s = frames(100, 3, 0.4f);
    for (uint16_t port : {5000, 5001}) {
        InterfaceReceiveStatistics& i = receive_stats_utils::findOrAddInterface(InterfaceKey{0x0100007F, port, 1}, s);
        i.id = port - 5000 + 3;
    }
    EXPECT_EQ(h.feedback.sendFeedback(h.settings, s), 3u);
    ASSERT_EQ(h.sent.size(), 3u);
    // The panel's packet strip reads the newest frame of the statistics kept.
    EXPECT_EQ(h.feedback.previousStatistics().frames[63].frameKey, 102);
    EXPECT_EQ(h.feedback.previousStatistics().frames[63].packetInterfaces.size(), 4u);
    FeedbackRecord r;
    std::vector<LinkFeedback> links;
    ASSERT_TRUE(decode_feedback(h.sent[2], r, links));
    EXPECT_FLOAT_EQ(r.target_usage, 0.75f);
    EXPECT_FLOAT_EQ(r.frame_usage, 0.4f);
    EXPECT_EQ(r.missing_count, 2);
    EXPECT_EQ(r.frame_number, 102);
    // The finish time on the wire is the frame's own (its statistics time), not its key.
    EXPECT_EQ(r.finish_time_ns, s.frames[63].statsTime);
    // Interfaces appear with id 0 in the update that creates them: one record for id 0.
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].link_index, 0);
    ASSERT_EQ(h.feedback.interfaces().size(), 2u);
    EXPECT_EQ(h.feedback.interfaces()[0].channelUsageHistory.size(), 3u);

    // Old frames send nothing; the next frame carries both interfaces under their ids.
    h.sent.clear();
    EXPECT_EQ(h.feedback.sendFeedback(h.settings, s), 0u);
    EXPECT_TRUE(h.sent.empty());
    ReceiveStatistics next = frames(103, 1, 0.5f);
    next.interfaces = s.interfaces;
    h.feedback.sendFeedback(h.settings, next);
    ASSERT_EQ(h.sent.size(), 1u);
    ASSERT_TRUE(decode_feedback(h.sent[0], r, links));
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[0].link_index, 3);
    EXPECT_EQ(links[1].link_index, 4);
    // The channel-usage graph moved by 0.05 of each frame's usage.
    const auto graphs = h.feedback.graphs();
    ASSERT_EQ(graphs[0].size(), 1000u);
    EXPECT_GT(graphs[0].back(), 0.0f);
    EXPECT_FLOAT_EQ(h.feedback.summary().packetLoss, 0.0f);
    EXPECT_FLOAT_EQ(h.feedback.summary().channelUsage, graphs[0].back());
}

TEST(StreamerFeedback, InterfaceRecordsBeyondOneDatagramAreLeftOutWithAWarning) {
    TestUtil::CountingLogCapture log;
    Harness h;
    ReceiveStatistics s = frames(1, 1, 0.5f);
    for (uint16_t port = 0; port < 60; ++port) {
        receive_stats_utils::findOrAddInterface(InterfaceKey{0x0100007F, port, 1}, s).id = port;
    }
    h.feedback.sendFeedback(h.settings, s);  // creates the interfaces
    ReceiveStatistics next = frames(2, 2, 0.5f);
    next.interfaces = s.interfaces;
    // Large ids take the longest varints.
    for (InterfaceReceiveStatistics& i : next.interfaces) i.id += 2000000000;
    h.sent.clear();
    h.feedback.sendFeedback(h.settings, next);
    ASSERT_EQ(h.sent.size(), 2u);
    for (const auto& d : h.sent) {
        EXPECT_LE(d.size(), kFeedbackBufferSize);
        FeedbackRecord r;
        std::vector<LinkFeedback> links;
        ASSERT_TRUE(decode_feedback(d, r, links));
        EXPECT_EQ(links.size(), StreamerFeedback::kMaxInterfaceRecords);
    }
    EXPECT_EQ(log.count("more than 48 interfaces"), 1);
}

TEST(StreamerFeedback, StatisticsThreadTakesOnlyNewerEmitTimes) {
    Harness h;
    h.pushStats({10.0f, 20.0f, 30.0f, 5, 0, 0.0f});
    h.pushStats({11.0f, 21.0f, 31.0f, 5, 0, 0.0f});  // same emit time: dropped
    h.pushRaw(std::vector<uint8_t>(3000, 0x0A));     // over 2048 bytes: dropped
    h.pushRaw({0xFF, 0xFF});                          // undecodable: dropped
    h.pushStats({12.0f, 22.0f, 32.0f, 6, 0, 0.0f});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (h.feedback.latestStatsSample().roundTripTimeMs != 32.0f && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const auto graphs = h.feedback.graphs();
    EXPECT_EQ(graphs[2][998], 10.0f);
    EXPECT_EQ(graphs[2][999], 12.0f);
    EXPECT_EQ(graphs[3][999], 22.0f);
    EXPECT_EQ(graphs[4][999], 32.0f);
    EXPECT_EQ(graphs[4][997], 0.0f);
}

TEST(StreamerFeedback, ReplayFeedsTheGraphsFromTheRecordingOnly) {
    Harness h(true);
    h.feedback.sendFeedback(h.settings, frames(1, 3, 0.5f));
    EXPECT_TRUE(h.sent.empty());
    EXPECT_TRUE(h.feedback.interfaces().empty());
    StreamerFeedbackSummary s{0, 0.25f, 2.0f, 3.0f, 4.0f, 5.0f};
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&s);
    h.feedback.playbackApi()->pushStatsFromRawRecording(bytes, 23);
    h.feedback.playbackApi()->pushStatsFromRawRecording(bytes, 25);
    EXPECT_EQ(h.feedback.latestStatsSample().roundTripTimeMs, 0.0f);
    h.feedback.playbackApi()->pushStatsFromRawRecording(bytes, 24);
    const StreamerFeedbackSummary latest = h.feedback.latestStatsSample();
    EXPECT_EQ(latest.channelUsage, 0.25f);
    EXPECT_EQ(latest.roundTripTimeMs, 5.0f);
    EXPECT_EQ(h.feedback.summary().roundTripTimeMs, 0.0f);  // the summary stays zero in replay
}

}  // namespace
}  // namespace Mirn

// The depayloader on its own thread: hand-over order, loss and reorder windows, stale packets
// and reset, FEC frames complete and partial, the sender filter; and the boundary over real
// UDP sockets on 127.0.0.1.

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "support/test_support.h"
#include "transport/fec_datagrams.h"
#include "transport/lltp_depay.h"
#include "transport/lltp_depay_wrapper.h"
#include "transport/raptorq/fec.h"
#include "transport/udp_link.h"

namespace Mirn::Transport {
namespace {

const SocketAddress kSenderA = SocketAddress::ipv4(0x7F000001, 5000);
const SocketAddress kSenderB = SocketAddress::ipv4(0x7F000002, 5001);

std::vector<uint8_t> plain_packet(uint16_t frame, uint16_t count, uint16_t index, size_t payload, uint8_t fill,
                                  uint8_t link = 0) {
    std::vector<uint8_t> p(8 + payload, fill);
    LltpHeader h{link, frame, count, index, std::nullopt};
    write_lltp_header(h, p.data());
    return p;
}

struct Handed {
    uint16_t frame;
    std::vector<uint8_t> bytes;
    bool complete;
};

class DepayHarness {
public:
    explicit DepayHarness(LltpDepaySettings settings, bool filterB = false) {
        running_ = std::make_shared<std::atomic<bool>>(true);
        stats_ = std::make_shared<StatsChannel>(1024);
        LltpDepay::Config config;
        config.settings = settings;
        config.stats = stats_;
        config.onFrame = [this](std::span<const uint8_t> bytes, uint16_t frame, bool complete) {
            std::lock_guard lock(mutex_);
            handed_.push_back({frame, std::vector<uint8_t>(bytes.begin(), bytes.end()), complete});
            changed_.notify_all();
        };
        config.acceptSender = [filterB](const SocketAddress& s) { return !(filterB && s == kSenderB); };
        depay_ = LltpDepay::New::start(running_, std::move(config));
    }
    void feed(const std::vector<uint8_t>& bytes, const SocketAddress& from = kSenderA) {
        QueuedDatagram d;
        d.sender = from;
        auto shared = std::make_shared<const std::vector<uint8_t>>(bytes);
        d.payload = ByteView::of(shared, 0, shared->size());
        depay_->input()->send(DepayInput{std::move(d), false});
    }
    // Waits until the depayloader has handled everything fed so far: its thread takes one item
    // at a time, so once it has taken this malformed marker (which it drops, changing nothing)
    // every earlier item has been handled.
    void settle() {
        feed({0x00});
        EXPECT_TRUE(TestUtil::wait_for([&] { return depay_->input()->size() == 0; }, 10.0))
            << depay_->input()->size() << " items still queued";
    }
    std::vector<Handed> handed() {
        settle();
        std::lock_guard lock(mutex_);
        return handed_;
    }
    std::vector<uint16_t> frames() {
        std::vector<uint16_t> out;
        for (const Handed& h : handed()) out.push_back(h.frame);
        return out;
    }
    std::vector<StatsMessage> stats() {
        settle();
        std::vector<StatsMessage> out;
        while (auto m = stats_->tryReceive()) out.push_back(std::move(*m));
        return out;
    }
    LltpDepay& depay() { return *depay_; }

private:
    std::shared_ptr<std::atomic<bool>> running_;
    std::shared_ptr<StatsChannel> stats_;
    std::unique_ptr<LltpDepay> depay_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Handed> handed_;
};

TEST(LltpDepay, HandsFramesOverInOrderWithHolesAsZeros) {
    DepayHarness h(LltpDepaySettings{0, 0, 0.0f, 3});
    for (uint16_t f : {5, 6}) {
        for (uint16_t i = 0; i < 3; ++i) {
            if (f == 6 && i == 1) continue;  // packet 1 of frame 6 is lost
            h.feed(plain_packet(f, 3, i, 1000, static_cast<uint8_t>(0x10 + i)));
        }
    }
    h.feed(plain_packet(7, 1, 0, 10, 0x77));  // frame 7 starts: frame 6 is handed over as it is
    const auto handed = h.handed();
    ASSERT_EQ(handed.size(), 3u);
    EXPECT_EQ(handed[0].frame, 5);
    EXPECT_TRUE(handed[0].complete);
    EXPECT_EQ(handed[1].frame, 6);
    EXPECT_FALSE(handed[1].complete);
    ASSERT_EQ(handed[1].bytes.size(), 3000u);
    EXPECT_EQ(handed[1].bytes[999], 0x10);
    EXPECT_EQ(handed[1].bytes[1000], 0);
    EXPECT_EQ(handed[1].bytes[1999], 0);
    EXPECT_EQ(handed[1].bytes[2000], 0x12);
    EXPECT_EQ(handed[2].frame, 7);
}

TEST(LltpDepay, ReorderWindowKeepsIncompleteFrames) {
    DepayHarness h(LltpDepaySettings{1, 2, 0.0f, 3});
    h.feed(plain_packet(10, 2, 0, 100, 1));  // frame 10 incomplete
    h.feed(plain_packet(11, 1, 0, 100, 2));
    h.feed(plain_packet(12, 1, 0, 100, 3));
    // Frame 11 completed, so everything up to it went out in order.
    EXPECT_EQ(h.frames(), (std::vector<uint16_t>{10, 11, 12}));

    DepayHarness w(LltpDepaySettings{1, 2, 0.0f, 3});
    w.feed(plain_packet(20, 2, 0, 100, 1));
    w.feed(plain_packet(21, 2, 0, 100, 1));
    w.feed(plain_packet(22, 2, 0, 100, 1));
    EXPECT_TRUE(w.frames().empty());  // two newer frames: 20 still waits
    w.feed(plain_packet(20, 2, 1, 100, 1));  // a late packet completes it
    w.feed(plain_packet(23, 2, 0, 100, 1));  // two frames newer than 21: it still waits
    EXPECT_EQ(w.frames(), (std::vector<uint16_t>{20}));
    w.feed(plain_packet(24, 2, 0, 100, 1));  // the third newer frame flushes 21, zeros and all
    EXPECT_EQ(w.frames(), (std::vector<uint16_t>{20, 21}));
}

TEST(LltpDepay, StalePacketsResetAndRestartedSendersArePickedUp) {
    DepayHarness h(LltpDepaySettings{0, 0, 0.0f, 3});
    h.feed(plain_packet(100, 1, 0, 10, 1));
    h.feed(plain_packet(101, 1, 0, 10, 1));
    h.settle();
    EXPECT_EQ(h.depay().sources().size(), 1u);
    // The sender restarts at 64535, which is older than 101: stale until more than 3 in a row.
    for (int i = 0; i < 4; ++i) h.feed(plain_packet(kLltpFirstFrameNumber, 1, 0, 10, 2));
    EXPECT_EQ(h.frames(), (std::vector<uint16_t>{100, 101}));
    h.feed(plain_packet(kLltpFirstFrameNumber, 1, 0, 10, 2));  // the fifth resets and is taken
    EXPECT_EQ(h.frames(), (std::vector<uint16_t>{100, 101, kLltpFirstFrameNumber}));
    const auto stats = h.stats();
    EXPECT_TRUE(std::any_of(stats.begin(), stats.end(), [](const StatsMessage& m) { return m.kind == StatsMessage::Kind::Reset; }));
}

// A forger beside the streamer repeats one complete frame numbered far ahead. Its repeats are
// packets of a frame already handed over: they must not count as progress for the real sender,
// whose packets are stale behind it until the reset takes the stream up again.
TEST(LltpDepay, AForgedFrameFarAheadDoesNotHoldTheStream) {
    DepayHarness h(LltpDepaySettings{0, 0, 0.0f, 3});
    const uint16_t forged = 30000;
    std::vector<uint16_t> sent;
    for (uint16_t f = 1; f <= 200; ++f) {
        h.feed(plain_packet(f, 2, 0, 100, 1));
        h.feed(plain_packet(f, 2, 1, 100, 1));
        sent.push_back(f);
        if (f >= 20 && f % 2 == 0) h.feed(plain_packet(forged, 1, 0, 100, 0xEE), kSenderB);
    }
    std::vector<uint16_t> real;
    for (uint16_t f : h.frames()) {
        if (f != forged) real.push_back(f);
    }
    // Each repeat after a reset is a new forged frame again, and the real frames behind it are
    // stale until the next reset: here the depayloader alone keeps only part of the stream (the
    // link in front keeps the forger out), but the stream goes on to its end.
    ASSERT_FALSE(real.empty());
    EXPECT_GE(real.back(), 195);
    EXPECT_GT(std::count_if(real.begin(), real.end(), [](uint16_t f) { return f > 20; }), 40);
    const auto stats = h.stats();
    EXPECT_TRUE(std::any_of(stats.begin(), stats.end(), [](const StatsMessage& m) { return m.kind == StatsMessage::Kind::Reset; }));
}

// A second link far behind the first (its copies arrive after the frame list has moved on) drops
// its packets as stale; it does not reset the stream the first link carries.
TEST(LltpDepay, ALinkFarBehindDoesNotResetTheStream) {
    DepayHarness h(LltpDepaySettings{0, 0, 0.0f, 3});
    std::vector<uint16_t> expected;
    for (uint16_t f = 1; f <= 100; ++f) {
        h.feed(plain_packet(f, 1, 0, 100, 1));
        expected.push_back(f);
        if (f > 15) h.feed(plain_packet(static_cast<uint16_t>(f - 15), 1, 0, 100, 1), kSenderB);
    }
    EXPECT_EQ(h.frames(), expected);
    const auto stats = h.stats();
    EXPECT_FALSE(std::any_of(stats.begin(), stats.end(), [](const StatsMessage& m) { return m.kind == StatsMessage::Kind::Reset; }));
    // Once the first link stops, the second one's stream is taken up after the stale limit.
    for (uint16_t f = 86; f <= 95; ++f) h.feed(plain_packet(f, 1, 0, 100, 2), kSenderB);
    const auto after = h.frames();
    EXPECT_EQ(after.back(), 95);
}

TEST(LltpDepay, MismatchedPacketsAndUnknownSendersAreDropped) {
    DepayHarness h(LltpDepaySettings{0, 0, 0.0f, 3}, /*filterB=*/true);
    h.feed(plain_packet(1, 2, 0, 100, 1));
    h.feed(plain_packet(1, 2, 1, 99, 1));           // other payload length
    h.feed(plain_packet(1, 2, 1, 100, 1), kSenderB);  // sender the link does not know
    EXPECT_TRUE(h.frames().empty());
    EXPECT_EQ(h.depay().rejectedSenderPackets(), 1u);
    h.feed(plain_packet(1, 2, 1, 100, 1));
    EXPECT_EQ(h.frames(), (std::vector<uint16_t>{1}));
    EXPECT_EQ(h.depay().sources().size(), 1u);
}

TEST(LltpDepay, SenderListIsBounded) {
    DepayHarness h(LltpDepaySettings{0, 0, 0.0f, 1000});
    for (uint16_t port = 0; port < LltpDepay::kMaxSources + 20; ++port) {
        h.feed(plain_packet(1, 1, 0, 10, 1), SocketAddress::ipv4(0x0A000001, static_cast<uint16_t>(1000 + port)));
    }
    h.settle();
    EXPECT_EQ(h.depay().sources().size(), LltpDepay::kMaxSources);
}

TEST(LltpDepay, FecFramesRebuildOrHandOverWhatArrived) {
    std::vector<uint8_t> frame(10000);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 7 + 3);
    DepayHarness h(LltpDepaySettings{0, 0, 0.0f, 3});
    auto packets = TestSupport::fec_datagrams(frame, 528, 5, 40);  // K = 19
    for (size_t i = 0; i < packets.size(); ++i) {
        if (i == 2 || i == 7 || i == 11) continue;  // three source symbols lost, repair covers them
        h.feed(packets[i]);
    }
    // Too few for frame 41: 10 source symbols of 19, no repair.
    auto second = TestSupport::fec_datagrams(frame, 528, 5, 41);
    for (size_t i = 0; i < 10; ++i) h.feed(second[i]);
    h.feed(plain_packet(42, 1, 0, 10, 1));  // flushes frame 41
    const auto handed = h.handed();
    ASSERT_EQ(handed.size(), 3u);
    EXPECT_TRUE(handed[0].complete);
    EXPECT_EQ(handed[0].bytes, frame);
    EXPECT_FALSE(handed[1].complete);
    ASSERT_EQ(handed[1].bytes.size(), frame.size());
    // What arrived is in place; the rest is zeros, not a frame of zeros.
    EXPECT_TRUE(std::equal(frame.begin(), frame.begin() + 10 * 528, handed[1].bytes.begin()));
    EXPECT_TRUE(std::all_of(handed[1].bytes.begin() + 10 * 528, handed[1].bytes.end(), [](uint8_t b) { return b == 0; }));

    // A header whose parameters do not fit its packets makes no frame.
    DepayHarness bad(LltpDepaySettings{0, 0, 0.0f, 3});
    auto lying = TestSupport::fec_datagrams(frame, 528, 5, 50);
    lying[0][5] = 2;  // count 2 for 19 source symbols
    LltpHeader hdr{0, 50, 2, 0, LltpFecParams{10000, 528}};
    write_lltp_header(hdr, lying[0].data());
    bad.feed(lying[0]);
    bad.feed(plain_packet(51, 1, 0, 10, 1));
    EXPECT_EQ(bad.frames(), (std::vector<uint16_t>{51}));
}

TEST(LltpDepayWrapper, FramesAndStatisticsOverRealUdp) {
    auto queues = std::make_shared<ReceiveQueues>();
    Config::LinkSettings settings;
    auto rx = UdpLink::New::create(settings, 0, *SocketAddress::parse("127.0.0.1:0"), std::nullopt);
    ASSERT_TRUE(rx);
    rx->startReceiving(queues);
    const SocketAddress target = rx->localAddress();
    auto tx = UdpLink::New::create(settings, 4, *SocketAddress::parse("127.0.0.1:0"), target);
    auto stranger = UdpLink::New::create(settings, 5, *SocketAddress::parse("127.0.0.2:0"), target);
    ASSERT_TRUE(tx && stranger);

    std::mutex mutex;
    std::condition_variable cv;
    std::vector<uint16_t> frames;
    int frameRecords = 0, interfaceRecords = 0;
    LltpDepayWrapper::Config config;
    config.lltpQueue = queues->lltp;
    config.settings = LltpDepaySettings{0, 0, 0.0f, 3};
    config.allowedSenders.add(tx->localAddress());
    config.onFrame = [&](std::span<const uint8_t>, uint16_t frame, bool) {
        std::lock_guard lock(mutex);
        frames.push_back(frame);
        cv.notify_all();
    };
    config.onStats = [&](const LltpDepayWrapper::StatsCall& call) {
        std::lock_guard lock(mutex);
        if (call.frameRecord) {
            ++frameRecords;
            cv.notify_all();
            EXPECT_EQ(call.ipv4, 0u);
            EXPECT_EQ(call.port, 0u);
        } else {
            ++interfaceRecords;
            cv.notify_all();
            EXPECT_EQ(call.linkIndex, 4);
            EXPECT_EQ(call.ipv4, tx->localAddress().ipv4NetworkOrder());
        }
    };
    config.onReset = [] {};
    auto wrapper = LltpDepayWrapper::New::create(std::move(config));
    ASSERT_TRUE(wrapper);
    for (uint16_t f = 1; f <= 3; ++f) {
        for (uint16_t i = 0; i < 2; ++i) {
            auto p = plain_packet(f, 2, i, 500, 1, 4);
            tx->sendDatagram(build_packet(p.data(), p.size(), NetworkPacketType::Lltp));
            stranger->sendDatagram(build_packet(p.data(), p.size(), NetworkPacketType::Lltp));
        }
    }
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(5), [&] { return frames.size() >= 3; }));
        EXPECT_EQ(frames, (std::vector<uint16_t>{1, 2, 3}));
    }
    {
        // Statistics come on their own thread; those still queued at destruction are dropped.
        std::unique_lock lock(mutex);
        cv.wait_for(lock, std::chrono::seconds(5), [&] { return frameRecords >= 3 && interfaceRecords >= 2; });
    }
    std::array<uint32_t, 16> ips{};
    EXPECT_EQ(wrapper->sourceIps(ips), 1u);
    EXPECT_EQ(ips[0], tx->localAddress().ipv4NetworkOrder());
    const auto started = std::chrono::steady_clock::now();
    wrapper.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    EXPECT_GE(frameRecords, 3);
    EXPECT_GE(interfaceRecords, 2);  // frames 1 and 2, finished when the next frame began
}

}  // namespace
}  // namespace Mirn::Transport

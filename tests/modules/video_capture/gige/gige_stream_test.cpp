// GVSP frame assembly: datagrams built here are fed to the receive code directly (and once over a
// real port); frames come out through the capture thread into a recording transfer.

#include <gtest/gtest.h>

#include "gige_test_support.h"
#include "modules/video_capture/gig_e_stream.h"
#include "network/threaded_udp_interface.h"
#include "utils/ipv4.h"

namespace Mirn {
namespace {

using Bytes = std::vector<uint8_t>;

struct Gvsp {
    bool extended = false;
    Bytes header(int format, uint32_t block, uint32_t packet, size_t body) const {
        const size_t h = extended ? 20 : 8;
        Bytes d(h + body, 0);
        if (extended) {
            d[4] = uint8_t(0x80 | format);
            for (int i = 0; i < 4; ++i) d[12 + i] = uint8_t(block >> (24 - 8 * i));
            for (int i = 0; i < 4; ++i) d[16 + i] = uint8_t(packet >> (24 - 8 * i));
        } else {
            d[2] = uint8_t(block >> 8), d[3] = uint8_t(block);
            d[4] = uint8_t(format);
            d[5] = uint8_t(packet >> 16), d[6] = uint8_t(packet >> 8), d[7] = uint8_t(packet);
        }
        return d;
    }
    Bytes leader(uint32_t block, uint32_t w, uint32_t h) const {
        Bytes d = header(1, block, 0, 36);
        const size_t o = extended ? 20 : 8;
        d[o + 3] = 1;
        for (int i = 0; i < 4; ++i) d[o + 16 + i] = uint8_t(w >> (24 - 8 * i));
        for (int i = 0; i < 4; ++i) d[o + 20 + i] = uint8_t(h >> (24 - 8 * i));
        return d;
    }
    Bytes payload(uint32_t block, uint32_t id, const Bytes& frame, size_t size) const {
        const size_t offset = (id - 1) * size;
        const size_t n = std::min(size, frame.size() - offset);
        Bytes d = header(3, block, id, n);
        std::copy(frame.begin() + long(offset), frame.begin() + long(offset + n), d.end() - long(n));
        return d;
    }
};

Bytes pattern(size_t n, int frame) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = TestUtil::sim_pattern(int64_t(i), frame);
    return b;
}

struct Receiver {
    GigEStreamShared shared;
    GigEStreamReceiveState state{&shared};
    Receiver() { shared.pixelFormat = int32_t(VideoCaptureFormat::mono8); }
    void feed(const Bytes& d) { gig_e_stream_receive(state, d.data(), int32_t(d.size())); }
    GigEFrameStats stats() { return *shared.stats.lock(); }
};

// 100 x 10 mono8 in 10 packets of 100 bytes.
constexpr int kW = 100, kH = 10, kPacket = 100;

TEST(GvspAssembly, CompleteFramesAndWrapOfTheBlockId) {
    Receiver r;
    Gvsp g;
    const Bytes f0 = pattern(kW * kH, 0), f1 = pattern(kW * kH, 1);
    r.feed(g.leader(65535, kW, kH));
    for (uint32_t id = 1; id <= 10; ++id) r.feed(g.payload(65535, id, f0, kPacket));
    EXPECT_TRUE(r.shared.ready.load());
    EXPECT_EQ(r.shared.readyBuffer->bytes, f0);
    // Block 0 follows 65535 (newer): a frame of it is assembled too, with the previous one ended.
    r.feed(g.leader(0, kW, kH));
    for (uint32_t id = 1; id <= 5; ++id) r.feed(g.payload(0, id, f1, kPacket));
    r.feed(g.payload(65535, 3, f0, kPacket));  // late packet of the old block: ignored
    for (uint32_t id = 6; id <= 10; ++id) r.feed(g.payload(0, id, f1, kPacket));
    EXPECT_EQ(r.shared.readyBuffer->bytes, f1);
    const GigEFrameStats s = r.stats();
    EXPECT_EQ(s.issued, 2);
    EXPECT_EQ(s.incomplete, 0);
    EXPECT_EQ(s.dropped, 0);
}

TEST(GvspAssembly, IncompleteFramesFollowTheAcceptableRatio) {
    // 20 % of the packets missing: issued with ratio 0.7 (fill 0.8 in the ring), dropped with 0.9.
    for (float acceptable : {0.7f, 0.9f}) {
        Receiver r;
        r.shared.completionSettings.lock()->acceptableIssueRatio = acceptable;
        Gvsp g;
        const Bytes f0 = pattern(kW * kH, 0);
        r.feed(g.leader(1, kW, kH));
        for (uint32_t id = 1; id <= 10; ++id) {
            if (id != 4 && id != 7) r.feed(g.payload(1, id, f0, kPacket));
        }
        r.feed(g.payload(2, 1, f0, kPacket));  // the next block ends frame 1
        const GigEFrameStats s = r.stats();
        if (acceptable < 0.8f) {
            EXPECT_EQ(s.issued, 1);
            EXPECT_EQ(s.incomplete, 1);
            EXPECT_EQ(s.dropped, 0);
            EXPECT_FLOAT_EQ(s.newest(), 0.8f);
        } else {
            EXPECT_EQ(s.issued, 0);
            EXPECT_EQ(s.dropped, 1);
            EXPECT_FLOAT_EQ(s.newest(), 0.0f);
        }
    }
}

TEST(GvspAssembly, DuplicatesShortPayloadsAndExtendedIds) {
    Receiver r;
    Gvsp g;
    g.extended = true;
    const Bytes f0 = pattern(kW * kH, 0);
    r.feed(g.leader(0x12340001, kW, kH));
    // The last, shorter packet first: offsets follow the largest payload once it is seen.
    r.feed(g.payload(0x12340001, 10, f0, kPacket));
    for (uint32_t id = 1; id <= 8; ++id) r.feed(g.payload(0x12340001, id, f0, kPacket));
    r.feed(g.payload(0x12340001, 8, f0, kPacket));  // duplicate: completes one packet early
    EXPECT_TRUE(r.shared.ready.load());
    EXPECT_EQ(r.stats().issued, 1);
    EXPECT_EQ(r.stats().incomplete, 0);  // counted complete, as received reached expected
    // Extended ids compare by their low 16 bits: 0x99990002 is the next block.
    r.feed(g.payload(0x99990002, 1, f0, kPacket));
    EXPECT_EQ(r.state.expectedBlockId, 2);
}

TEST(GvspAssembly, ReorderedFramesLandWhole) {
    // 1000 bytes in packets of 128: seven full ones and one of 104, sent in reverse order, so the
    // short last packet comes first and sets the offsets until the first full one shows up.
    Receiver r;
    Gvsp g;
    const Bytes f0 = pattern(kW * kH, 0);
    r.feed(g.leader(1, kW, kH));
    for (uint32_t id = 8; id >= 1; --id) r.feed(g.payload(1, id, f0, 128));
    ASSERT_TRUE(r.shared.ready.load());
    EXPECT_EQ(r.shared.readyBuffer->bytes, f0);
    EXPECT_EQ(r.stats().incomplete, 0);
}

TEST(GvspAssembly, BadPacketsAreReportedAndRefused) {
    TestUtil::SafeLog log;
    Receiver r;
    Gvsp g;
    r.feed(Bytes(7, 0));  // silently
    Bytes ext(12, 0);
    ext[4] = 0x83;
    r.feed(ext);
    EXPECT_TRUE(log.has("Packet too small for extended header (12 bytes)"));
    Bytes leader = g.leader(1, kW, kH);
    leader.resize(30);
    r.feed(leader);
    EXPECT_TRUE(log.has("Unexpectedly small leader packet size (30)"));
    Bytes wrongType = g.leader(1, kW, kH);
    wrongType[11] = 3;
    r.feed(wrongType);
    EXPECT_TRUE(log.has("Unexpected leader payload type (3)"));
    r.feed(g.header(2, 1, 11, 4));
    EXPECT_TRUE(log.has("Unexpectedly small trailer packet size (12)"));
    r.feed(g.header(5, 1, 1, 4));
    EXPECT_TRUE(log.has("Unexpected GVSP packet format: 5"));
    // 65536 x 65536 mono8 would be 4 GiB: refused before anything is allocated.
    r.feed(g.leader(1, 65536, 65536));
    EXPECT_TRUE(log.has("Leader refused"));
    EXPECT_TRUE(r.state.first.bytes.empty());
    EXPECT_EQ(r.shared.width.load(), 0);
    // A size field above 2^31 - 1 is ignored.
    r.feed(g.leader(1, 0x80000000u, 2));
    EXPECT_EQ(r.shared.width.load(), 0);
}

// Leaders from a peer that claims to be the camera, announcing a frame just under the absolute
// cap: above the camera's own payload size they are refused before anything is allocated (the
// buffers keep their size, resident memory stays), and the refusal is reported once however
// often it comes. A leader within the bound is still taken.
TEST(GvspAssembly, ALeaderAboveThePayloadSizeIsRefusedWithoutAllocating) {
    TestUtil::SafeLog log;
    Receiver r;
    Gvsp g;
    constexpr uint32_t w = 1280, h = 1024;
    constexpr int64_t frame = int64_t{w} * h;
    EXPECT_EQ(gig_e_frame_bound(0), kGigEMaxFrameBytes);  // unknown payload size: the absolute cap
    EXPECT_EQ(gig_e_frame_bound(kGigEMaxFrameBytes * 2), kGigEMaxFrameBytes);
    EXPECT_GE(gig_e_frame_bound(frame), frame);
    EXPECT_LT(gig_e_frame_bound(frame), frame + frame / 4);
    r.shared.maxFrameBytes = gig_e_frame_bound(frame);
    r.feed(g.leader(1, w, h));
    ASSERT_EQ(r.state.first.bytes.size(), size_t(frame));
    ASSERT_EQ(r.state.second.bytes.size(), size_t(frame));
    const int64_t before = TestUtil::resident_bytes();
    ASSERT_GT(before, 0);
    const int64_t spoofed = int64_t{16000} * 16000;
    ASSERT_LT(spoofed, kGigEMaxFrameBytes);
    for (uint32_t block = 2; block < 6; ++block) r.feed(g.leader(block, 16000, 16000));
    const int64_t after = TestUtil::resident_bytes();
    EXPECT_LT(after - before, 2 * frame) << "resident " << before << " -> " << after;
    EXPECT_EQ(r.state.first.bytes.size(), size_t(frame));
    EXPECT_EQ(r.state.second.bytes.size(), size_t(frame));
    EXPECT_EQ(r.shared.width.load(), int32_t(w));
    EXPECT_EQ(log.count("Leader refused: 16000x16000 is 256000000 bytes"), 1) << log.dump();
    // Another layout of the same payload is within the bound.
    r.feed(g.leader(6, h, w));
    EXPECT_EQ(r.shared.width.load(), int32_t(h));
    EXPECT_EQ(r.state.first.bytes.size(), size_t(frame));
}

TEST(GvspAssembly, HistoryKeepsAtMostFiftyOneBlocks) {
    Receiver r;
    r.shared.framePacketCounts.lock()->active = true;
    Gvsp g;
    const Bytes f0 = pattern(kW * kH, 0);
    r.feed(g.leader(1, kW, kH));
    for (uint32_t block = 1; block <= 80; ++block) r.feed(g.payload(block, 1, f0, kPacket));
    r.feed(g.header(3, 81, 0, 10));
    r.feed(g.header(3, 81, 10000, 10));
    r.feed(g.payload(81, 2, f0, kPacket));
    r.feed(g.payload(81, 2, f0, kPacket));
    auto history = r.shared.framePacketCounts.lock();
    EXPECT_LE(history->blocks.size(), 51u);
    EXPECT_EQ(history->blocks.back().blockId, 81);
    EXPECT_EQ(history->blocks.back().counts, (Bytes{0, 2}));
}

// Over a real port, with the capture thread: frames come out byte-exact; datagrams from another
// address never reach the assembly; a lost packet stays black with clear-to-black.
// A camera whose first leader was lost: the payloads before any leader issue empty frames, which
// change nothing; the first whole frame after a leader is handed over at the transfer's size.
TEST(GvspAssembly, PayloadsBeforeTheFirstLeaderLeaveTheSizeAlone) {
    TestUtil::SafeLog messages;
    auto log = std::make_shared<TestUtil::FrameLog>();
    TestUtil::GigETestCapture capture(VideoCaptureFormat::mono8, kW, kH, log);
    Receiver r;
    GigECaptureThreadData threadData;
    threadData.shared = &r.shared;
    threadData.pixelFormat = int32_t(VideoCaptureFormat::mono8);
    *threadData.formatChangeRequest.lock() = {false, kW, kH};
    std::atomic<bool> running{true};
    std::thread thread(gig_e_capture_thread_func, std::ref(running), std::string("127.0.0.1"), std::ref(threadData),
                       std::ref(capture));
    Gvsp g;
    const Bytes lost = pattern(kW * kH, 0);
    for (uint32_t id = 1; id <= 3; ++id) r.feed(g.payload(1, id, lost, kPacket));
    EXPECT_TRUE(TestUtil::wait_until([&] { return !r.shared.ready.load(); }, 5.0));
    const Bytes f = pattern(kW * kH, 1);
    r.feed(g.leader(2, kW, kH));
    for (uint32_t id = 1; id <= 10; ++id) r.feed(g.payload(2, id, f, kPacket));
    const bool handedOver = TestUtil::wait_until([&] { return log->frameCount() == 1; }, 5.0);
    running = false;
    thread.join();
    ASSERT_TRUE(handedOver) << "issued " << r.stats().issued;
    EXPECT_EQ(log->frames()[0].planes[0], f);
    const GigEFormatChangeRequest request = *threadData.formatChangeRequest.lock();
    EXPECT_FALSE(request.requested);
    EXPECT_EQ(request.width, kW);
    EXPECT_FALSE(messages.has("Unexpected frame size")) << messages.dump();
    EXPECT_FALSE(messages.has("jumbo")) << messages.dump();
}

TEST(GvspAssembly, CaptureThreadHandsOverFramesFromTheCameraOnly) {
    TestUtil::SafeLog messages;
    const std::string camera = "127.0.0.1", foreign = "127.0.0.2";
    auto log = std::make_shared<TestUtil::FrameLog>();
    TestUtil::GigETestCapture capture(VideoCaptureFormat::mono8, kW, kH, log);
    GigEStreamShared shared;
    shared.pixelFormat = int32_t(VideoCaptureFormat::mono8);
    GigEStreamReceiveState state(&shared);
    state.cameraAddress = camera;
    GigECaptureThreadData threadData;
    threadData.shared = &shared;
    threadData.pixelFormat = int32_t(VideoCaptureFormat::mono8);
    *threadData.formatChangeRequest.lock() = {false, kW, kH};  // the transfer already has this size
    std::atomic<bool> running{true};
    std::thread thread(gig_e_capture_thread_func, std::ref(running), camera, std::ref(threadData), std::ref(capture));

    UdpPort* rx = nullptr;
    UdpPortOptions options;
    options.receiveTimeoutMs = 10;
    options.receiveBufferSize = 8 << 20;
    ASSERT_TRUE(udp_open_port(&rx, 0, &gig_e_stream_callback, &state, parse_ipv4("127.0.0.1"), options));
    int32_t port = 0;
    ASSERT_TRUE(udp_get_socket_info(rx, &port, nullptr));
    UdpPort* tx = nullptr;
    UdpPort* stranger = nullptr;
    ASSERT_TRUE(udp_open_port(&tx, 0, nullptr, nullptr, parse_ipv4(camera.c_str()), options));
    ASSERT_TRUE(udp_open_port(&stranger, 0, nullptr, nullptr, parse_ipv4(foreign.c_str()), options));
    Gvsp g;
    auto send = [&](UdpPort* from, const Bytes& d) { udp_send(from, "127.0.0.1", port, d.data(), int32_t(d.size())); };
    for (int frame = 0; frame < 3; ++frame) {
        const Bytes f = pattern(kW * kH, frame);
        const uint32_t block = uint32_t(frame + 1);
        send(tx, g.leader(block, kW, kH));
        if (frame == 1) send(stranger, g.payload(block, 2, Bytes(kW * kH, 0xEE), kPacket));
        for (uint32_t id = 1; id <= 10; ++id) {
            if (frame == 2 && id == 5) continue;  // lost
            send(tx, g.payload(block, id, f, kPacket));
        }
        if (frame < 2) {
            ASSERT_TRUE(TestUtil::wait_until([&] { return log->frameCount() == size_t(frame + 1); }, 5.0))
                << "issued " << shared.stats.lock()->issued << " received " << state.current->received << " width "
                << shared.width.load() << " empty " << log->emptySubmissions();
        }
    }
    send(tx, g.payload(4, 1, pattern(kW * kH, 3), kPacket));  // block 4 ends frame 3 (fill 0.9)
    ASSERT_TRUE(TestUtil::wait_until([&] { return log->frameCount() == 3; }, 5.0));
    running = false;
    thread.join();
    udp_close_port(rx);
    udp_close_port(tx);
    udp_close_port(stranger);
    const auto frames = log->frames();
    EXPECT_EQ(frames[0].planes[0], pattern(kW * kH, 0));
    EXPECT_EQ(frames[1].planes[0], pattern(kW * kH, 1));  // the stranger's bytes never landed
    Bytes expected = pattern(kW * kH, 2);
    std::fill(expected.begin() + 400, expected.begin() + 500, 0);  // exactly the lost range is black
    EXPECT_EQ(frames[2].planes[0], expected);
    EXPECT_GT(threadData.lastFrameTime.load(), 0.0);
}

}  // namespace
}  // namespace Mirn

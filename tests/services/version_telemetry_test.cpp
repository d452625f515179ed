// The version handshake: the compatibility rule as a table, the payload, and the exchange
// between a station and a test peer over real UDP links on 127.0.0.1, where the peer answers
// only on the link a request came from.

#include "services/version_telemetry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "generated_settings/project_settings.h"
#include "graphics/log_capture.h"
#include "network/com_channel_manager.h"
#include "transport/udp_link.h"

namespace Mirn {
namespace {

using namespace Transport;

TEST(VersionTelemetry, CompatibilityComparesMajorAndMinorOfThreePieces) {
    struct Case {
        const char* peer;
        bool compatible;
    };
    for (const Case& c : {Case{"2.48.1", true}, Case{"2.48.7", true}, Case{"2.48.", true}, Case{"2.49.1", false},
                          Case{"3.48.1", false}, Case{"2.48", false}, Case{"2.48.1.0", false}, Case{"2..1", false},
                          Case{"", false}}) {
        EXPECT_EQ(versions_compatible("2.48.1", c.peer), c.compatible) << c.peer;
    }
}

TEST(VersionTelemetry, PayloadIs32BytesAndPeerTextIsCutAndPrintable) {
    const std::vector<uint8_t> p = version_payload("2.48.1");
    ASSERT_EQ(p.size(), 32u);
    // Reading the payload as a C string works only because a zero byte follows the text inside the
    // 32 bytes.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.data())), "2.48.1");
    // Forty characters do not fit: 31 are the most that can stay, since the last byte, index 31,
    // must remain zero to end the text.
    EXPECT_EQ(version_payload(std::string(40, '9'))[31], 0);
    // The peer's text ends up in a log line, so the escape byte, 0xFF and the newline each become
    // one '?'. The nine bytes give nine characters.
    const uint8_t hostile[] = {'2', '.', 0x1B, '[', '3', '1', 'm', 0xFF, '\n'};
    EXPECT_EQ(printable_peer_version(hostile, sizeof hostile), "2.?[31m??");
    const std::string longText(100, 'x');
    EXPECT_EQ(printable_peer_version(reinterpret_cast<const uint8_t*>(longText.data()), longText.size()).size(), 31u);
    // Text ends at the first zero byte, so an all-zero payload is an empty version, not 32
    // question marks.
    const uint8_t zeros[32] = {};
    EXPECT_EQ(printable_peer_version(zeros, sizeof zeros), "");
}

// What one end of the exchange needs: its link, the queues that link fills, and the channel
// manager that reads them. The queues are shared with the link once startReceiving() has been
// given them.
struct Peer {
    std::shared_ptr<ReceiveQueues> queues = std::make_shared<ReceiveQueues>();
    std::shared_ptr<UdpLink> link;
    ComChannelManager channels = ComChannelManager::New::create();
    Config::ComChannelManagerSettings settings;
};

TEST(VersionTelemetry, StationAsksAndWarnsOnceAboutAMismatchingPeerOverUdp) {
    TestUtil::CountingLogCapture log;
    Peer station, streamer, bystander;
    // Port 0 lets the system choose a free port. The real one is read back with localAddress(), so
    // a receiving link must exist before the link that sends to it.
    station.link = UdpLink::New::create({}, 0, *SocketAddress::parse("127.0.0.1:0"), std::nullopt);
    bystander.link = UdpLink::New::create({}, 0, *SocketAddress::parse("127.0.0.1:0"), std::nullopt);
    ASSERT_TRUE(station.link && bystander.link);
    streamer.link = UdpLink::New::create({}, 0, *SocketAddress::parse("127.0.0.1:0"), std::nullopt);
    ASSERT_TRUE(streamer.link);
    // The streamer has two links: back to the station and to a bystander.
    auto toStation = UdpLink::New::create({}, 0, *SocketAddress::parse("127.0.0.1:0"), station.link->localAddress());
    auto toBystander = UdpLink::New::create({}, 0, *SocketAddress::parse("127.0.0.1:0"), bystander.link->localAddress());
    // A request goes from stationOut to toStation and into streamerQueues; the answer goes from
    // toStation to station.link and into station.queues. That is why the station registers
    // stationOut for sending together with the queue that station.link fills.
    auto stationOut = UdpLink::New::create({}, 0, *SocketAddress::parse("127.0.0.1:0"), toStation->localAddress());
    ASSERT_TRUE(toStation && toBystander && stationOut);
    auto streamerQueues = std::make_shared<ReceiveQueues>();
    toStation->startReceiving(streamerQueues);
    station.link->startReceiving(station.queues);
    bystander.link->startReceiving(bystander.queues);
    const Uuid stationLink = Uuid::generate(), bystanderLink = Uuid::generate();
    station.channels.registerLink(Uuid::generate(), link_port_of(stationOut, station.queues->comChannel), Uuid::generate());
    streamer.channels.registerLink(Uuid::generate(), link_port_of(toStation, streamerQueues->comChannel), stationLink);
    // This link is given a queue that nothing fills, so no request can come in on it. An answer
    // sent on every link would still go out here and show up in bystanderAnswers.
    streamer.channels.registerLink(Uuid::generate(), link_port_of(toBystander, std::make_shared<BoundedChannel<QueuedDatagram>>(16)),
                                   bystanderLink);
    bystander.channels.registerLink(Uuid::generate(), link_port_of(bystander.link, bystander.queues->comChannel), Uuid::generate());

    // Before the handshake's own clock starts, so that its 2 s are at least 2 s on this one.
    const auto start = std::chrono::steady_clock::now();
    std::unique_ptr<VersionTelemetry> handshake = VersionTelemetry::create(station.channels);
    int bystanderAnswers = 0;
    bool requestBefore2s = false;
    // The 8 s limit turns a handshake that never completes into a failed assertion below, not an
    // endless loop.
    while (!handshake->received() && std::chrono::steady_clock::now() - start < std::chrono::seconds(8)) {
        for (Peer* p : {&station, &streamer, &bystander}) p->channels.update(p->settings);
        handshake->update();
        // The check stops at 1900 ms, not 2000, so that a slow pass of the loop near the 2 s mark
        // is not taken for an early request. It looks after handshake->update() and before
        // submitFrame() ends the frame.
        if (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(1900) &&
            station.channels.getMessageCount(Uuid{}, kVersionRequestId) > 0) {
            requestBefore2s = true;
        }
        answer_version_requests(streamer.channels, "2.49.0");
        // Counts are added up over all passes, because a stray answer may be present in just one
        // frame.
        bystanderAnswers += bystander.channels.getMessageCount(Uuid{}, kVersionResponseId);
        for (Peer* p : {&station, &streamer, &bystander}) p->channels.submitFrame();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(handshake->received());
    EXPECT_FALSE(requestBefore2s);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(handshake->peerVersion(), "2.49.0");
    EXPECT_EQ(bystanderAnswers, 0);
    // Done: no further requests and no second warning.
    for (int i = 0; i < 5; ++i) {
        station.channels.update(station.settings);
        handshake->update();
        EXPECT_EQ(station.channels.getMessageCount(Uuid{}, kVersionRequestId), 0);
        station.channels.submitFrame();
    }
    // The text holds this program's own version, so it must be changed together with it, and the
    // "2.49.0" answered above must then still differ in major or minor.
    EXPECT_EQ(log.count("Version mismatch detected: This version (2.48.1) differs from the Streamer version (2.49.0)"), 1);
}

}  // namespace
}  // namespace Mirn

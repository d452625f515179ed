// Network managers and their links over real UDP sockets on 127.0.0.1: two managers linked to
// each other, keep-alives seen on the wire by a bare socket, per-type statistics, link
// replacement, removal and re-creation, retried creations with their errors by link id, and who
// a link accepts datagrams from.

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "config/log_capture.h"
#include "support/silent_resolver.h"
#include "support/test_support.h"
#include "tests/transport/link_records.h"
#include "tests/transport/pair_relay.h"
#include "tests/transport/raw_udp.h"
#include "transport/network_managers.h"
#include "tunnel/key_pair_file.h"

namespace Mirn::Transport {
namespace {

using namespace std::chrono_literals;
using TestSupport::initiator;
using TestSupport::RawUdp;
using TestSupport::responder;
using TestSupport::wait_until;

std::unique_ptr<NetworkManager> manager() {
    auto m = NetworkManager::New::create({});
    EXPECT_TRUE(m);
    return m;
}

std::vector<uint8_t> bytes(size_t n, uint8_t fill) { return std::vector<uint8_t>(n, fill); }

// A responder link on a free port of 127.0.0.1, running: where its senders send to.
SocketAddress add_responder(NetworkManager& m) {
    const uint16_t port = RawUdp::freePort();
    EXPECT_TRUE(m.addLink(responder(port)));
    EXPECT_TRUE(wait_until([&] { return m.linkCount() == 1; }));
    return SocketAddress::ipv4(0x7F000001, port);
}

TEST(NetworkManager, TwoManagersTalkBothWaysAndCountEachType) {
    auto station = manager();
    auto streamer = manager();
    const uint16_t port = RawUdp::freePort();
    const auto stationLink = responder(port);
    const auto streamerLink = initiator(port);
    ASSERT_TRUE(station->addLink(stationLink));
    ASSERT_TRUE(streamer->addLink(streamerLink));
    ASSERT_TRUE(wait_until([&] { return station->linkCount() == 1 && streamer->linkCount() == 1; }));

    // The responder learns the streamer from its first datagram (a keep-alive at the latest).
    const auto payload = bytes(999, 0xAB);
    for (int i = 0; i < 3; ++i) streamer->sendPacket(payload.data(), payload.size(), NetworkPacketType::Feedback);
    for (int i = 0; i < 3; ++i) {
        auto got = station->receivePacket(NetworkPacketType::Feedback, 3000ms);
        ASSERT_TRUE(got) << i;
        EXPECT_EQ(got->payload.size, 999u);
        EXPECT_EQ(got->sender, *streamer->linkLocalAddress(streamerLink.uuid));
    }
    const uint8_t command[] = {'h', 'i'};
    station->sendPacket(command, sizeof command, NetworkPacketType::ComChannel);
    auto reply = streamer->receivePacket(NetworkPacketType::ComChannel, 3000ms);
    ASSERT_TRUE(reply);
    EXPECT_EQ(std::vector<uint8_t>(reply->payload.begin(), reply->payload.end()), std::vector<uint8_t>({'h', 'i'}));

    // Three 1000-byte feedback datagrams out, one 3-byte com-channel datagram in; keep-alives
    // flowed all the while and are in no counter.
    ASSERT_TRUE(wait_until([&] { return streamer->byteTotals(streamerLink.uuid)->first == 3; }));
    EXPECT_EQ(streamer->byteTotals(streamerLink.uuid), std::make_pair(uint64_t{3}, uint64_t{3000}));
    // The receiver counts a datagram just after it queued it, so the last count may come a moment
    // after the packet was taken.
    wait_until([&] {
        const auto column = station->counterColumn(stationLink.uuid, LinkStats::PacketsReceived);
        return column && (*column)[3] >= 3;
    });
    const auto received = station->counterColumn(stationLink.uuid, LinkStats::PacketsReceived);
    const auto receivedBytes = station->counterColumn(stationLink.uuid, LinkStats::BytesReceived);
    ASSERT_TRUE(received && receivedBytes);
    EXPECT_EQ(*received, (std::array<uint64_t, 6>{0, 0, 0, 3, 0, 0}));
    EXPECT_EQ(*receivedBytes, (std::array<uint64_t, 6>{0, 0, 0, 3000, 0, 0}));
    EXPECT_EQ(station->counterColumn(stationLink.uuid, LinkStats::BytesSent), (std::array<uint64_t, 6>{0, 0, 3, 0, 0, 0}));
    EXPECT_EQ(station->linkError(stationLink.uuid).code, 0);
    EXPECT_FALSE(station->timeSinceLastHandshake(stationLink.uuid));  // no tunnel
    EXPECT_EQ(station->p2pStatus(stationLink.uuid).kind, P2pStatus::Kind::Inactive);
    EXPECT_EQ(station->p2pStatus(Uuid::generate()).kind, P2pStatus::Kind::Unavailable);
    EXPECT_FALSE(station->byteTotals(Uuid::generate()));
}

TEST(NetworkManager, KeepAlivesEvery333MsOnTheWire) {
    RawUdp peer;
    auto m = manager();
    const auto link = initiator(peer.port());
    ASSERT_TRUE(m->addLink(link));
    std::vector<std::chrono::steady_clock::time_point> arrivals;
    const auto end = std::chrono::steady_clock::now() + 1500ms;
    while (std::chrono::steady_clock::now() < end) {
        auto got = peer.receive(100);
        if (!got) continue;
        EXPECT_EQ(got->first, std::vector<uint8_t>({0x00, 0x05}));
        arrivals.push_back(std::chrono::steady_clock::now());
    }
    // About four in 1.5 s; on a loaded machine fewer, never faster than the period.
    ASSERT_GE(arrivals.size(), 2u);
    EXPECT_LE(arrivals.size(), 5u);
    for (size_t i = 1; i < arrivals.size(); ++i) EXPECT_GE(arrivals[i] - arrivals[i - 1], 300ms);
    // Keep-alives are no traffic of any type.
    EXPECT_EQ(m->byteTotals(link.uuid), std::make_pair(uint64_t{0}, uint64_t{0}));
}

TEST(NetworkManager, ASilentLinkIsSaidOnceAndItsReturnToo) {
    // A station's link and a streamer's, both towards a relay that carries the streamer's
    // keep-alives to the station; the relay stops for 20 s, as a cellular path drops.
    TestUtil::LogCapture log;
    TestSupport::PairRelay relay{*SocketAddress::parse("127.0.0.1:0"), *SocketAddress::parse("127.0.0.1:0")};
    ASSERT_TRUE(relay.started());
    auto station = manager();
    auto streamer = manager();
    auto stationLink = initiator(relay.addressB().port());
    stationLink.name = "Vehicle 7";
    ASSERT_TRUE(station->addLink(stationLink));
    ASSERT_TRUE(streamer->addLink(initiator(relay.addressA().port())));
    // The link carries: the streamer's keep-alives reach the station.
    ASSERT_TRUE(wait_until([&] {
        const auto quiet = station->nanosecondsSinceLastReceive(stationLink.uuid);
        return quiet && *quiet < 200'000'000 && relay.forwarded() > 4;
    }));
    const std::string name = "Link \"Vehicle 7\" (" + stationLink.uuid.toString() + ")";
    std::this_thread::sleep_for(1500ms);  // the link worker has looked at the carrying link
    EXPECT_EQ(log.count(name), 0) << log.dump();

    const auto dropped = std::chrono::steady_clock::now();
    relay.setForwarding(false);
    ASSERT_TRUE(wait_until([&] { return log.has(name + " has received nothing for "); }, 10s)) << log.dump();
    EXPECT_LT(std::chrono::steady_clock::now() - dropped, 5s);
    EXPECT_EQ(log.count(name + " has received nothing for ", "warn"), 1) << log.dump();
    for (const auto& entry : log.entries()) {
        // Since when: the wall-clock time of the last datagram.
        if (entry.line.find(name) == std::string::npos) continue;
        EXPECT_NE(entry.line.find(" s, since 20"), std::string::npos) << entry.line;
    }
    std::this_thread::sleep_until(dropped + 20s);  // the drop lasts 20 s: said once
    EXPECT_EQ(log.count(name + " has received nothing"), 1) << log.dump();
    EXPECT_EQ(log.count(name + " receives again"), 0) << log.dump();

    relay.setForwarding(true);
    ASSERT_TRUE(wait_until([&] { return log.has(name + " receives again after "); }, 10s)) << log.dump();
    EXPECT_EQ(log.count(name + " receives again", "info"), 1) << log.dump();
    // How long it was silent: the drop's 20 s, give or take a keep-alive period and a late wake.
    double silentSeconds = 0;
    for (const auto& entry : log.entries()) {
        const auto at = entry.line.find(name + " receives again after ");
        if (at != std::string::npos) silentSeconds = std::atof(entry.line.c_str() + at + name.size() + 21);
    }
    EXPECT_GE(silentSeconds, 19.5);
    EXPECT_LE(silentSeconds, 23.0);
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(log.count(name), 2) << log.dump();
}

TEST(NetworkManager, FixedDestinationAcceptsOnlyItsPeer) {
    RawUdp peer, stranger;
    auto m = manager();
    const auto link = initiator(peer.port());
    ASSERT_TRUE(m->addLink(link));
    ASSERT_TRUE(wait_until([&] { return m->linkCount() == 1; }));
    const SocketAddress local = *m->linkLocalAddress(link.uuid);
    stranger.send(local, {'x', 2});
    peer.send(local, {'y', 2});
    auto got = m->receivePacket(NetworkPacketType::ComChannel, 3000ms);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->sender, peer.address());
    EXPECT_EQ(got->payload.data[0], 'y');
    EXPECT_FALSE(m->receivePacket(NetworkPacketType::ComChannel, 200ms));
    EXPECT_EQ((*m->counterColumn(link.uuid, LinkStats::PacketsReceived))[2], 1u);
}

TEST(NetworkManager, ResponderLearnsBoundedSendersAndRepliesToTheLatest) {
    auto m = manager();
    const SocketAddress to = add_responder(*m);
    std::vector<std::unique_ptr<RawUdp>> peers;
    for (size_t i = 0; i <= kMaxLearnedSenders; ++i) {
        peers.push_back(std::make_unique<RawUdp>());
        peers.back()->send(to, {static_cast<uint8_t>(i), 2});
        ASSERT_EQ(m->receivePacket(NetworkPacketType::ComChannel, 2000ms).has_value(), i < kMaxLearnedSenders) << i;
    }
    // A reply goes to the sender heard from last (peer 15), nobody else.
    peers[3]->send(to, {'k', 2});
    ASSERT_TRUE(m->receivePacket(NetworkPacketType::ComChannel, 2000ms));
    const uint8_t answer[] = {'a'};
    m->sendPacket(answer, 1, NetworkPacketType::ComChannel);
    auto got = peers[3]->receive(2000);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->first, std::vector<uint8_t>({'a', 2}));
    for (size_t i = 0; i < peers.size(); ++i) {
        if (i != 3) {
            EXPECT_FALSE(peers[i]->receive(i == 0 ? 200 : 0)) << i;
        }
    }
}

// Frames on a responder link come from the first sender of LLTP until it falls silent: for a
// sender of another address more than the silence limit, for a new port of its own address (a
// restart) the shorter restart limit. A second sender's LLTP is dropped (and said once), its
// other datagrams still pass.
TEST(NetworkManager, ResponderTakesFramesFromTheFirstSenderUntilItFallsSilent) {
    TestUtil::LogCapture log;
    auto m = manager();
    const SocketAddress to = add_responder(*m);
    const uint8_t lltp = static_cast<uint8_t>(NetworkPacketType::Lltp);
    RawUdp streamer, forger(0, 0x7F000002);
    ASSERT_TRUE(forger.bound());
    const auto next_lltp = [&] { return m->receivePacket(NetworkPacketType::Lltp, 300ms); };
    streamer.send(to, {'s', lltp});
    auto got = next_lltp();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->sender, streamer.address());
    for (int i = 0; i < 5; ++i) {
        forger.send(to, {'f', lltp});
        streamer.send(to, {'s', lltp});
        got = next_lltp();
        ASSERT_TRUE(got) << i;
        EXPECT_EQ(got->sender, streamer.address()) << i;
    }
    EXPECT_FALSE(next_lltp());
    const std::string dropped = "LLTP from " + forger.address().toString() + " dropped";
    EXPECT_EQ(log.count(dropped, "warn"), 1) << log.dump();
    // The forger is still a sender of the link for everything else.
    forger.send(to, {'c', static_cast<uint8_t>(NetworkPacketType::ComChannel)});
    EXPECT_TRUE(m->receivePacket(NetworkPacketType::ComChannel, 2000ms));

    // The streamer restarts from a new port: its frames are taken once the old port has been
    // quiet for the restart limit, not while it is still heard.
    {
        RawUdp restarted;
        streamer.send(to, {'s', lltp});
        ASSERT_TRUE(next_lltp());
        const auto heard = std::chrono::steady_clock::now();
        restarted.send(to, {'r', lltp});
        const bool soon = std::chrono::steady_clock::now() - heard < kLltpSenderRestartAfter;
        got = next_lltp();
        if (soon) {
            EXPECT_FALSE(got);
        }
        // Who the link hands one LLTP datagram of `from` on from, after `quiet`.
        const auto taken_after = [&](std::chrono::milliseconds quiet, const RawUdp& from) -> std::optional<SocketAddress> {
            std::this_thread::sleep_for(quiet);
            from.send(to, {'x', lltp});
            auto taken = next_lltp();
            return taken ? std::optional<SocketAddress>(taken->sender) : std::nullopt;
        };
        EXPECT_EQ(taken_after(kLltpSenderRestartAfter + 100ms, restarted), restarted.address());
        // The forger (another address) still needs the long silence of this new holder.
        EXPECT_EQ(taken_after(0ms, forger), std::nullopt);
        EXPECT_EQ(taken_after(kLltpSenderRestartAfter + 100ms, forger), std::nullopt);
        EXPECT_EQ(taken_after(kLltpSenderSilentAfter, forger), forger.address());
    }
    streamer.send(to, {'s', lltp});
    EXPECT_FALSE(next_lltp());
    EXPECT_EQ(log.count("LLTP from " + streamer.address().toString() + " dropped", "warn"), 1) << log.dump();
}

TEST(NetworkManager, DuplicateIdReplacesRemoveAndRecreate) {
    RawUdp first, second;
    auto m = manager();
    auto link = initiator(first.port());
    ASSERT_TRUE(m->addLink(link));
    ASSERT_TRUE(first.receive(2000));  // a keep-alive
    link.destination_port = second.port();
    ASSERT_TRUE(m->addLink(link));
    ASSERT_TRUE(second.receive(2000));
    EXPECT_EQ(m->linkCount(), 1u);
    EXPECT_EQ(m->linkIndex(link.uuid), 0u);
    while (first.receive(400)) {
    }  // keep-alives already in flight from the old link
    EXPECT_FALSE(first.receive(500));

    m->removeLink(link.uuid);
    ASSERT_TRUE(wait_until([&] { return m->linkCount() == 0; }));
    EXPECT_FALSE(m->linkIndex(link.uuid));
    while (second.receive(400)) {
    }
    ASSERT_TRUE(m->addLink(link));
    ASSERT_TRUE(second.receive(2000));
    EXPECT_EQ(m->linkIndex(link.uuid), 0u);

    // Indices: the smallest free one, reused after a removal.
    auto other = initiator(first.port());
    auto third = initiator(first.port());
    ASSERT_TRUE(m->addLink(other));
    ASSERT_TRUE(m->addLink(third));
    ASSERT_TRUE(wait_until([&] { return m->linkCount() == 3; }));
    EXPECT_EQ(m->linkIndex(third.uuid), 2u);
    m->removeLink(other.uuid);
    auto fourth = initiator(first.port());
    ASSERT_TRUE(m->addLink(fourth));
    ASSERT_TRUE(wait_until([&] { return m->linkIndex(fourth.uuid).has_value(); }));
    EXPECT_EQ(m->linkIndex(fourth.uuid), 1u);
}

TEST(NetworkManager, FailedCreationsAreReportedByIdAndRetried) {
    auto m = manager();
    // A name that never resolves.
    auto unresolved = initiator(5000);
    unresolved.destination_ip = "no-such-host.invalid";
    ASSERT_TRUE(m->addLink(unresolved));
    // The system's resolver answers in its own time: held past its timeouts (5 s a try, two
    // tries; 5 s was too short at a load of 69), not to a bound of ours.
    ASSERT_TRUE(wait_until([&] { return m->linkError(unresolved.uuid).code == 2; }, std::chrono::seconds(30)));
    EXPECT_EQ(m->linkError(unresolved.uuid).text.rfind("Failed to resolve destination address", 0), 0u)
        << m->linkError(unresolved.uuid).text;

    // A receive port that is taken: the creation fails until the port comes free.
    auto busy = std::make_unique<RawUdp>();
    const auto blocked = responder(busy->port());
    ASSERT_TRUE(m->addLink(blocked));
    ASSERT_TRUE(wait_until([&] { return m->linkError(blocked.uuid).code == 2; }));
    EXPECT_NE(m->linkError(blocked.uuid).text.find("io error: Address already in use"), std::string::npos)
        << m->linkError(blocked.uuid).text;
    EXPECT_EQ(m->linkErrorCount(), 2);
    EXPECT_FALSE(m->linkIndex(blocked.uuid));
    busy.reset();
    ASSERT_TRUE(wait_until([&] { return m->linkIndex(blocked.uuid).has_value(); }, 5s));
    EXPECT_EQ(m->linkError(blocked.uuid).code, 0);

    // Removing a link that only waits for a retry forgets it.
    m->removeLink(unresolved.uuid);
    ASSERT_TRUE(wait_until([&] { return m->linkErrorCount() == 0; }));

    // Settings that cannot be converted are refused at once, with their error by id.
    auto bad = initiator(5000);
    bad.bind_ip = "10.0.0.256";
    EXPECT_FALSE(m->addLink(bad));
    EXPECT_EQ(m->linkError(bad.uuid).code, 2);
    EXPECT_EQ(m->linkError(bad.uuid).text.rfind("Invalid bind IP: invalid IPv4 address syntax", 0), 0u);
    m->removeLink(bad.uuid);
    EXPECT_EQ(m->linkError(bad.uuid).code, 0);
}

TEST(NetworkManager, ALinkToAHostNameIsMadeOnceTheNameIsLookedUp) {
    RawUdp peer;
    auto m = manager();
    auto named = initiator(peer.port());
    named.destination_ip = "localhost";
    ASSERT_TRUE(m->addLink(named));
    ASSERT_TRUE(wait_until([&] { return m->linkIndex(named.uuid).has_value(); })) << m->linkError(named.uuid).text;
    EXPECT_EQ(m->linkError(named.uuid).code, 0);
    const uint8_t payload[] = {9};
    m->sendPacket(payload, sizeof payload, NetworkPacketType::Feedback);
    std::optional<std::pair<std::vector<uint8_t>, SocketAddress>> got;
    while ((got = peer.receive(2000)) && got->first == std::vector<uint8_t>({0, 5})) {
    }  // keep-alives
    ASSERT_TRUE(got);
    EXPECT_EQ(got->first, std::vector<uint8_t>({9, 3}));
}

// A name that the name service holds (a DNS server that never answers, seen through a mount
// namespace of its own: the case runs itself again in one) delays no other link's change, and
// the manager ends without waiting for its lookup.
TEST(NetworkManager, ANameTheResolverHoldsDelaysNoOtherLinkNorTheEnd) {
    if (std::getenv("MIRN_TEST_UNDER_SILENT_RESOLVER") == nullptr) {
        const std::string folder = TestUtil::make_temp_dir("silent_resolver");
        // The resolver's longest: 30 s a try, 5 tries; far past this case.
        const TestUtil::SilentResolver resolver(folder, "timeout:30 attempts:5");
        if (!resolver.valid()) GTEST_SKIP() << resolver.why();
        const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
        const std::string log = folder + "/case.log";
        const std::string command = "MIRN_TEST_UNDER_SILENT_RESOLVER=1 timeout -k 5 120 " +
                                    resolver.wrapper(self, "under_resolver") +
                                    " --gtest_filter=NetworkManager.ANameTheResolverHoldsDelaysNoOtherLinkNorTheEnd > " +
                                    log + " 2>&1";
        const int status = std::system(command.c_str());
        const std::string output = TestUtil::read_text(log);
        EXPECT_EQ(status, 0) << output;
        EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << output;
        return;
    }

    auto m = manager();
    auto held = initiator(5000);
    held.destination_ip = "streamer.mirn-test";
    ASSERT_TRUE(m->addLink(held));

    // While the name is looked up: a new link is made, a failed creation retried, a removal done.
    RawUdp peer;
    const auto plain = initiator(peer.port());
    auto busy = std::make_unique<RawUdp>();
    const auto blocked = responder(busy->port());
    ASSERT_TRUE(m->addLink(plain));
    ASSERT_TRUE(m->addLink(blocked));
    ASSERT_TRUE(wait_until([&] { return m->linkIndex(plain.uuid) && m->linkError(blocked.uuid).code == 2; }, 10s))
        << m->linkError(blocked.uuid).text;
    busy.reset();
    ASSERT_TRUE(wait_until([&] { return m->linkIndex(blocked.uuid).has_value(); }, 10s)) << m->linkError(blocked.uuid).text;
    m->removeLink(plain.uuid);
    ASSERT_TRUE(wait_until([&] { return m->linkCount() == 1; }, 10s));
    // The held link shows that it is still being made.
    EXPECT_EQ(m->linkError(held.uuid).code, 1);
    EXPECT_EQ(m->linkError(held.uuid).text, "Creating link...");
    EXPECT_FALSE(m->linkIndex(held.uuid));

    // The end waits for no lookup: the resolver still holds it afterwards.
    m.reset();
    EXPECT_FALSE(TestUtil::threads_named("Link lookup").empty());
}

TEST(NetworkManager, RelayLinksForwardAndDropModeSendsOnlyKeepAlives) {
    RawUdp streamer, relayPeer, dropPeer;
    auto m = manager();
    const uint16_t port = RawUdp::freePort();
    auto incoming = responder(port);
    incoming.send_to_relay = true;
    auto relay = initiator(relayPeer.port());
    relay.is_relay_link = true;
    auto dropping = initiator(dropPeer.port());
    dropping.drop_outgoing_packets = true;
    for (const auto& link : {incoming, relay, dropping}) ASSERT_TRUE(m->addLink(link));
    ASSERT_TRUE(wait_until([&] { return m->linkCount() == 3; }));

    // A datagram received on the forwarding link leaves unchanged on the relay link, and is
    // queued for the station as well.
    const std::vector<uint8_t> datagram = {'v', 'i', 'd', 0};
    streamer.send(SocketAddress::ipv4(0x7F000001, port), datagram);
    std::optional<std::pair<std::vector<uint8_t>, SocketAddress>> got;
    while ((got = relayPeer.receive(2000)) && got->first == std::vector<uint8_t>({0, 5})) {
    }  // keep-alives of the relay link
    ASSERT_TRUE(got);
    EXPECT_EQ(got->first, datagram);
    EXPECT_TRUE(m->receivePacket(NetworkPacketType::Lltp, 2000ms));
    EXPECT_EQ((*m->counterColumn(relay.uuid, LinkStats::PacketsSent))[0], 0u);  // relayed datagrams are not counted

    // Drop mode: the link's own traffic is dropped, its keep-alives go on.
    const uint8_t payload[] = {1, 2, 3};
    m->sendPacket(payload, sizeof payload, NetworkPacketType::ComChannel);
    int keepAlives = 0;
    while (auto d = dropPeer.receive(800)) {
        EXPECT_EQ(d->first, std::vector<uint8_t>({0, 5}));
        if (++keepAlives >= 2) break;
    }
    EXPECT_GE(keepAlives, 1);
    EXPECT_EQ((*m->counterColumn(dropping.uuid, LinkStats::PacketsSent))[2], 0u);
}

TEST(NetworkManager, DiscardWakesAWaitingReceive) {
    auto m = manager();
    std::thread discarder([&] {
        std::this_thread::sleep_for(100ms);
        m->discardPacket(NetworkPacketType::Audio);
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(m->receivePacket(NetworkPacketType::Audio, 10s));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    discarder.join();
    EXPECT_FALSE(m->receivePacket(NetworkPacketType::KeepAlive, 0ms));
}

TEST(NetworkManager, ExtendedRecordsOfLltpDatagrams) {
    auto station = manager();
    RawUdp streamer;
    const uint16_t port = RawUdp::freePort();
    const auto link = responder(port);
    ASSERT_TRUE(station->addLink(link));
    ASSERT_TRUE(wait_until([&] { return station->setExtendedStatistics(link.uuid, true); }));
    const SocketAddress to = SocketAddress::ipv4(0x7F000001, port);
    // LLTP header bytes 2-7: frame 0x1234, 3 buffers, index 2; then a short com-channel payload
    // of 8 bytes (counted, no record) and one of 9 bytes (a record without LLTP fields).
    std::vector<uint8_t> lltp(1400, 0);
    lltp[2] = 0x12, lltp[3] = 0x34, lltp[5] = 3, lltp[7] = 2, lltp.back() = 0;
    streamer.send(to, lltp);
    auto com8 = bytes(9, 1);
    com8.back() = 2;
    streamer.send(to, com8);
    auto com9 = bytes(10, 1);
    com9.back() = 2;
    streamer.send(to, com9);
    std::vector<ExtendedLinkStat> records;
    ASSERT_TRUE(wait_until([&] {
        if (auto taken = station->takeExtendedRecords(link.uuid)) records.insert(records.end(), taken->begin(), taken->end());
        return records.size() >= 2;
    }));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].packetType, 0u);
    EXPECT_EQ(records[0].size, 1400u);
    EXPECT_EQ(records[0].frameNumber, 0x1234);
    EXPECT_EQ(records[0].bufferCount, 3);
    EXPECT_EQ(records[0].bufferIndex, 2);
    EXPECT_EQ(records[1].packetType, 2u);
    EXPECT_EQ(records[1].size, 10u);
    EXPECT_EQ(records[1].frameNumber, 0);
    EXPECT_EQ(station->takeExtendedRecords(link.uuid)->size(), 0u);
    EXPECT_EQ((*station->counterColumn(link.uuid, LinkStats::PacketsReceived))[2], 2u);
}

TEST(NetworkManager, LltpSenderReadOutsOfAStreamersManager) {
    // A station's manager has no LLTP sender: no records, rates 0.
    auto station = manager();
    PodVec<SentFrameRecord> records;
    station->lltpSenderStatistics(records);
    EXPECT_EQ(records.len, 0);
    EXPECT_EQ(station->lltpSenderFrameRate(), 0.0f);
    EXPECT_EQ(station->lltpSenderBitrate(), 0.0f);

    NetworkManager::Options options;
    options.withLltpSender = true;
    auto streamer = NetworkManager::New::create(options);
    ASSERT_TRUE(streamer);
    RawUdp receiver;
    const auto link = initiator(receiver.port());
    ASSERT_TRUE(streamer->addLink(link));
    ASSERT_TRUE(wait_until([&] { return streamer->linkCount() == 1; }));
    Config::StreamerBandwidthControlSettings settings;
    settings.enable = false;
    settings.use_fec = false;
    // Before its first frame the sender has no estimate yet.
    EXPECT_EQ(streamer->lltpSenderFrameRate(), -1.0f);
    // 40 frames of 10,000 bytes, at least 10 ms apart (the first at least 50 ms after the
    // sender was made): the ring keeps the last 32, oldest first, with the sender's frame numbers
    // (from 64535 on); every interval the estimates average is at least 10 ms, so they stay at
    // most 100 Hz and 8 Mbit/s (10,000 bytes x 8 x 100), however loaded the machine.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (int i = 0; i < 40; ++i) {
        LltpSender::Frame frame;
        frame.bytes = std::make_shared<std::vector<uint8_t>>(10000, static_cast<uint8_t>(i));
        ASSERT_TRUE(streamer->sendLltpFrame(frame, settings)) << i;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    records.push(SentFrameRecord{1, 2, 3});  // appended after what is there
    streamer->lltpSenderStatistics(records);
    ASSERT_EQ(records.len, 33);
    EXPECT_EQ(records[0].frame_number, 3);
    for (int32_t i = 1; i < records.len; ++i) {
        EXPECT_EQ(records[i].frame_number, 64535 + 8 + i - 1) << i;
        EXPECT_GE(records[i].bytes_on_wire, 10000);
        if (i > 1) { EXPECT_GE(records[i].time_ns, records[i - 1].time_ns); }
    }
    records.free();
    EXPECT_GT(streamer->lltpSenderFrameRate(), 0.0f);
    EXPECT_LE(streamer->lltpSenderFrameRate(), 100.5f);
    EXPECT_GT(streamer->lltpSenderBitrate(), 0.0f);
    EXPECT_LE(streamer->lltpSenderBitrate(), 8.05f);
}

TEST(LinkSettingsConversion, BindAddressDestinationAndKeyPath) {
    struct Case {
        const char* bindIp;
        bool ok;
    };
    for (const Case& c : {Case{"", true}, Case{"   ", true}, Case{" 10.0.0.5 ", true}, Case{"10.0.0.256", false},
                          Case{"::1", false}, Case{"localhost", false}}) {
        SCOPED_TRACE(c.bindIp);
        auto record = initiator(5000);
        record.bind_ip = c.bindIp;
        LinkSettings out;
        LinkError error;
        EXPECT_EQ(convert_link_settings(record, "", &out, &error), c.ok);
        if (!c.ok) {
            EXPECT_EQ(error.text(), "Invalid bind IP: invalid IPv4 address syntax");
        }
    }
    LinkSettings out;
    LinkError error;
    auto record = initiator(5000);
    record.destination_ip = "streamer.example";
    ASSERT_TRUE(convert_link_settings(record, "", &out, &error));
    EXPECT_EQ(out.destination, "streamer.example:5000");
    EXPECT_EQ(out.bind.port(), 0);
    record = responder(47010);
    ASSERT_TRUE(convert_link_settings(record, "", &out, &error));
    EXPECT_FALSE(out.destination);
    EXPECT_EQ(out.bind.port(), 47010);
    record.destination_ip = "";
    ASSERT_TRUE(convert_link_settings(record, "", &out, &error));
    record = initiator(5000);
    record.destination_ip = "";
    EXPECT_FALSE(convert_link_settings(record, "", &out, &error));
    EXPECT_EQ(error.text(), "Empty destination address");

    // A relative key path is found in the project folder only, never in the working folder.
    const auto folder = std::filesystem::temp_directory_path() / ("mirn_keys_" + Uuid::generate().toString());
    std::filesystem::create_directories(folder);
    const auto own = Tunnel::KeyPair::generate();
    const auto peer = Tunnel::KeyPair::generate();
    Tunnel::WgError written;
    ASSERT_TRUE(Tunnel::write_key_pair_file((folder / "keys.json").string(), own, written)) << written.text();
    record = initiator(5000);
    record.encryption_settings.enable = true;
    record.encryption_settings.private_key_path = "keys.json";
    record.encryption_settings.allowed_public_keys = {Tunnel::key_text(peer.publicKey)};
    record.encryption_settings.internal_source_ip = "10.0.0.2";
    ASSERT_TRUE(convert_link_settings(record, folder.string(), &out, &error)) << error.report();
    ASSERT_TRUE(out.encryption);
    EXPECT_EQ(out.encryption->keyPair.publicKey, own.publicKey);
    EXPECT_EQ(out.encryption->allowedPublicKeys, std::vector<Tunnel::Key>{peer.publicKey});
    EXPECT_EQ(out.encryption->internalSourceIp, htonl(0x0A000002));
    EXPECT_EQ(out.encryption->internalDestinationIp, 0u);
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    EXPECT_FALSE(convert_link_settings(record, "", &out, &error));
    EXPECT_EQ(error.tunnel->text(), "Invalid key pair path");
    std::filesystem::current_path(cwd);
    record.encryption_settings.allowed_public_keys.clear();
    EXPECT_FALSE(convert_link_settings(record, folder.string(), &out, &error));
    EXPECT_EQ(error.tunnel->text(), "Missing allowed public keys");
    // Sixteen allowed keys are taken; seventeen are too many and none is (the link reports the
    // missing keys).
    record.encryption_settings.allowed_public_keys.assign(16, Tunnel::key_text(peer.publicKey));
    ASSERT_TRUE(convert_link_settings(record, folder.string(), &out, &error)) << error.report();
    EXPECT_EQ(out.encryption->allowedPublicKeys.size(), 16u);
    record.encryption_settings.allowed_public_keys.push_back(Tunnel::key_text(peer.publicKey));
    EXPECT_FALSE(convert_link_settings(record, folder.string(), &out, &error));
    EXPECT_EQ(error.tunnel->text(), "Missing allowed public keys");
    std::filesystem::remove_all(folder);

    // Peer-to-peer settings: trimmed STUN server, subnets checked, none on a relay link.
    record = initiator(5000);
    record.p2p_settings.enable = true;
    record.p2p_settings.stun_server = " stun.example:3478 ";
    record.p2p_settings.excluded_subnets = {"10.0.0.0/8", "fd00::/8"};
    ASSERT_TRUE(convert_link_settings(record, "", &out, &error));
    ASSERT_TRUE(out.p2p);
    EXPECT_EQ(out.p2p->stunServer, "stun.example:3478");
    record.p2p_settings.excluded_subnets.push_back("10.0.0.0/33");
    EXPECT_FALSE(convert_link_settings(record, "", &out, &error));
    // More than sixteen subnets: the link goes on without any.
    record.p2p_settings.excluded_subnets.assign(17, "10.0.0.0/8");
    ASSERT_TRUE(convert_link_settings(record, "", &out, &error));
    EXPECT_TRUE(out.p2p->excludedSubnets.empty());
    record.p2p_settings.excluded_subnets.resize(16);
    ASSERT_TRUE(convert_link_settings(record, "", &out, &error));
    EXPECT_EQ(out.p2p->excludedSubnets.size(), 16u);
    record.is_relay_link = true;
    ASSERT_TRUE(convert_link_settings(record, "", &out, &error));
    EXPECT_FALSE(out.p2p);
}

TEST(NetworkManager, EncryptedLinkWithoutTunnelReportsTheTunnelError) {
    const auto folder = std::filesystem::temp_directory_path() / ("mirn_keys_" + Uuid::generate().toString());
    std::filesystem::create_directories(folder);
    Tunnel::WgError written;
    ASSERT_TRUE(Tunnel::write_key_pair_file((folder / "keys.json").string(), Tunnel::KeyPair::generate(), written));
    auto m = NetworkManager::New::create({false, {}, folder.string()});
    auto record = initiator(5000);
    record.encryption_settings.enable = true;
    record.encryption_settings.private_key_path = "keys.json";
    record.encryption_settings.allowed_public_keys = {Tunnel::key_text(Tunnel::KeyPair::generate().publicKey)};
    ASSERT_TRUE(m->addLink(record));
    ASSERT_TRUE(wait_until([&] { return m->linkError(record.uuid).code == 2; }));
    EXPECT_NE(m->linkError(record.uuid).text.find("Failed to create tunnel"), std::string::npos);
    EXPECT_EQ(m->linkCount(), 0u);
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace Mirn::Transport

namespace Mirn::Transport {
namespace {

TEST(Link, IndexPoolGivesTheSmallestFreeIndex) {
    LinkIndexPool pool;
    for (uint8_t i = 0; i < LinkIndexPool::kIndexCount; ++i) EXPECT_EQ(pool.take(), i);
    EXPECT_FALSE(pool.take());
    pool.give(3);
    pool.give(0);
    EXPECT_EQ(pool.take(), 0);
    EXPECT_EQ(pool.take(), 3);
}

TEST(Link, DestinationUpdateKeepsIndexAndCounters) {
    RawUdp first, second;
    auto routing = std::make_shared<LinkRouting>();
    auto pool = std::make_shared<LinkIndexPool>();
    LinkSettings settings;
    LinkError error;
    ASSERT_TRUE(convert_link_settings(initiator(first.port()), "", &settings, &error));
    auto link = Link::New::create(settings, SocketAddress::ipv4(0x7F000001, first.port()), routing, pool, {}, &error);
    ASSERT_TRUE(link) << error.report();
    const uint8_t payload[] = {7};
    link->sendDatagram(build_packet(payload, 1, NetworkPacketType::Feedback));
    auto got = first.receive(2000);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->first, std::vector<uint8_t>({7, 3}));

    ASSERT_TRUE(convert_link_settings(initiator(second.port()), "", &settings, &error));
    SocketAddress destination;
    ASSERT_TRUE(resolve_destination(*settings.destination, &destination, &error));
    ASSERT_TRUE(link->updateDestination(settings, destination, &error)) << error.report();
    link->sendDatagram(build_packet(payload, 1, NetworkPacketType::Feedback));
    bool reachedSecond = false;
    while (auto d = second.receive(2000)) {
        if (d->first == std::vector<uint8_t>({7, 3})) {
            reachedSecond = true;
            break;
        }
    }
    EXPECT_TRUE(reachedSecond);
    EXPECT_EQ(link->linkIndex(), 0);
    EXPECT_EQ(link->stats().column(LinkStats::PacketsSent)[3], 2u);
    // The new connection takes only its new peer's datagrams.
    first.send(link->localAddress(), {9, 2});
    second.send(link->localAddress(), {8, 2});
    auto item = routing->queues->comChannel->receiveFor(std::chrono::milliseconds(2000));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->payload.data[0], 8);
    link.reset();
    EXPECT_EQ(pool->take(), 0);  // given back
}

}  // namespace
}  // namespace Mirn::Transport

namespace Mirn::Transport {
namespace {

TEST(NetworkManagers, OnePerOwnerMadeWithItsLinks) {
    RawUdp peer;
    auto registry = NetworkManagers::New::create({});
    Config::NetworkManagerSettings settings;
    settings.links = {initiator(peer.port()), initiator(peer.port())};
    settings.links[1].bind_ip = "not an address";  // kept as an error under its id; the other goes on
    const Uuid owner = Uuid::generate();
    auto manager = registry.acquire(owner, settings);
    ASSERT_TRUE(manager);
    EXPECT_EQ(registry.acquire(owner, {}), manager);  // the owner's manager, not a second one
    EXPECT_EQ(registry.find(Uuid::generate()), nullptr);
    ASSERT_TRUE(wait_until([&] { return manager->linkCount() == 1; }));
    EXPECT_EQ(manager->linkError(settings.links[1].uuid).code, 2);
    EXPECT_TRUE(peer.receive(2000));  // the link's keep-alive
    std::weak_ptr<NetworkManager> weak = manager;
    registry.release(owner);
    EXPECT_EQ(registry.count(), 0u);
    EXPECT_FALSE(weak.expired());  // still in use
    manager.reset();
    EXPECT_TRUE(weak.expired());
    EXPECT_FALSE(NetworkManagers().acquire(owner, settings));  // an engine without the service
}

}  // namespace
}  // namespace Mirn::Transport

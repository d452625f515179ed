// Encrypted links between two network managers over real UDP sockets on 127.0.0.1: the
// managers' own tunnels (key-pair files in a project folder) carry keep-alives and typed
// datagrams both ways, a relay in between sees only WireGuard messages on the wire, the
// reported sender is the peer's inner address with the outer port, the statistics count the
// decrypted datagrams, and a peer whose key is not allowed gets nothing delivered.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <thread>

#include "tests/transport/link_records.h"
#include "tests/transport/raw_udp.h"
#include "transport/network_managers.h"
#include "tunnel/key_pair_file.h"

namespace Mirn::Transport {
namespace {

using namespace std::chrono_literals;
using TestSupport::encrypted;
using TestSupport::initiator;
using TestSupport::KeyFolder;
using TestSupport::RawUdp;
using TestSupport::responder;
using TestSupport::wait_until;

std::unique_ptr<NetworkManager> manager(const std::string& projectFolder) {
    NetworkManager::Options options;  // the tunnels the engine's managers use
    options.projectFolder = projectFolder;
    auto m = NetworkManager::New::create(std::move(options));
    EXPECT_TRUE(m);
    return m;
}

// Forwards between one client and a server port and keeps every datagram it passed on.
class Relay {
public:
    explicit Relay(uint16_t serverPort) : server_(SocketAddress::ipv4(0x7F000001, serverPort)) {
        thread_ = std::thread([this] { run(); });
    }
    ~Relay() {
        stop_ = true;
        thread_.join();
    }
    uint16_t port() const { return socket_.port(); }
    std::vector<std::vector<uint8_t>> seen() const {
        std::lock_guard lock(mutex_);
        return seen_;
    }

private:
    void run() {
        std::optional<SocketAddress> client;
        while (!stop_) {
            auto got = socket_.receive(20);
            if (!got) continue;
            {
                std::lock_guard lock(mutex_);
                seen_.push_back(got->first);
            }
            if (got->second == server_) {
                if (client) socket_.send(*client, got->first);
            } else {
                client = got->second;
                socket_.send(server_, got->first);
            }
        }
    }

    RawUdp socket_;
    SocketAddress server_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<std::vector<uint8_t>> seen_;
    std::thread thread_;
};

// Sends `payload` until the receiver has it (early datagrams may wait for the handshake).
std::optional<QueuedDatagram> deliver(NetworkManager& from, NetworkManager& to, const std::vector<uint8_t>& payload,
                                      NetworkPacketType type, int* sends) {
    for (*sends = 1; *sends <= 25; ++*sends) {
        from.sendPacket(payload.data(), payload.size(), type);
        if (auto got = to.receivePacket(type, 200ms)) return got;
    }
    return std::nullopt;
}

// The WireGuard message forms: initiation 148 bytes, response 92, cookie reply 64, transport
// data a 16-byte header and a padded, authenticated body.
bool wireguard_message(const std::vector<uint8_t>& d) {
    if (d.size() < 4 || d[1] != 0 || d[2] != 0 || d[3] != 0) return false;
    switch (d[0]) {
        case 1: return d.size() == 148;
        case 2: return d.size() == 92;
        case 3: return d.size() == 64;
        case 4: return d.size() >= 32 && (d.size() - 16) % 16 == 0;
        default: return false;
    }
}

TEST(EncryptedLink, TwoManagersTalkThroughTheirTunnels) {
    KeyFolder keys;
    const std::string stationKey = keys.add("station.json");
    const std::string streamerKey = keys.add("streamer.json");
    auto station = manager(keys.path());
    auto streamer = manager(keys.path());
    const uint16_t port = RawUdp::freePort();
    Relay relay(port);
    // A relative key path is taken against the project folder, an absolute one as it is.
    const auto stationLink = encrypted(responder(port), "station.json", streamerKey, "10.0.0.1", "10.0.0.2");
    const auto streamerLink = encrypted(initiator(relay.port()), keys.path() + "/streamer.json", stationKey,
                                        " 10.0.0.2 ", "10.0.0.1");
    ASSERT_TRUE(station->addLink(stationLink));
    ASSERT_TRUE(streamer->addLink(streamerLink));
    ASSERT_TRUE(wait_until([&] { return station->linkCount() == 1 && streamer->linkCount() == 1; }))
        << station->linkError(stationLink.uuid).text << streamer->linkError(streamerLink.uuid).text;

    const std::string marker = "plaintext marker that must never be seen on the wire";
    std::vector<uint8_t> payload(marker.begin(), marker.end());
    int sends = 0;
    auto got = deliver(*streamer, *station, payload, NetworkPacketType::Feedback, &sends);
    ASSERT_TRUE(got);
    EXPECT_EQ(std::vector<uint8_t>(got->payload.data, got->payload.data + got->payload.size), payload);
    // The peer's inner address with the port of the outer sender (the relay).
    EXPECT_EQ(got->sender, SocketAddress::ipv4(0x0A000002, relay.port()));

    const std::vector<uint8_t> command = {'h', 'i'};
    int replies = 0;
    auto reply = deliver(*station, *streamer, command, NetworkPacketType::ComChannel, &replies);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->payload.size, 2u);
    EXPECT_EQ(reply->sender, SocketAddress::ipv4(0x0A000001, relay.port()));

    // Keep-alives travel inside the tunnel too: with nothing else sent, the station keeps hearing
    // from the streamer.
    std::this_thread::sleep_for(1200ms);
    EXPECT_TRUE(wait_until([&] { return *station->nanosecondsSinceLastReceive(stationLink.uuid) < 500'000'000; }, 3s));

    // The counters see the link datagrams (payload and type byte), not the tunnel's messages:
    // every delivered feedback datagram once, and nothing for keep-alives or handshakes.
    while (station->tryReceivePacket(NetworkPacketType::Feedback)) {
    }
    const auto received = station->counterColumn(stationLink.uuid, LinkStats::PacketsReceived);
    const auto receivedBytes = station->counterColumn(stationLink.uuid, LinkStats::BytesReceived);
    ASSERT_TRUE(received && receivedBytes);
    const size_t feedback = *LinkStats::slotOf(static_cast<uint8_t>(NetworkPacketType::Feedback));
    EXPECT_GE((*received)[feedback], 1u);
    EXPECT_LE((*received)[feedback], static_cast<uint64_t>(sends));
    EXPECT_EQ((*receivedBytes)[feedback], (*received)[feedback] * (payload.size() + 1));
    EXPECT_EQ(station->byteTotals(stationLink.uuid)->first, (*receivedBytes)[feedback]);
    EXPECT_EQ(streamer->byteTotals(streamerLink.uuid)->second, static_cast<uint64_t>(sends) * (payload.size() + 1));

    // On the wire: WireGuard messages only, handshakes and data, and never the payload in clear.
    const auto wire = relay.seen();
    ASSERT_FALSE(wire.empty());
    bool handshake = false, data = false;
    for (const auto& d : wire) {
        EXPECT_TRUE(wireguard_message(d)) << "type " << int(d[0]) << ", " << d.size() << " bytes";
        EXPECT_EQ(std::search(d.begin(), d.end(), marker.begin(), marker.end()), d.end());
        handshake |= d[0] == 1;
        data |= d[0] == 4;
    }
    EXPECT_TRUE(handshake);
    EXPECT_TRUE(data);
}

TEST(EncryptedLink, APeerWhoseKeyIsNotAllowedGetsNothingThrough) {
    KeyFolder keys;
    const std::string stationKey = keys.add("station.json");
    const std::string streamerKey = keys.add("streamer.json");
    keys.add("intruder.json");
    auto station = manager(keys.path());
    auto intruder = manager(keys.path());
    auto streamer = manager(keys.path());
    const uint16_t port = RawUdp::freePort();
    const auto stationLink = encrypted(responder(port), "station.json", streamerKey, "", "");
    const auto intruderLink = encrypted(initiator(port), "intruder.json", stationKey, "", "");
    ASSERT_TRUE(station->addLink(stationLink));
    ASSERT_TRUE(intruder->addLink(intruderLink));
    ASSERT_TRUE(wait_until([&] { return station->linkCount() == 1 && intruder->linkCount() == 1; }));
    EXPECT_FALSE(station->timeSinceLastHandshake(stationLink.uuid));  // a responder knows no peer yet

    const std::vector<uint8_t> payload(100, 0x5A);
    for (int i = 0; i < 10; ++i) {
        intruder->sendPacket(payload.data(), payload.size(), NetworkPacketType::Feedback);
        EXPECT_FALSE(station->receivePacket(NetworkPacketType::Feedback, 100ms)) << i;
    }
    EXPECT_FALSE(intruder->receivePacket(NetworkPacketType::ComChannel, 10ms));
    EXPECT_EQ(station->byteTotals(stationLink.uuid)->first, 0u);
    EXPECT_FALSE(station->timeSinceLastHandshake(stationLink.uuid));
    // The intruder's tunnel has its peer but has never heard from it.
    EXPECT_EQ(intruder->timeSinceLastHandshake(intruderLink.uuid), std::numeric_limits<int64_t>::max());

    // The allowed peer gets through the same link, and is reported with its outer address when
    // no inner addresses are configured.
    const auto streamerLink = encrypted(initiator(port), "streamer.json", stationKey, "", "");
    ASSERT_TRUE(streamer->addLink(streamerLink));
    ASSERT_TRUE(wait_until([&] { return streamer->linkCount() == 1; }));
    int sends = 0;
    auto got = deliver(*streamer, *station, payload, NetworkPacketType::Feedback, &sends);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->sender, *streamer->linkLocalAddress(streamerLink.uuid));
    const auto age = station->timeSinceLastHandshake(stationLink.uuid);
    ASSERT_TRUE(age);
    EXPECT_GE(*age, 0);
    EXPECT_LT(*age, 10'000'000'000);
}

// The registry as the engine makes it (no tunnel factory named): its managers' encrypted links
// run through real tunnels, with relative key paths taken against the project folder.
TEST(EncryptedLink, TheEnginesManagersMakeTunnels) {
    KeyFolder keys;
    const std::string stationKey = keys.add("station.json");
    const std::string streamerKey = keys.add("streamer.json");
    const std::string folder = keys.path();
    auto registry = NetworkManagers::New::create({false, [folder] { return folder; }});
    const uint16_t port = RawUdp::freePort();
    Config::NetworkManagerSettings settings;
    settings.links = {encrypted(responder(port), "station.json", streamerKey, "", "")};
    auto station = registry.acquire(Uuid::generate(), settings);
    ASSERT_TRUE(station);
    auto streamer = manager(keys.path());
    ASSERT_TRUE(streamer->addLink(encrypted(initiator(port), "streamer.json", stationKey, "", "")));
    ASSERT_TRUE(wait_until([&] { return station->linkCount() == 1 && streamer->linkCount() == 1; }))
        << station->linkError(settings.links[0].uuid).text;
    const std::vector<uint8_t> payload = {1, 2, 3, 4};
    int sends = 0;
    EXPECT_TRUE(deliver(*streamer, *station, payload, NetworkPacketType::StreamerStats, &sends));
    EXPECT_TRUE(station->timeSinceLastHandshake(settings.links[0].uuid));
}

TEST(EncryptedLink, KeyFileAndKeyFaultsAreTheAddsTunnelError) {
    KeyFolder keys;
    const std::string stationKey = keys.add("station.json");
    std::ofstream(keys.path() + "/broken.json") << "{}";
    auto m = manager(keys.path());
    struct Case {
        std::string keyPath;
        std::string allowedKey;
        std::string text;
    } cases[] = {
        {"broken.json", stationKey, "Failed to serialize or deserialize key pair"},
        {"missing.json", stationKey, "Invalid key pair path"},
        {"station.json", "not a key", "Invalid public key: Illegal key size"},
    };
    for (const Case& c : cases) {
        const auto record = encrypted(initiator(RawUdp::freePort()), c.keyPath, c.allowedKey, "", "");
        EXPECT_FALSE(m->addLink(record)) << c.text;
        EXPECT_EQ(m->linkError(record.uuid).code, 2);
        EXPECT_NE(m->linkError(record.uuid).text.find(c.text), std::string::npos) << m->linkError(record.uuid).text;
    }
    EXPECT_EQ(m->linkCount(), 0u);
}

}  // namespace
}  // namespace Mirn::Transport

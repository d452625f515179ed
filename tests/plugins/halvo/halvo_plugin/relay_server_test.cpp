// The test relay between two real tunnels on 127.0.0.1, each an initiator aimed at the relay as a
// link configured for a Halvo session is: what one side sends arrives at the other, both ways,
// and a link whose key the relay was not given gets no session and has nothing carried.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "plugins/halvo/support/relay_server.h"
#include "tunnel/tunnel.h"

namespace Mirn::halvo_test {
namespace {

using Side = RelayServer::Side;
using namespace std::chrono_literals;

uint32_t inner(uint32_t last) { return htonl((10u << 24) | last); }

// One link end: a UDP socket on 127.0.0.1 and its tunnel to the relay, with the inner addresses
// the Halvo plug-in gives link 0 on that side.
struct LinkEnd {
    Tunnel::KeyPair keys = Tunnel::KeyPair::generate();
    std::unique_ptr<Tunnel::Tunnel> tunnel;
    int receiveFd = -1;
    std::vector<std::string> received;

    LinkEnd(const RelayServer& relay, bool station) {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
        Tunnel::TunnelSettings settings;
        settings.allowedPublicKeys = {relay.publicKey()};
        settings.keyPair = keys;
        settings.internalSourceIp = station ? inner(0) : inner(1);
        settings.internalDestinationIp = station ? inner(1) : inner(0);
        tunnel = Tunnel::Tunnel::create(settings, fd, Tunnel::TunnelEndpoint::ipv4(htonl(INADDR_LOOPBACK), relay.port()));
        EXPECT_TRUE(tunnel);
        receiveFd = tunnel->cloneSocket();
    }
    ~LinkEnd() {
        tunnel.reset();
        if (receiveFd >= 0) ::close(receiveFd);
    }
    void send(const std::string& text) { tunnel->send({reinterpret_cast<const uint8_t*>(text.data()), text.size()}); }
    // Opens what came in within `ms`.
    void pump(int ms) {
        pollfd p{receiveFd, POLLIN, 0};
        while (::poll(&p, 1, ms) > 0) {
            uint8_t buffer[2048];
            sockaddr_storage from{};
            socklen_t length = sizeof from;
            const ssize_t n = ::recvfrom(receiveFd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
            if (n <= 0) break;
            const auto delivery = tunnel->receiveDatagram(
                {buffer, static_cast<size_t>(n)}, Tunnel::TunnelEndpoint::of(reinterpret_cast<const sockaddr*>(&from), length));
            if (delivery) received.emplace_back(delivery->payload.begin(), delivery->payload.end());
            ms = 0;
        }
    }
    bool got(const std::string& text) const { return std::find(received.begin(), received.end(), text) != received.end(); }
};

// Sends `text` from `from` every 100 ms until `to` opened it or `limit` passed.
bool carried(LinkEnd& from, LinkEnd& to, const std::string& text, std::vector<LinkEnd*> others = {},
             std::chrono::seconds limit = 20s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        from.send(text);
        for (int i = 0; i < 10 && !to.got(text); ++i) {
            from.pump(0);
            to.pump(10);
            for (LinkEnd* other : others) other->pump(0);
        }
        if (to.got(text)) return true;
    }
    return false;
}

TEST(RelayServer, CarriesEachSidesDatagramsToTheOtherBothWays) {
    auto relay = RelayServer::start();
    ASSERT_TRUE(relay);
    LinkEnd station(*relay, true);
    LinkEnd vehicle(*relay, false);
    relay->admit(Side::Station, station.keys.publicKey);
    // The vehicle's key comes later, as the service learns it from the vehicle's answer.
    station.send("early");
    station.pump(300);
    relay->admit(Side::Vehicle, vehicle.keys.publicKey);

    ASSERT_TRUE(carried(station, vehicle, "to the vehicle"));
    ASSERT_TRUE(carried(vehicle, station, "to the station"));
    EXPECT_TRUE(relay->joined(Side::Station));
    EXPECT_TRUE(relay->joined(Side::Vehicle));
    EXPECT_GE(relay->forwardedFrom(Side::Station), 1u);
    EXPECT_GE(relay->forwardedFrom(Side::Vehicle), 1u);
    // Nothing a side sent came back to it.
    EXPECT_FALSE(station.got("to the vehicle"));
    EXPECT_FALSE(vehicle.got("to the station"));
}

TEST(RelayServer, ALinkWhoseKeyWasNotAdmittedGetsNoSessionAndNothingCarried) {
    auto relay = RelayServer::start();
    ASSERT_TRUE(relay);
    LinkEnd station(*relay, true);
    LinkEnd vehicle(*relay, false);
    LinkEnd stranger(*relay, true);
    relay->admit(Side::Station, station.keys.publicKey);
    relay->admit(Side::Vehicle, vehicle.keys.publicKey);
    ASSERT_TRUE(carried(station, vehicle, "known"));

    // The stranger knocks for three seconds, about three handshake attempts; the two admitted
    // links keep theirs and still carry.
    const auto end = std::chrono::steady_clock::now() + 3s;
    while (std::chrono::steady_clock::now() < end) {
        stranger.send("stranger");
        stranger.pump(50);
        vehicle.pump(0);
        station.pump(0);
    }
    EXPECT_FALSE(vehicle.got("stranger"));
    EXPECT_FALSE(station.got("stranger"));
    EXPECT_FALSE(stranger.tunnel->core().peerHasKeys(relay->publicKey()));
    EXPECT_TRUE(carried(vehicle, station, "still carried"));
}

}  // namespace
}  // namespace Mirn::halvo_test

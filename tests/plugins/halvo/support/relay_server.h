#pragma once
// A Halvo relay for tests: one UDP port on 127.0.0.1 with the relay's own key pair, where the
// operator station's link and the vehicle's link each end their encrypted tunnel (both are
// initiators aimed at the relay, the relay's public key their one allowed key). The relay answers
// the handshake of each side's admitted link key, opens what that side sends and sends it on,
// encrypted again, to the other side, as the service's relays join the two links of a session.
// A key that was not admitted gets no answer and nothing it sends goes anywhere.
//
// The sides are admitted one at a time, as the service learns the keys: the station's from its
// control request, the vehicle's from its answer. Datagrams of a side not yet admitted are lost;
// the link's tunnel sends its handshake again.
//
// Threads: one thread of its own ("Test relay") receives and runs the tunnels' timers; admit()
// and the queries from any thread. Destruction stops and joins it.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "tunnel/tunnel_core.h"

namespace Mirn::halvo_test {

class RelayServer {
public:
    enum class Side : uint8_t { Station = 0, Vehicle = 1 };

    // Listening on a free port of 127.0.0.1; empty (reason on stderr) when no socket can be had.
    static std::unique_ptr<RelayServer> start();
    ~RelayServer();
    RelayServer(const RelayServer&) = delete;
    RelayServer& operator=(const RelayServer&) = delete;

    uint16_t port() const { return port_; }
    const Tunnel::Key& publicKey() const { return keys_.publicKey; }

    // Admits the link key of one side, the link being the `linkIndex`-th of its session: the
    // inner addresses the two links use ("10.0.0.<2i>" on the station, "10.0.0.<2i+1>" on the
    // vehicle) go into what is sent on. A side admitted again takes the new key.
    void admit(Side side, const Tunnel::Key& linkKey, uint32_t linkIndex = 0);

    // Whether the side's link completed a handshake with the relay.
    bool joined(Side side) const;
    // Datagrams opened on one side and sent on to the other.
    uint64_t forwardedFrom(Side side) const { return forwarded_[static_cast<size_t>(side)].load(); }

private:
    RelayServer(int socketFd, uint16_t port);
    void loop();
    void sendAll(std::vector<Tunnel::TunnelDatagram>& out) const;
    void take(const uint8_t* data, size_t size, const Tunnel::TunnelEndpoint& from);

    int socket_ = -1;
    uint16_t port_ = 0;
    Tunnel::KeyPair keys_;
    // The sides' tunnels; each is a responder with the one admitted key of its side.
    mutable std::mutex mutex_;
    std::array<std::shared_ptr<Tunnel::TunnelCore>, 2> cores_;
    std::array<Tunnel::Key, 2> sideKeys_{};
    std::array<std::atomic<uint64_t>, 2> forwarded_{};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace Mirn::halvo_test

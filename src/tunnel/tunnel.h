#pragma once
// The encrypted tunnel of one link socket: a TunnelCore with the UDP socket it sends on and the
// thread "Update WireGuard timers", which runs the protocol's timers every 250 ms. The link
// transport creates one per socket of an encrypted link, hands every outgoing link datagram to
// send() and every datagram received on the socket (read from a duplicate, cloneSocket()) to
// receiveDatagram(), and destroys it when the link lets go of the socket.
//
// Threads: any thread may call send, receiveDatagram and the queries; construction and
// destruction belong to the owner. Destruction stops and joins the timers thread (within about
// 250 ms), then closes the socket; private keys are wiped with the settings.
//
// Sends that fail (a full socket buffer) lose the datagram; the protocol's timers send again.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>

#include "tunnel/tunnel_core.h"

namespace Mirn::Tunnel {

class Tunnel {
public:
    // Takes over `socketFd` (a UDP socket). With a remote endpoint the tunnel initiates to the
    // first allowed key; without one it answers allowed keys. Empty (logged) when the socket
    // cannot be duplicated for the timers thread.
    static std::unique_ptr<Tunnel> create(const TunnelSettings& settings, int socketFd,
                                          std::optional<TunnelEndpoint> remote,
                                          TunnelClock clock = TunnelClock::system(),
                                          uint32_t handshakesPerSecond = kHandshakesPerSecond);
    ~Tunnel();
    Tunnel(const Tunnel&) = delete;
    Tunnel& operator=(const Tunnel&) = delete;

    // Wraps the link datagram in the inner IPv4 header and sends it encrypted to every peer.
    void send(std::span<const uint8_t> payload);
    // Opens one received datagram; answers (handshake responses, cookies, keep-alives) leave on
    // the socket at once. Gives the link datagram when one arrived.
    std::optional<TunnelDelivery> receiveDatagram(std::span<const uint8_t> datagram, const TunnelEndpoint& from);
    // A duplicate of the socket for the link's receive thread (-1, logged, on failure).
    int cloneSocket() const;
    std::optional<int64_t> linkTimeNs() const { return core_.linkTimeNs(); }
    TunnelSettings settings() const { return core_.settings(); }
    TunnelCore& core() { return core_; }

private:
    Tunnel(const TunnelSettings& settings, int socketFd, int timerSocketFd, std::optional<TunnelEndpoint> remote,
           TunnelClock clock, uint32_t handshakesPerSecond);
    void timersLoop();
    static void sendAll(int socketFd, std::vector<TunnelDatagram>& datagrams);

    TunnelCore core_;
    int socket_ = -1;
    int timerSocket_ = -1;
    std::mutex stopMutex_;
    std::condition_variable stopSignal_;
    bool stop_ = false;
    std::thread timers_;
};

}  // namespace Mirn::Tunnel

/*
 * Duplicates a link's socket, starts a Tunnel on the duplicate and wraps it as the LinkTunnel the
 * transport uses. Sends go straight to that Tunnel, while received datagrams have their sender
 * address converted before the Tunnel unpacks them.
 */
#include "transport/link_tunnel.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tunnel/tunnel.h"

namespace Mirn::Transport {
namespace {

Tunnel::TunnelEndpoint endpoint_of(const SocketAddress& address) {
    return Tunnel::TunnelEndpoint::of(address.sockaddrPtr(), address.length);
}

class WireGuardLinkTunnel final : public LinkTunnel {
public:
    explicit WireGuardLinkTunnel(std::unique_ptr<Tunnel::Tunnel> tunnel) : tunnel_(std::move(tunnel)) {}

    void send(const uint8_t* data, size_t size) override { tunnel_->send({data, size}); }

    // An empty result means the datagram gave the transport nothing to pass on. Otherwise the
    // payload is moved out together with the source address found inside the tunnel, not the outer
    // sender.
    std::optional<Received> receive(const uint8_t* data, size_t size, const SocketAddress& sender) override {
        std::optional<Tunnel::TunnelDelivery> delivery = tunnel_->receiveDatagram({data, size}, endpoint_of(sender));
        if (!delivery) return std::nullopt;
        return Received{std::move(delivery->payload), delivery->innerSource};
    }

    std::optional<int64_t> handshakeAgeNs() const override { return tunnel_->linkTimeNs(); }

private:
    std::unique_ptr<Tunnel::Tunnel> tunnel_;
};

}  // namespace

TunnelFactory wireguard_tunnels() {
    return [](const EncryptionSettings& encryption, int fd, std::optional<SocketAddress> remote,
              LinkError* error) -> std::unique_ptr<LinkTunnel> {
        // The tunnel owns what it is given; the transport keeps its socket for the receive thread.
        const int tunnelFd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (tunnelFd < 0) {
            error->kind = LinkError::Kind::CloneSocket;
            // errno is read at once, before another call can overwrite it.
            error->inner = InnerError{std::strerror(errno)};
            return nullptr;
        }
        std::optional<Tunnel::TunnelEndpoint> peer;
        // Without a remote address the peer stays empty, which makes the tunnel the responder.
        if (remote) peer = endpoint_of(*remote);
        auto tunnel = Tunnel::Tunnel::create(encryption, tunnelFd, std::move(peer));
        if (!tunnel) {  // logged; the duplicate is closed
            // Same kind as the failed duplication above, but inner is left untouched here.
            error->kind = LinkError::Kind::CloneSocket;
            return nullptr;
        }
        return std::make_unique<WireGuardLinkTunnel>(std::move(tunnel));
    };
}

}  // namespace Mirn::Transport

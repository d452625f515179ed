#include "transport/link_tunnel.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tunnel/key_pair_file.h"
#include "tunnel/tunnel.h"

namespace Mirn::Transport {
namespace {

Tunnel::TunnelEndpoint endpoint_of(const SocketAddress& address) {
    return Tunnel::TunnelEndpoint::of(address.sockaddrPtr(), address.length);
}

void fail_with(LinkError* error, WgError wg) {
    error->kind = LinkError::Kind::Tunnel;
    error->tunnel = std::move(wg);
}

// The key pair from the key-pair file and the allowed keys parsed from their texts.
std::optional<Tunnel::TunnelSettings> tunnel_settings_of(const EncryptionSettings& encryption, LinkError* error) {
    WgError wg;
    std::optional<Tunnel::KeyPair> pair = Tunnel::read_key_pair(encryption.keyPairPath, wg);
    if (!pair) {
        fail_with(error, std::move(wg));
        return std::nullopt;
    }
    Tunnel::TunnelSettings settings;
    settings.keyPair = std::move(*pair);
    for (const std::string& text : encryption.allowedPublicKeys) {
        std::string keyError;
        std::optional<Tunnel::Key> key = Tunnel::parse_key(text, &keyError);
        if (!key) {
            fail_with(error, WgError{WgError::Kind::PublicKey, keyError, std::nullopt});
            return std::nullopt;
        }
        settings.allowedPublicKeys.push_back(*key);
    }
    if (settings.allowedPublicKeys.empty()) {
        fail_with(error, WgError{WgError::Kind::MissingAllowedPublicKeys, "", std::nullopt});
        return std::nullopt;
    }
    settings.internalSourceIp = encryption.internalSource;
    settings.internalDestinationIp = encryption.internalDestination;
    return settings;
}

class WireGuardLinkTunnel final : public LinkTunnel {
public:
    explicit WireGuardLinkTunnel(std::unique_ptr<Tunnel::Tunnel> tunnel) : tunnel_(std::move(tunnel)) {}

    void send(const uint8_t* data, size_t size) override { tunnel_->send({data, size}); }

    std::optional<Received> receive(const uint8_t* data, size_t size, const SocketAddress& sender) override {
        std::optional<Tunnel::TunnelDelivery> delivery = tunnel_->receiveDatagram({data, size}, endpoint_of(sender));
        if (!delivery) return std::nullopt;
        return Received{std::move(delivery->payload), delivery->innerSource};
    }

private:
    std::unique_ptr<Tunnel::Tunnel> tunnel_;
};

}  // namespace

TunnelFactory wireguard_tunnels() {
    return [](const EncryptionSettings& encryption, int fd, std::optional<SocketAddress> remote,
              LinkError* error) -> std::unique_ptr<LinkTunnel> {
        std::optional<Tunnel::TunnelSettings> settings = tunnel_settings_of(encryption, error);
        if (!settings) return nullptr;
        // The tunnel owns what it is given; the transport keeps its socket for the receive thread.
        const int tunnelFd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (tunnelFd < 0) {
            error->kind = LinkError::Kind::CloneSocket;
            error->inner = InnerError{std::strerror(errno)};
            return nullptr;
        }
        std::optional<Tunnel::TunnelEndpoint> peer;
        if (remote) peer = endpoint_of(*remote);
        auto tunnel = Tunnel::Tunnel::create(*settings, tunnelFd, std::move(peer));
        if (!tunnel) {  // logged; the duplicate is closed
            error->kind = LinkError::Kind::CloneSocket;
            return nullptr;
        }
        return std::make_unique<WireGuardLinkTunnel>(std::move(tunnel));
    };
}

}  // namespace Mirn::Transport

#pragma once
// The configuration a Halvo client is made with: how it authenticates (the ID token), the side it
// connects as, the local addresses it binds to, whether it follows the host's link addresses,
// and its TLS identity (trust anchor, client certificate, private key, all DER, supplied by the
// deployment) with the service name that the server's certificate must carry. The clock and the
// resolver are the system's unless a test gives its own. Made on the plug-in's thread; the
// client keeps a copy. The ID token and the private key are never shown in any text.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "plugins/halvo/halvo_client/endpoint.h"
#include "plugins/halvo/halvo_client/secret_bytes.h"
#include "plugins/halvo/halvo_shared/messages.h"

namespace Mirn::halvo_client {

// The port on which relays answer pings unless the client's configuration names another.
inline constexpr uint16_t kRelayPingPort = 32000;

using Clock = std::chrono::steady_clock;
using Instant = Clock::time_point;

// The name the service's certificate is issued for; every connection sends and checks it,
// whatever address the client connects to.
inline constexpr const char* kHalvoServerName = "halvo-service.internal";

// One local address the connection binds to; the interface name is kept but not used.
struct BindEntry {
    halvo_shared::IpAddress address;
    std::string interfaceName;
    bool operator==(const BindEntry&) const = default;
};

struct TlsIdentity {
    std::vector<uint8_t> trustAnchor;  // X.509 DER: the one authority the service's chain must reach
    std::vector<uint8_t> certificate;  // X.509 DER: this client's certificate
    SecretBytes privateKey;            // PKCS#8 DER (EC P-384)
    bool operator==(const TlsIdentity&) const = default;
};

// Why a resolution failed: the error's text and the name of its kind ("InvalidInput").
struct ResolveFailure {
    std::string text;
    std::string kind;
};

// The host-and-port text to socket addresses, blocking (the client runs it off its runtime
// thread). False with *failure when the text does not resolve; true with possibly no addresses.
using Resolver = std::function<bool(const std::string& address, std::vector<Endpoint>& found, ResolveFailure& failure)>;

// What the client asks of the system; a test gives its own clock or resolver.
struct ClientSystem {
    std::function<Instant()> now;  // monotonic
    Resolver resolve;
};
// The steady clock and the system resolver.
std::shared_ptr<const ClientSystem> system_services();

struct ClientConfig {
    halvo_shared::AuthenticationMethod authenticationMethod;
    std::vector<BindEntry> bindList;
    halvo_shared::ConnectionType connectionType;
    bool linkBindTracking = false;  // follow the bind addresses of the host's links (streamer only)
    TlsIdentity identity;
    std::string serverName = kHalvoServerName;
    uint16_t relayPingPort = kRelayPingPort;  // the UDP port on which the listed relays answer pings (vehicle side)
    std::shared_ptr<const ClientSystem> system;  // null: system_services()

    // The given method and side; one bind entry 0.0.0.0 with no interface name; tracking off.
    static ClientConfig make(halvo_shared::AuthenticationMethod method, halvo_shared::ConnectionType type);
    // "Halvo Client Config with auth method IdToken for connection type Operator".
    std::string text() const;
    const ClientSystem& services() const;
    bool operator==(const ClientConfig&) const;
};

halvo_shared::AuthenticationMethod id_token_method(std::string token);

}  // namespace Mirn::halvo_client

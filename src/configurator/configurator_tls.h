#pragma once
// The TLS configurations of both configurator ends (OpenSSL 3): mutual authentication by
// certificates of the one private authority of ConfiguratorTrust, TLS 1.3 preferred and 1.2
// allowed, the library's default suites and groups, no ALPN, no system roots, no revocation lists.
// Built once per end and shared read-only.

#include <memory>
#include <string>

#include "configurator/configurator_trust.h"

struct ssl_ctx_st;

namespace Mirn::configurator {

using TlsConfig = std::shared_ptr<ssl_ctx_st>;

// The station's end: the streamer's certificate must chain to the authority and carry
// trust.server_name (checked per connection, see set_expected_server_name); this end presents
// its own certificate. Empty with *error on failure: "Failed to add ca cert", "Domain error", or
// the library's error for the certificate or key.
TlsConfig client_tls_config(const ConfiguratorTrust& trust, std::string* error);

// The streamer's end: a client certificate of the authority is required (a client without one
// is refused in the handshake); its names are not checked. Empty with *error on failure:
// "Failed to add ca cert", "invalid key or certificate".
TlsConfig server_tls_config(const ConfiguratorTrust& trust, std::string* error);

// The texts of OpenSSL's error queue of this thread, emptied; "unknown TLS error" when empty.
std::string take_tls_errors();

}  // namespace Mirn::configurator

#pragma once
// The client's TLS configuration (OpenSSL 3 through asio::ssl): TLS 1.3 only with the library's
// suites and groups, the service's chain verified against exactly the one trust anchor (no system
// roots, no revocation lists), this client's one certificate with its key, no ALPN. Built once
// per client on the plug-in's thread and shared read-only by its connections; each connection
// sets the server name it sends and checks (tls_expect_server_name).

#include <memory>
#include <string>

#include <asio/ssl/context.hpp>

#include "plugins/halvo/halvo_client/client_config.h"

struct ssl_st;

namespace Mirn::halvo_client {

// Null with *error when a blob does not parse in its form or the library refuses the key.
std::shared_ptr<asio::ssl::context> make_tls_config(const TlsIdentity& identity, std::string* error);

// A DNS name as the name indication needs it: labels of letters, digits and hyphens (not at a
// label's ends), 1 to 63 characters each, at most 253 in all.
bool valid_dns_name(const std::string& name);

// Sends `name` as the server name indication and accepts only a certificate valid for it.
bool tls_expect_server_name(ssl_st* ssl, const std::string& name);

// The texts of OpenSSL's error queue of this thread, emptied.
std::string take_tls_errors();

}  // namespace Mirn::halvo_client

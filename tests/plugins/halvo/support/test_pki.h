#pragma once
// Certificates for the Halvo tests, made once per process with the openssl command in a temp
// folder: authority "a" (trusted by the client and by the peers for client certificates) with a
// client certificate and server certificates for the service's name and for another name, and an
// authority "b" with a server certificate for the service's name. EC P-384 keys, ECDSA with
// SHA-256, as the deployment's identity is made.

#include <string>

#include "plugins/halvo/halvo_client/client_config.h"

namespace Mirn::halvo_test {

struct TestPki {
    std::string dir;
    // PEM files for the peers: <dir>/<name>.pem and <dir>/<name>.key; the authority as <dir>/a/ca.pem.
    std::string pem(const std::string& name) const { return dir + "/" + name + ".pem"; }
    std::string key(const std::string& name) const { return dir + "/" + name + ".key"; }
    std::string authority() const { return dir + "/a/ca.pem"; }
    // The client's identity: anchor a, the client certificate and its PKCS#8 key, all DER.
    halvo_client::TlsIdentity clientIdentity() const;
};

// Server certificates: "server" (a, the service's name), "wrong_name" (a, another name),
// "other_ca" (b, the service's name); the client certificate "client" (a). Empty dir on failure.
const TestPki& test_pki();

}  // namespace Mirn::halvo_test

#pragma once
// The trust material of one configurator end: the private authority's certificate, this end's
// certificate and key, and (on the station) the name the streamer's certificate must carry. It
// is read from the folder "configurator/" of the per-user data folder; nothing is built in.
// The key is a secret: it is never logged, a key file that group or others may read is refused,
// and its bytes are wiped when the record goes.

#include <cstdint>
#include <string>
#include <vector>

namespace Mirn::configurator {

struct ConfiguratorTrust {
    std::vector<uint8_t> ca_certificate;  // DER X.509
    std::vector<uint8_t> certificate;     // DER X.509, issued by the authority
    std::vector<uint8_t> private_key;     // PKCS#8 DER
    std::string server_name;              // station only: the streamer's DNS name

    ConfiguratorTrust() = default;
    ~ConfiguratorTrust();
    ConfiguratorTrust(const ConfiguratorTrust&) = delete;
    ConfiguratorTrust& operator=(const ConfiguratorTrust&) = delete;
    ConfiguratorTrust(ConfiguratorTrust&&) noexcept;
    ConfiguratorTrust& operator=(ConfiguratorTrust&&) noexcept;
};

// <per-user data folder>/configurator/
std::string configurator_trust_folder();

// Reads ca.der, certificate.der, private_key.der and, when withServerName, server_name from the
// folder. False with *error naming the file and the reason (never a file's bytes).
bool load_configurator_trust(const std::string& folder, bool withServerName, ConfiguratorTrust* out, std::string* error);

// A DNS name as a certificate can carry it: labels of 1 to 63 letters, digits and hyphens (not
// first or last), 253 characters at most.
bool is_valid_dns_name(const std::string& name);

}  // namespace Mirn::configurator

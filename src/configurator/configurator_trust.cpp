/*
 * Loads one configurator end's certificates, private key and, on request, server name from a
 * folder, and checks DNS names. load_configurator_trust() passes each file through read_file(),
 * which checks its kind and size, and the key's permissions, before reading a byte. The record is
 * built locally, so the caller's record changes only when every file was read. Key bytes are
 * cleansed when a record is destroyed or overwritten, and when reading the key fails partway.
 */
#include "configurator/configurator_trust.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "utils/path.h"

namespace Mirn::configurator {

namespace {

// OPENSSL_cleanse instead of a plain fill, which the compiler may drop for memory about to be
// freed. It has to run before clear(), because it covers size() bytes.
void wipe(std::vector<uint8_t>& bytes) {
    if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
    bytes.clear();
}

// Trust files are small (certificates about 700 bytes); anything this large is not one.
constexpr off_t kMaxTrustFileSize = 1 << 20;

bool read_file(const std::string& path, bool secret, std::vector<uint8_t>* out, std::string* error) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    // fstat looks at the open descriptor, so the file checked is the file read even if the path is
    // replaced meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxTrustFileSize) {
        ::close(fd);
        *error = "cannot read " + path + ": not a trust file";
        return false;
    }
    // One read or write bit for group or others is enough to refuse the key: 0600 passes, 0640
    // does not.
    if (secret && (st.st_mode & (S_IRGRP | S_IROTH | S_IWGRP | S_IWOTH)) != 0) {
        ::close(fd);
        char mode[8];
        std::snprintf(mode, sizeof mode, "%03o", static_cast<unsigned>(st.st_mode & 0777));
        *error = "refusing " + path + ": a private key must be readable by its owner only (mode " + mode + ")";
        return false;
    }
    // Sized once up front, so no growth of the vector can free a block that still holds key bytes.
    out->assign(static_cast<size_t>(st.st_size), 0);
    size_t at = 0;
    while (at < out->size()) {
        ssize_t n = ::read(fd, out->data() + at, out->size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        at += static_cast<size_t>(n);
    }
    ::close(fd);
    // An empty file skips the loop with at equal to size(), so emptiness needs its own test.
    if (at != out->size() || out->empty()) {
        if (secret) wipe(*out);
        *error = "cannot read " + path + ": " + (out->empty() ? "empty file" : "short read");
        return false;
    }
    return true;
}

}  // namespace

ConfiguratorTrust::~ConfiguratorTrust() { wipe(private_key); }

ConfiguratorTrust::ConfiguratorTrust(ConfiguratorTrust&& other) noexcept
    : ca_certificate(std::move(other.ca_certificate)),
      certificate(std::move(other.certificate)),
      private_key(std::move(other.private_key)),
      server_name(std::move(other.server_name)) {}

ConfiguratorTrust& ConfiguratorTrust::operator=(ConfiguratorTrust&& other) noexcept {
    if (this != &other) {
        // Wiped first, since the vector's move assignment would release the old key's memory with
        // its bytes intact.
        wipe(private_key);
        ca_certificate = std::move(other.ca_certificate);
        certificate = std::move(other.certificate);
        private_key = std::move(other.private_key);
        server_name = std::move(other.server_name);
    }
    return *this;
}

std::string configurator_trust_folder() { return app_data_dir() + "configurator/"; }

bool load_configurator_trust(const std::string& folder, bool withServerName, ConfiguratorTrust* out, std::string* error) {
    std::string base = folder;
    if (!base.empty() && base.back() != '/') base += '/';
    ConfiguratorTrust trust;
    if (!read_file(base + "ca.der", false, &trust.ca_certificate, error)) return false;
    if (!read_file(base + "certificate.der", false, &trust.certificate, error)) return false;
    if (!read_file(base + "private_key.der", true, &trust.private_key, error)) return false;
    if (withServerName) {
        std::vector<uint8_t> name;
        if (!read_file(base + "server_name", false, &name, error)) return false;
        trust.server_name.assign(name.begin(), name.end());
        while (!trust.server_name.empty() && (trust.server_name.back() == '\n' || trust.server_name.back() == '\r' ||
                                              trust.server_name.back() == ' ')) {
            trust.server_name.pop_back();
        }
    }
    *out = std::move(trust);
    return true;
}

bool is_valid_dns_name(const std::string& name) {
    if (name.empty() || name.size() > 253) return false;
    // Characters since the last dot. "a..b" fails at the second dot with label 0, "a-.b" fails at
    // the dot because previous is a hyphen, and "a." fails at the final return.
    size_t label = 0;
    char previous = '.';
    for (char c : name) {
        if (c == '.') {
            if (label == 0 || previous == '-') return false;
            label = 0;
        } else {
            bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
            if (!ok || (label == 0 && c == '-') || ++label > 63) return false;
        }
        previous = c;
    }
    return previous != '-' && previous != '.';
}

}  // namespace Mirn::configurator

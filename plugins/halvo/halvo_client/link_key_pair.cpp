/*
 * Makes the key pair of a link and keeps its secret in one live place: generate() fills the
 * secret, derives the public half from it, and each move or destruction wipes what is left behind.
 */
#include "plugins/halvo/halvo_client/link_key_pair.h"

#include <openssl/evp.h>
#include <sys/random.h>

#include <cerrno>

#include "plugins/halvo/halvo_client/secret_bytes.h"

namespace Mirn::halvo_client {

bool random_bytes(uint8_t* data, size_t size) {
    size_t got = 0;
    // getrandom may return fewer bytes than asked or be interrupted by a signal, so the loop
    // continues at data + got until the buffer is full.
    while (got < size) {
        const ssize_t n = getrandom(data + got, size - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        got += static_cast<size_t>(n);
    }
    return true;
}

bool x25519_public_key(const std::array<uint8_t, 32>& secret, std::array<uint8_t, 32>& publicKey) {
    EVP_PKEY* key = EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, secret.data(), secret.size());
    if (key == nullptr) return false;
    size_t length = publicKey.size();
    const bool ok = EVP_PKEY_get_raw_public_key(key, publicKey.data(), &length) == 1 && length == publicKey.size();
    EVP_PKEY_free(key);  // the library clears its copy of the secret when it frees the key
    return ok;
}

std::optional<LinkKeyPair> LinkKeyPair::generate() {
    LinkKeyPair pair;
    if (!random_bytes(pair.secret_.data(), pair.secret_.size())) return std::nullopt;
    // A failure return destroys pair, whose destructor wipes the secret already drawn.
    if (!x25519_public_key(pair.secret_, pair.public_.bytes)) return std::nullopt;
    return pair;
}

// Moving a std::array of bytes only copies it, so the source must be wiped explicitly.
LinkKeyPair::LinkKeyPair(LinkKeyPair&& other) noexcept : secret_(other.secret_), public_(other.public_) {
    wipe(other.secret_.data(), other.secret_.size());
}

LinkKeyPair& LinkKeyPair::operator=(LinkKeyPair&& other) noexcept {
    // Without this test a self-move would wipe the pair's own secret.
    if (this != &other) {
        secret_ = other.secret_;
        public_ = other.public_;
        wipe(other.secret_.data(), other.secret_.size());
    }
    return *this;
}

LinkKeyPair::~LinkKeyPair() { wipe(secret_.data(), secret_.size()); }

}  // namespace Mirn::halvo_client

/*
 * Wraps OpenSSL and libsodium into the hash, MAC, key derivation, cipher and key agreement calls
 * that the tunnel protocol is built from. Failures that only a broken library or system could
 * cause end the program, while those that a peer's input can cause, a bad tag or a bad public
 * point, come back as false. The MAC functions share one runner, kdf() is a chain of hmac() calls,
 * and the ChaCha20-Poly1305 pair reuses contexts kept per thread.
 */
#include "tunnel/wg_crypto.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <sodium.h>
#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "utils/mirn_assert.h"

namespace Mirn::Tunnel::Crypto {
namespace {

const EVP_MD* blake2s() {
    static const EVP_MD* md = EVP_blake2s256();
    return md;
}

// Fetching searches the providers by name and is slow, so callers keep the result in a static and
// never free it.
EVP_MAC* fetch_mac(const char* name) {
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, name, nullptr);
    if (!mac) dump_core_and_abort("OpenSSL offers no BLAKE2s MAC");
    return mac;
}

// One cipher context per thread and direction: creating one per datagram costs more than the
// encryption of a small datagram.
struct CipherContexts {
    EVP_CIPHER_CTX* seal = nullptr;
    EVP_CIPHER_CTX* open = nullptr;
    // Only the cipher is chosen here. Each datagram later sets its key and nonce with a null
    // cipher argument, which keeps this choice.
    CipherContexts() {
        seal = EVP_CIPHER_CTX_new();
        open = EVP_CIPHER_CTX_new();
        if (!seal || !open || EVP_EncryptInit_ex(seal, EVP_chacha20_poly1305(), nullptr, nullptr, nullptr) != 1 ||
            EVP_DecryptInit_ex(open, EVP_chacha20_poly1305(), nullptr, nullptr, nullptr) != 1) {
            dump_core_and_abort("OpenSSL offers no ChaCha20-Poly1305");
        }
    }
    ~CipherContexts() {
        EVP_CIPHER_CTX_free(seal);
        EVP_CIPHER_CTX_free(open);
    }
};

CipherContexts& contexts() {
    thread_local CipherContexts ctx;
    return ctx;
}

// Counter 258 (0x0102) gives nonce[4] = 2, nonce[5] = 1 and zeros elsewhere. A counter must not
// repeat under the same key, or the cipher loses its protection.
void nonce_of(uint64_t counter, uint8_t nonce[12]) {
    std::memset(nonce, 0, 4);
    for (int i = 0; i < 8; ++i) nonce[4 + i] = static_cast<uint8_t>(counter >> (8 * i));
}

void init_sodium() {
    // sodium_init() gives 1 when the library is already initialised, so only a negative value is a
    // failure. The static makes the first caller run it while other threads wait.
    static const bool ready = sodium_init() >= 0;
    if (!ready) dump_core_and_abort("libsodium failed to initialise");
}

// One MAC computation with a fresh context; the output must have exactly `size` bytes.
void run_mac(EVP_MAC* algorithm, const OSSL_PARAM* params, ByteSpan key, ByteSpan input, uint8_t* out, size_t size) {
    EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(algorithm);
    size_t written = 0;
    if (!ctx || EVP_MAC_init(ctx, key.data(), key.size(), params) != 1 || EVP_MAC_update(ctx, input.data(), input.size()) != 1 ||
        EVP_MAC_final(ctx, out, &written, size) != 1 || written != size) {
        dump_core_and_abort("BLAKE2s MAC failed");
    }
    EVP_MAC_CTX_free(ctx);
}

// Frees the key on every return path; EVP_PKEY_free ignores null, so a key that failed to load
// needs no special case.
struct PkeyHandle {
    EVP_PKEY* key = nullptr;
    ~PkeyHandle() { EVP_PKEY_free(key); }
};

}  // namespace

Bytes32 hash(ByteSpan a, ByteSpan b) {
    Bytes32 out{};
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    unsigned int length = 0;
    if (!ctx || EVP_DigestInit_ex(ctx, blake2s(), nullptr) != 1 || EVP_DigestUpdate(ctx, a.data(), a.size()) != 1 ||
        (!b.empty() && EVP_DigestUpdate(ctx, b.data(), b.size()) != 1) ||
        EVP_DigestFinal_ex(ctx, out.data(), &length) != 1 || length != out.size()) {
        dump_core_and_abort("BLAKE2s failed");
    }
    EVP_MD_CTX_free(ctx);
    return out;
}

Bytes16 mac(ByteSpan key, ByteSpan input) {
    static EVP_MAC* blake2smac = fetch_mac("BLAKE2SMAC");
    Bytes16 out{};
    size_t size = out.size();
    // The output size must be set before the computation: BLAKE2s mixes it into its starting
    // state, so a 16-byte MAC is not the first half of a 32-byte one.
    OSSL_PARAM params[] = {OSSL_PARAM_construct_size_t(OSSL_MAC_PARAM_SIZE, &size), OSSL_PARAM_construct_end()};
    run_mac(blake2smac, params, key, input, out.data(), out.size());
    return out;
}

Bytes32 hmac(ByteSpan key, ByteSpan input) {
    static EVP_MAC* hmacAlgorithm = fetch_mac("HMAC");
    Bytes32 out{};
    // A writable array because the parameter constructor takes a non-const pointer; the length 0
    // below makes it measure the string itself.
    char digest[] = "BLAKE2S-256";
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0), OSSL_PARAM_construct_end()};
    run_mac(hmacAlgorithm, params, key, input, out.data(), out.size());
    return out;
}

void kdf(const Bytes32& key, ByteSpan input, Bytes32* first, Bytes32* second, Bytes32* third) {
    // Key and input are read only in this step, so an output pointer may refer to the same array
    // as the key, as a chaining key that is replaced by its successor would.
    Bytes32 secret = hmac(key, input);
    uint8_t block[33];
    const uint8_t one = 1;
    Bytes32 t1 = hmac(secret, ByteSpan(&one, 1));
    if (first) *first = t1;
    // Each output feeds the next: t1 = HMAC(secret, 1), t2 = HMAC(secret, t1 then 2), t3 =
    // HMAC(secret, t2 then 3). The third therefore needs t2 even when the caller does not want the
    // second; asking for it costs four HMACs in all.
    if (second || third) {
        std::memcpy(block, t1.data(), 32);
        block[32] = 2;
        Bytes32 t2 = hmac(secret, ByteSpan(block, 33));
        if (second) *second = t2;
        if (third) {
            std::memcpy(block, t2.data(), 32);
            block[32] = 3;
            *third = hmac(secret, ByteSpan(block, 33));
        }
        wipe(t2.data(), t2.size());
    }
    // The locals hold key material that would otherwise stay on the stack after the return.
    wipe(block, sizeof block);
    wipe(t1.data(), t1.size());
    wipe(secret.data(), secret.size());
}

void aead_seal(const Bytes32& key, uint64_t counter, ByteSpan plain, ByteSpan ad, uint8_t* out) {
    EVP_CIPHER_CTX* ctx = contexts().seal;
    uint8_t nonce[12];
    nonce_of(counter, nonce);
    int length = 0;
    bool ok = EVP_EncryptInit_ex(ctx, nullptr, nullptr, key.data(), nonce) == 1;
    // A null output marks these bytes as associated data: authenticated but not encrypted. They
    // must go in before the plaintext.
    if (ok && !ad.empty()) ok = EVP_EncryptUpdate(ctx, nullptr, &length, ad.data(), static_cast<int>(ad.size())) == 1;
    if (ok && !plain.empty()) ok = EVP_EncryptUpdate(ctx, out, &length, plain.data(), static_cast<int>(plain.size())) == 1;
    // The tag exists only after the final step. ChaCha20 is a stream cipher, so that step adds no
    // bytes and the tag goes right behind the ciphertext.
    ok = ok && EVP_EncryptFinal_ex(ctx, out + plain.size(), &length) == 1 &&
         EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_GET_TAG, kTagSize, out + plain.size()) == 1;
    if (!ok) dump_core_and_abort("ChaCha20-Poly1305 encryption failed");
}

bool aead_open(const Bytes32& key, uint64_t counter, ByteSpan sealed, ByteSpan ad, uint8_t* out) {
    // Also keeps the subtraction below from wrapping around. Exactly 16 bytes are valid: an empty
    // plaintext with its tag.
    if (sealed.size() < kTagSize) return false;
    EVP_CIPHER_CTX* ctx = contexts().open;
    const size_t plainSize = sealed.size() - kTagSize;
    uint8_t nonce[12];
    nonce_of(counter, nonce);
    uint8_t tag[kTagSize];
    std::memcpy(tag, sealed.data() + plainSize, kTagSize);  // `out` may alias `sealed`
    int length = 0;
    bool ok = EVP_DecryptInit_ex(ctx, nullptr, nullptr, key.data(), nonce) == 1;
    if (ok && !ad.empty()) ok = EVP_DecryptUpdate(ctx, nullptr, &length, ad.data(), static_cast<int>(ad.size())) == 1;
    if (ok && plainSize) ok = EVP_DecryptUpdate(ctx, out, &length, sealed.data(), static_cast<int>(plainSize)) == 1;
    ok = ok && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_SET_TAG, kTagSize, tag) == 1;
    // The tag is compared in this final step, after the plaintext has been written to `out`, so
    // callers must not use `out` before seeing true.
    return ok && EVP_DecryptFinal_ex(ctx, out + plainSize, &length) == 1;
}

void xaead_seal(const Bytes32& key, const uint8_t* nonce24, ByteSpan plain, ByteSpan ad, uint8_t* out) {
    // Both XChaCha20 functions initialise libsodium themselves, so callers need no setup order.
    init_sodium();
    unsigned long long length = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(out, &length, plain.data(), plain.size(), ad.data(), ad.size(), nullptr,
                                               nonce24, key.data());
}

bool xaead_open(const Bytes32& key, const uint8_t* nonce24, ByteSpan sealed, ByteSpan ad, uint8_t* out) {
    init_sodium();
    unsigned long long length = 0;
    return crypto_aead_xchacha20poly1305_ietf_decrypt(out, &length, nullptr, sealed.data(), sealed.size(), ad.data(),
                                                      ad.size(), nonce24, key.data()) == 0;
}

bool x25519(const Bytes32& privateKey, const Bytes32& publicKey, Bytes32& shared) {
    PkeyHandle own{EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, privateKey.data(), privateKey.size())};
    PkeyHandle peer{EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, publicKey.data(), publicKey.size())};
    // The peer point comes from outside, so a refused key is reported to the caller and does not
    // end the program.
    if (!own.key || !peer.key) return false;
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(own.key, nullptr);
    size_t length = shared.size();
    // OpenSSL refuses an all-zero shared secret itself; the check below keeps that promise here.
    bool ok = ctx && EVP_PKEY_derive_init(ctx) == 1 && EVP_PKEY_derive_set_peer(ctx, peer.key) == 1 &&
              EVP_PKEY_derive(ctx, shared.data(), &length) == 1 && length == shared.size();
    EVP_PKEY_CTX_free(ctx);
    // Joins all bytes without an early exit, so the time taken does not depend on where the secret
    // has its first nonzero byte.
    uint8_t any = 0;
    for (uint8_t b : shared) any |= b;
    return ok && any != 0;
}

Bytes32 x25519_public(const Bytes32& privateKey) {
    PkeyHandle own{EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, privateKey.data(), privateKey.size())};
    Bytes32 out{};
    size_t length = out.size();
    // OpenSSL computes the public half when it loads the raw private key; this only reads it out.
    if (!own.key || EVP_PKEY_get_raw_public_key(own.key, out.data(), &length) != 1 || length != out.size()) {
        dump_core_and_abort("X25519 public key derivation failed");
    }
    return out;
}

void random_bytes(uint8_t* out, size_t size) {
    while (size > 0) {
        // May deliver fewer bytes than asked for, or be interrupted by a signal before delivering
        // any, hence the loop: it advances by what arrived and retries on EINTR.
        const ssize_t got = getrandom(out, size, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            dump_core_and_abort("The system's random source failed");
        }
        out += got;
        size -= static_cast<size_t>(got);
    }
}

uint32_t random_u32() {
    uint8_t b[4];
    random_bytes(b, sizeof b);
    // Assembled low byte first: 1, 2, 0, 0 gives 0x0201. The casts come before the shifts because
    // a byte promoted to int could be shifted into the sign bit.
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
           static_cast<uint32_t>(b[3]) << 24;
}

void wipe(void* data, size_t size) { OPENSSL_cleanse(data, size); }

// An ordinary memcmp may stop at the first difference, and its timing would then tell how many
// leading bytes of a MAC were right.
bool equal(const uint8_t* a, const uint8_t* b, size_t size) { return CRYPTO_memcmp(a, b, size) == 0; }

}  // namespace Mirn::Tunnel::Crypto

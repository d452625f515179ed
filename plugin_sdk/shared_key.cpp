#include "plugin_sdk/shared_key.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <stdexcept>

namespace Mirn::Sdk {

namespace {

void append_u64(std::string& out, uint64_t value) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void append_text(std::string& out, std::string_view text) {
    append_u64(out, text.size());
    out.append(text);
}

}  // namespace

uint64_t sip_hash_1_3(const void* data, size_t length) {
    // OpenSSL's SipHash takes its round counts as parameters: 1 compression and 3 finalisation
    // rounds, 8 bytes of output. A step fails only when the library lacks SipHash; no key can be
    // formed then, and the plug-in's callback guard reports the exception as a crash.
    unsigned char key[16] = {};
    unsigned int cRounds = 1, dRounds = 3;
    size_t outSize = 8;
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_C_ROUNDS, &cRounds),
        OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_D_ROUNDS, &dRounds),
        OSSL_PARAM_construct_size_t(OSSL_MAC_PARAM_SIZE, &outSize),
        OSSL_PARAM_construct_end(),
    };
    unsigned char out[8] = {};
    size_t written = 0;
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, "SIPHASH", nullptr);
    EVP_MAC_CTX* ctx = mac != nullptr ? EVP_MAC_CTX_new(mac) : nullptr;
    const bool ok = ctx != nullptr && EVP_MAC_init(ctx, key, sizeof key, params) == 1 &&
                    EVP_MAC_update(ctx, static_cast<const unsigned char*>(data), length) == 1 &&
                    EVP_MAC_final(ctx, out, &written, sizeof out) == 1 && written == sizeof out;
    EVP_MAC_CTX_free(ctx);
    EVP_MAC_free(mac);
    if (!ok) throw std::runtime_error("OpenSSL offers no SipHash-1-3");
    uint64_t hash = 0;
    for (int i = 7; i >= 0; --i) hash = (hash << 8) | out[i];
    return hash;
}

uint64_t type_identity_hash(const TypeTag& tag) {
    std::string bytes;
    append_text(bytes, tag.mangledName);
    append_u64(bytes, tag.size);
    append_u64(bytes, tag.alignment);
    append_text(bytes, tag.compiler);
    append_text(bytes, tag.cxxAbi);
    return sip_hash_1_3(bytes.data(), bytes.size());
}

std::string shared_data_key(std::string_view name, uint64_t typeHash) {
    std::string key(name);
    key += '_';
    key += std::to_string(typeHash);
    return key;
}

std::string shared_channel_key(std::string_view name, uint64_t typeHash) {
    return shared_data_key(name, typeHash) + "_channel";
}

}  // namespace Mirn::Sdk

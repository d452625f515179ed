#include "configurator/configurator_tls.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace Mirn::configurator {

namespace {

struct CtxFree {
    void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
};

X509* parse_certificate(const std::vector<uint8_t>& der) {
    const unsigned char* p = der.data();
    X509* cert = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
    if (cert != nullptr && p != der.data() + der.size()) {
        X509_free(cert);
        return nullptr;
    }
    return cert;
}

// The context with the versions, the root store of the authority alone and this end's
// certificate and key. *error names what failed.
SSL_CTX* base_context(const SSL_METHOD* method, const ConfiguratorTrust& trust, const char* keyError, std::string* error) {
    SSL_CTX* ctx = SSL_CTX_new(method);
    if (ctx == nullptr) {
        *error = take_tls_errors();
        return nullptr;
    }
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_max_proto_version(ctx, TLS1_3_VERSION);
    // Frames are written as the session allows; the pending plaintext stays where it is.
    SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER | SSL_MODE_RELEASE_BUFFERS);

    // A store of its own: SSL_CTX_new's store is empty and stays so (no default paths loaded).
    X509_STORE* store = SSL_CTX_get_cert_store(ctx);
    X509* ca = parse_certificate(trust.ca_certificate);
    if (ca == nullptr || X509_STORE_add_cert(store, ca) != 1) {
        X509_free(ca);
        SSL_CTX_free(ctx);
        ERR_clear_error();
        *error = "Failed to add ca cert";
        return nullptr;
    }
    X509_free(ca);

    X509* cert = parse_certificate(trust.certificate);
    const unsigned char* k = trust.private_key.data();
    EVP_PKEY* key = trust.private_key.empty() ? nullptr : d2i_AutoPrivateKey(nullptr, &k, static_cast<long>(trust.private_key.size()));
    bool ok = cert != nullptr && key != nullptr && SSL_CTX_use_certificate(ctx, cert) == 1 &&
              SSL_CTX_use_PrivateKey(ctx, key) == 1 && SSL_CTX_check_private_key(ctx) == 1;
    X509_free(cert);
    EVP_PKEY_free(key);
    if (!ok) {
        std::string library = take_tls_errors();
        *error = keyError != nullptr ? std::string(keyError) : library;
        SSL_CTX_free(ctx);
        return nullptr;
    }
    return ctx;
}

}  // namespace

std::string take_tls_errors() {
    std::string text;
    unsigned long code;
    while ((code = ERR_get_error()) != 0) {
        char line[256];
        ERR_error_string_n(code, line, sizeof line);
        if (!text.empty()) text += "; ";
        text += line;
    }
    return text.empty() ? std::string("unknown TLS error") : text;
}

TlsConfig client_tls_config(const ConfiguratorTrust& trust, std::string* error) {
    if (!is_valid_dns_name(trust.server_name)) {
        *error = "Domain error";
        return {};
    }
    SSL_CTX* ctx = base_context(TLS_client_method(), trust, nullptr, error);
    if (ctx == nullptr) return {};
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    return TlsConfig(ctx, CtxFree{});
}

TlsConfig server_tls_config(const ConfiguratorTrust& trust, std::string* error) {
    SSL_CTX* ctx = base_context(TLS_server_method(), trust, "invalid key or certificate", error);
    if (ctx == nullptr) return {};
    // A client certificate of the authority is required; its names are nobody's business.
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
    // Tell clients which authority to present a certificate of.
    X509* ca = parse_certificate(trust.ca_certificate);
    if (ca == nullptr || SSL_CTX_add_client_CA(ctx, ca) != 1) {
        X509_free(ca);
        SSL_CTX_free(ctx);
        ERR_clear_error();
        *error = "Failed to add ca cert";
        return {};
    }
    X509_free(ca);
    // One shared configuration for every session: no session cache across the authority's clients.
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);
    SSL_CTX_set_num_tickets(ctx, 0);
    return TlsConfig(ctx, CtxFree{});
}

}  // namespace Mirn::configurator

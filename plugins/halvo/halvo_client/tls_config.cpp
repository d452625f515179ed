/*
 * Builds the client's TLS context from in-memory DER blobs, checks server names, and turns
 * OpenSSL's per-thread error queue into text. make_tls_config works through protocol, trust store,
 * certificate and key in that order and returns null at the first step that fails, with the step's
 * name and the queued errors in the message.
 */
#include "plugins/halvo/halvo_client/tls_config.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace Mirn::halvo_client {

std::string take_tls_errors() {
    std::string text;
    while (const unsigned long code = ERR_get_error()) {
        char line[256];
        ERR_error_string_n(code, line, sizeof line);
        if (!text.empty()) text += "; ";
        text += line;
    }
    return text.empty() ? "unknown TLS error" : text;
}

std::shared_ptr<asio::ssl::context> make_tls_config(const TlsIdentity& identity, std::string* error) {
    auto fail = [&](const char* what) {
        if (error) *error = std::string(what) + ": " + take_tls_errors();
        return nullptr;
    };
    // Drops errors left by earlier calls on this thread, which fail() would otherwise report as
    // its own.
    ERR_clear_error();
    std::shared_ptr<asio::ssl::context> context;
    try {
        context = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
    } catch (const std::exception&) {
        return fail("TLS context");
    }
    SSL_CTX* ctx = context->native_handle();
    if (SSL_CTX_set_min_proto_version(ctx, TLS1_3_VERSION) != 1 || SSL_CTX_set_max_proto_version(ctx, TLS1_3_VERSION) != 1)
        return fail("TLS 1.3 only");

    const unsigned char* p = identity.trustAnchor.data();
    X509* anchor = d2i_X509(nullptr, &p, static_cast<long>(identity.trustAnchor.size()));
    // d2i_X509 moves p past what it parsed, so a blob with bytes after the certificate is refused
    // too.
    if (anchor == nullptr || p != identity.trustAnchor.data() + identity.trustAnchor.size()) {
        X509_free(anchor);
        return fail("trust anchor");
    }
    // A fresh store: only this anchor, never the system's roots.
    X509_STORE* store = X509_STORE_new();
    const bool added = store != nullptr && X509_STORE_add_cert(store, anchor) == 1;
    // The store holds its own reference to an added certificate, so this one is released on both
    // paths.
    X509_free(anchor);
    if (!added) {
        X509_STORE_free(store);
        return fail("trust anchor");
    }
    // The context takes over the store here; from now on it must not be freed separately.
    SSL_CTX_set_cert_store(ctx, store);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);

    if (SSL_CTX_use_certificate_ASN1(ctx, static_cast<int>(identity.certificate.size()), identity.certificate.data()) != 1)
        return fail("client certificate");
    const std::span<const uint8_t> key = identity.privateKey.bytes();
    const unsigned char* k = key.data();
    EVP_PKEY* pkey = d2i_AutoPrivateKey(nullptr, &k, static_cast<long>(key.size()));
    if (pkey == nullptr) return fail("private key");
    const bool used = SSL_CTX_use_PrivateKey(ctx, pkey) == 1;
    EVP_PKEY_free(pkey);
    // Also fails when the key does not belong to the certificate, which therefore has to be loaded
    // first.
    if (!used || SSL_CTX_check_private_key(ctx) != 1) return fail("private key");
    return context;
}

bool valid_dns_name(const std::string& name) {
    if (name.empty() || name.size() > 253) return false;
    size_t label = 0;
    char previous = '.';
    for (const char c : name) {
        if (c == '.') {
            // An empty label, or one ending in a hyphen: "a..b" stops at the second dot, "a-.b" at
            // the first.
            if (label == 0 || previous == '-') return false;
            label = 0;
        } else {
            const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
            if (!alnum && !(c == '-' && label > 0)) return false;
            if (++label > 63) return false;
        }
        previous = c;
    }
    // Checks the end of the last label: "a-" fails, and so does "a.b." with its trailing dot.
    return previous != '-' && previous != '.';
}

bool tls_expect_server_name(ssl_st* ssl, const std::string& name) {
    SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    return SSL_set_tlsext_host_name(ssl, name.c_str()) == 1 && SSL_set1_host(ssl, name.c_str()) == 1;
}

}  // namespace Mirn::halvo_client

#pragma once
// The certificate a web server presents, fetched by a TLS handshake of our own on the engine's
// main loop, for a page of this machine whose certificate no authority vouches for: the engine
// is told to accept it before the page is loaded again, so none of the engine's connections to
// that server stops at the certificate (see WebKitEngine's onLoadFailed and onTlsErrors). The
// handshake accepts whatever certificate comes; it asks the server nothing and is closed once
// done. It never goes through a proxy, and only a connection whose other end is a loopback
// address of this machine hands its certificate on: that is what makes it this machine's.
//
// One fetch at a time; main thread only.

#include <gio/gio.h>

#include <functional>
#include <string>

namespace Mirn::Webview {

class CertificateFetch {
public:
    // Called once on the main loop with the server's certificate when no authority vouches for
    // it; with null when one does, or when none came (the server could not be reached, did not
    // finish its handshake in time, or the connection's other end was not a loopback address:
    // the reason is logged).
    using Done = std::function<void(GTlsCertificate* certificate)>;

    CertificateFetch() = default;
    ~CertificateFetch() { cancel(); }
    CertificateFetch(const CertificateFetch&) = delete;
    CertificateFetch& operator=(const CertificateFetch&) = delete;

    // `address` is an https address; a fetch still running is cancelled first.
    void start(const std::string& address, Done done);
    // `done` is not called for a fetch cancelled.
    void cancel();

private:
    struct Attempt;
    Attempt* attempt_ = nullptr;  // freed by its completion, which a cancel only hastens
};

}  // namespace Mirn::Webview

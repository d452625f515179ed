/*
 * Makes a TLS connection only to see which certificate the server shows. start() creates an
 * Attempt and hands it to an asynchronous connect; the client's event signal hooks the TLS
 * connection, whose accept-certificate signal stores the certificate, and the completion decides
 * whether it is passed on. The completion also frees the Attempt, so cancelling cuts the link to
 * the fetch and leaves the rest to it.
 */
#include "plugins/webview/webkit_engine/certificate_fetch.h"

#include <cstdio>
#include <utility>

namespace Mirn::Webview {
namespace {

// As long as the engine waits for a connection it opens in advance.
constexpr guint kHandshakeTimeoutS = 10;

// An address that cannot be had counts as not loopback. The remote address is a reference of our
// own to release; the inet address inside it is only borrowed.
bool ends_on_loopback(GSocketConnection* connection) {
    GSocketAddress* remote = g_socket_connection_get_remote_address(connection, nullptr);
    if (remote == nullptr) return false;
    const bool loopback = G_IS_INET_SOCKET_ADDRESS(remote) &&
                          g_inet_address_get_is_loopback(g_inet_socket_address_get_address(G_INET_SOCKET_ADDRESS(remote)));
    g_object_unref(remote);
    return loopback;
}

}  // namespace

// While an attempt is current, it and its fetch point at each other. Both links are cut on
// completion or cancel, so neither side follows a pointer to a freed object.
struct CertificateFetch::Attempt {
    CertificateFetch* owner;  // null once cancelled
    std::string address;
    CertificateFetch::Done done;
    GCancellable* cancellable = g_cancellable_new();
    GTlsCertificate* certificate = nullptr;

    ~Attempt() {
        if (certificate != nullptr) g_object_unref(certificate);
        g_object_unref(cancellable);
    }

    static gboolean onAccept(GTlsConnection*, GTlsCertificate* peer, GTlsCertificateFlags, Attempt* self) {
        // The signal comes only for a certificate that fails verification, so the field stays null
        // for one that passes. The peer is lent for the call and needs a reference to outlast it.
        if (self->certificate == nullptr) self->certificate = G_TLS_CERTIFICATE(g_object_ref(peer));
        return TRUE;
    }

    static void onEvent(GSocketClient*, GSocketClientEvent event, GSocketConnectable*, GIOStream* connection,
                        Attempt* self) {
        // At this event the TLS connection exists but its handshake has not begun, so the handler
        // is in place before the certificate arrives.
        if (event == G_SOCKET_CLIENT_TLS_HANDSHAKING && G_IS_TLS_CONNECTION(connection)) {
            g_signal_connect(connection, "accept-certificate", G_CALLBACK(onAccept), self);
        }
    }

    static void onConnected(GObject* client, GAsyncResult* result, gpointer data) {
        Attempt* self = static_cast<Attempt*>(data);
        GError* error = nullptr;
        GSocketConnection* connection =
            g_socket_client_connect_to_uri_finish(G_SOCKET_CLIENT(client), result, &error);
        // Asked before the close below, since a closed socket no longer gives its remote address.
        const bool local = connection != nullptr && ends_on_loopback(connection);
        if (connection != nullptr) {
            g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
            g_object_unref(connection);
        }
        if (self->owner != nullptr) {
            // Cleared before done runs: a done that calls start() again must not cancel this
            // attempt, which is about to be deleted.
            self->owner->attempt_ = nullptr;
            if (connection == nullptr || !local) {
                std::fprintf(stderr, "Could not fetch the certificate of %s: %s\n", self->address.c_str(),
                             connection == nullptr ? (error != nullptr ? error->message : "no connection")
                                                   : "the connection did not end on this machine");
                std::fflush(stderr);
            }
            // A certificate that some authority vouches for is not asked about: none is handed on.
            self->done(local ? self->certificate : nullptr);
        }
        if (error != nullptr) g_error_free(error);
        delete self;
    }
};

void CertificateFetch::start(const std::string& address, Done done) {
    cancel();
    attempt_ = new Attempt{this, address, std::move(done)};
    GSocketClient* client = g_socket_client_new();
    g_socket_client_set_tls(client, TRUE);
    // Straight to the server: a proxy of the environment would make "this machine" wherever it
    // connects.
    g_socket_client_set_enable_proxy(client, FALSE);
    g_socket_client_set_timeout(client, kHandshakeTimeoutS);
    g_signal_connect(client, "event", G_CALLBACK(Attempt::onEvent), attempt_);
    // The attempt is its callback's: a cancelled one ends there too.
    Attempt* attempt = attempt_;
    // 443 is the default port, used when the address names none.
    g_socket_client_connect_to_uri_async(client, address.c_str(), 443, attempt->cancellable, Attempt::onConnected,
                                         attempt);
    g_object_unref(client);  // the running connect holds it
}

void CertificateFetch::cancel() {
    if (attempt_ == nullptr) return;
    // The completion still comes after a cancel and may find the fetch destroyed; the null owner
    // keeps it from touching the fetch or calling done.
    attempt_->owner = nullptr;
    g_cancellable_cancel(attempt_->cancellable);
    attempt_ = nullptr;
}

}  // namespace Mirn::Webview

// The connection task: connection cycles one after the other for the client's life. Each cycle
// forgets the session, connects over TCP (retrying), starts the address watch, records the local
// bind, performs the TLS handshake (a failure pauses 1 s and starts over), starts the receive task
// on the stream and writes the queued requests until the connection has to be dropped. A fault
// thrown inside a cycle ends the task after it has closed the request queue.

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/ssl/error.hpp>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "plugin_sdk/log.h"
#include "plugins/halvo/halvo_client/tasks.h"
#include "plugins/halvo/halvo_client/tls_config.h"

namespace Mirn::halvo_client {
namespace {

using namespace std::chrono_literals;
constexpr auto kTlsRetryPause = 1s;

// The library's reason, with the verification's own when the chain or the name was refused.
std::string handshake_error_text(const asio::error_code& ec, SSL* ssl) {
    std::string text = ec.message();
    const long verify = SSL_get_verify_result(ssl);
    if (verify != X509_V_OK) text += ": " + std::string(X509_verify_cert_error_string(verify));
    return text;
}

}  // namespace

// The writer's progress as the connection's watchdog reads it. Named types rather than lambdas
// and local structs: they are locals of the write coroutine, so its frame holds them.
struct WriterMark {
    ClientCore& core;
    void operator()(bool writing) const {
        auto progress = core.writer.lock();
        progress->writing = writing;
        progress->lastProgress = core.now();
    }
};
// However the loop ends, it holds no request any more.
struct WriterIdle {
    ClientCore& core;
    ~WriterIdle() { core.writer.lock()->writing = false; }
};

// An authentication request is out on the connection: until the service answers, the state
// says so (an answer that came in between stays).
void note_authentication_sent(ClientCore& core, const Endpoint& server) {
    auto auth = core.auth.lock();
    if (std::holds_alternative<AuthState::NotAttempted>(auth->value)) auth->value = AuthState::Sent{server};
}

asio::awaitable<void> write_loop(TlsStream& stream, RequestReceiver& requests, ClientCore& core, const Endpoint& server,
                                 const std::atomic<bool>& reconnect) {
    std::vector<uint8_t> frame;
    const WriterMark mark{core};
    const std::function<void()> progressed = [mark] { mark(true); };
    const WriterIdle idle{core};
    for (;;) {
        std::optional<halvo_shared::ClientMessage> request = co_await requests.receive();
        if (!request) co_return;
        mark(true);
        halvo_shared::IoError error;
        const bool sent = co_await write_message(stream, frame, *request, error, progressed);
        mark(false);
        if (sent && halvo_shared::is_authentication_message(*request)) note_authentication_sent(core, server);
        request.reset();
        if (!sent) {
            MIRN_SDK_ERROR(kTarget, "Failed to send client message: %s", error.text.c_str());
            co_return;
        }
        // Read and cleared in one step: one use of the switch drops exactly one connection.
        if (core.shared->sendFail.exchange(false)) {
            MIRN_SDK_ERROR(kTarget, "Simulating send fail");
            co_return;
        }
        if (reconnect.load()) co_return;
    }
}

namespace {

// The cycles, for as long as the task lives. Wherever the task ends, its request queue closes
// before the line that tells of the end: a request made once the line is there fails with
// SendError instead of being taken into a queue that nobody reads any more.
asio::awaitable<void> connection_cycles(ConnectionInputs& inputs) {
    ClientCore& core = *inputs.core;
    auto executor = co_await asio::this_coro::executor;
    for (;;) {
        replace_auth_state(core, AuthState::NotAttempted{});
        if (!valid_dns_name(core.config.serverName)) {
            inputs.requests.close();
            MIRN_SDK_ERROR(kTarget, "Invalid DNS name %s caused error: invalid dns name. Exiting Thread...",
                           core.config.serverName.c_str());
            co_return;
        }
        std::vector<BindEntry> binds = *core.bindList.lock();
        TcpConnection tcp = co_await connect_to_server(core, *inputs.pool, binds);

        auto reconnect = std::make_shared<std::atomic<bool>>(false);
        asio::co_spawn(executor, watch_server_address(inputs.core, inputs.pool, tcp.server, reconnect), asio::detached);
        *core.shared->connectionInfo.lock() = ConnectionInfo{tcp.bindIp, std::nullopt};

        auto stream = std::make_shared<TlsStream>(std::move(tcp.socket), *inputs.tls);
        asio::error_code ec;
        stream->lowest_layer().set_option(asio::ip::tcp::no_delay(true), ec);
        if (!tls_expect_server_name(stream->native_handle(), core.config.serverName)) {
            MIRN_SDK_ERROR(kTarget, "TLS connection failed: %s", take_tls_errors().c_str());
            co_await sleep_for(kTlsRetryPause);
            continue;
        }
        auto [handshakeEc] = co_await stream->async_handshake(asio::ssl::stream_base::client, kAsTuple);
        if (handshakeEc) {
            MIRN_SDK_ERROR(kTarget, "TLS connection failed: %s",
                           handshake_error_text(handshakeEc, stream->native_handle()).c_str());
            co_await sleep_for(kTlsRetryPause);
            continue;
        }
        asio::co_spawn(executor, receive_task(stream, tcp.server, inputs.core, inputs.events), asio::detached);
        co_await write_loop(*stream, inputs.requests, core, tcp.server, *reconnect);
        // The read side stays with the receive task until its stream ends.
    }
}

}  // namespace

// A fault thrown inside a cycle (the resolver's, a thread that could not be started) ends the
// task, and only the task: the receive tasks read on. The requests that were still waiting are
// dropped with the queue, and the line counts them, so that none of them is lost unsaid.
asio::awaitable<void> connection_task(ConnectionInputs inputs) {
    std::string fault;
    try {
        co_await connection_cycles(inputs);
        co_return;
    } catch (const std::exception& error) {
        fault = error.what();
    } catch (...) {
        fault = "a fault of unknown type";
    }
    const size_t dropped = inputs.requests.close();
    MIRN_SDK_ERROR(kTarget, "Halvo connection task ended by a fault: %s; queued requests dropped: %zu", fault.c_str(), dropped);
}

}  // namespace Mirn::halvo_client

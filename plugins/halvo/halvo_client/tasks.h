#pragma once
// The client thread's tasks, all on its single-threaded runtime and interleaved at their waits:
// the connection task (one per client, for its whole life) with its writer, and per connection
// the server-address watch and the receive task, which it starts and never awaits. Runtime
// thread only.

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ssl/context.hpp>

#include "plugins/halvo/halvo_client/channel.h"
#include "plugins/halvo/halvo_client/client_core.h"
#include "plugins/halvo/halvo_client/message_io.h"
#include "plugins/halvo/halvo_client/runtime.h"

namespace Mirn::halvo_client {

inline constexpr const char* kTarget = "halvo_client";
inline constexpr const char* kUtilsTarget = "halvo_client::utils";

using RequestReceiver = Receiver<halvo_shared::ClientMessage>;
using RequestSender = Sender<halvo_shared::ClientMessage>;
using EventSender = Sender<ClientEvent>;
using EventReceiver = Receiver<ClientEvent>;

// What the client thread hands its connection task.
struct ConnectionInputs {
    std::shared_ptr<ClientCore> core;
    std::shared_ptr<asio::ssl::context> tls;
    RequestReceiver requests;
    EventSender events;
    BlockingPool* pool = nullptr;
};

asio::awaitable<void> connection_task(ConnectionInputs inputs);

// A TCP connection to the first address the server address resolves to, from the next bind
// entry; retried every 2 s until it stands.
struct TcpConnection {
    asio::ip::tcp::socket socket;
    Endpoint server;
    halvo_shared::IpAddress bindIp;
};
asio::awaitable<TcpConnection> connect_to_server(ClientCore& core, BlockingPool& pool, const std::vector<BindEntry>& binds);

// The server address resolved once a second; raises `reconnect` and ends when its first address
// is no longer `connected`. Ends also at a tick where nobody else holds the flag.
asio::awaitable<void> watch_server_address(std::shared_ptr<ClientCore> core, BlockingPool* pool, Endpoint connected,
                                           std::shared_ptr<std::atomic<bool>> reconnect);

asio::awaitable<void> receive_task(std::shared_ptr<TlsStream> stream, Endpoint server, std::shared_ptr<ClientCore> core,
                                   EventSender events);

// Sends the queued requests over one connection (to `server`) until it must be dropped. A
// written authentication request moves the state from "not yet attempted" to sent.
asio::awaitable<void> write_loop(TlsStream& stream, RequestReceiver& requests, ClientCore& core, const Endpoint& server,
                                 const std::atomic<bool>& reconnect);

// Resolves on the pool with the client's resolver.
struct Resolution {
    bool ok = false;
    std::vector<Endpoint> endpoints;
    ResolveFailure failure;
};
asio::awaitable<Resolution> resolve_server(ClientCore& core, BlockingPool& pool);

}  // namespace Mirn::halvo_client

#pragma once
// The station's TLS connection to a streamer's configurator: a handle whose worker thread
// connects (1 s limit), runs the TLS session in a non-blocking poll loop, sends the queued
// player messages as frames and hands every streamer message to the owner's callback.
//
// The owner never blocks on the network: opening returns at once, send only enqueues (64
// messages at most; more are dropped), close waits for the worker (one loop turn, or up to the
// 1 s connect limit while it is still connecting). A connection that has ended (alive false)
// stays ended: open a new one to reconnect. Failures are logged once as "Configurator Error: ".
// Owner: any one thread. The message callback runs on the worker thread.

#include <sys/socket.h>
#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <cstdint>
#include <string>

#include "configurator/configurator_messages.h"

namespace Mirn::configurator {

inline constexpr size_t kConnectionQueueSlots = 64;
inline constexpr int kConnectTimeoutMs = 1000;
inline constexpr size_t kTlsReadPiece = 16384;  // decrypted bytes per read: one TLS record

struct SocketAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;
    int family() const { return storage.ss_family; }
};

// "127.0.0.1:7000", "[::1]:7000" (numeric only: names are resolved by the caller).
bool parse_socket_address(const std::string& text, SocketAddress* out);

enum class Resolved : uint32_t {
    Address = 0,    // *out holds the first address
    NoAddress = 1,  // a port but no host to resolve
    Failed = 2,     // *error says why: no port, or the resolver's reason
};
// "host:port" with an address or a host name (the system resolver, which may take as long as
// the name service does), "[v6]:port".
Resolved resolve_socket_address(const std::string& text, SocketAddress* out, std::string* error);
// Whether resolve_socket_address would ask the name service: a "host:port" text whose host is no
// numeric address. Every other text it answers at once.
bool needs_name_lookup(const std::string& text);

// A would-block result (-1 with EAGAIN/EWOULDBLOCK) becomes 0 bytes; every other result passes.
ssize_t ignore_would_block(ssize_t result);

struct ConnectionConfig {
    SocketAddress bind;    // local address, port 0 for any
    SocketAddress server;  // the streamer's configurator port
    std::string trust_folder;  // empty: configurator_trust_folder()
    // Runs on the worker with the worker's kept message. A callback that reads it (or copies
    // what it needs) leaves its capacity to the next frame; one that moves it away costs the
    // next frame a new allocation.
    std::function<void(StreamerToPlayerMessage&&)> on_message;
};

class Connection {
public:
    struct New {
        // Starts the worker; no network work happens on the caller's thread.
        static Connection create(ConnectionConfig config);
    };
    Connection();
    ~Connection();  // closes
    Connection(Connection&&) noexcept;
    Connection& operator=(Connection&&) noexcept;
    explicit operator bool() const { return impl_ != nullptr; }

    // False (the message dropped) when 64 messages wait or the worker has ended.
    bool send(PlayerToStreamerMessage message);
    bool isAlive() const;
    // Stops the worker and waits for it; no TLS close is sent.
    void close();

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace Mirn::configurator

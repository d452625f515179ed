#pragma once
// The configurator server's TLS side: one thread ("Configurator server") running one Asio event
// loop that accepts stations on 0.0.0.0:<port>, authenticates each in a TLS handshake of its own
// (a station's certificate of the private authority is required; 10 s at most, so a connection
// that never completes its handshake holds up nobody), and runs one session per station: a
// writer that sends the session's queued messages as frames, and a reader that applies every
// frame the station sends to the server state. The newest session takes over the outgoing
// queue. A session ends when its station is silent for 5 s (counted from the last frame
// handled), closes, breaks the TLS session or sends a frame that does not decode; the only line
// it logs is "Configurator Client Disconnected: <address>:<port>".
//
// Stopping (the destructor) closes the listener and every session at once, without a TLS close
// and without a line.
//
// What waits for its handshake is bounded, since anyone who reaches the port (mDNS announces it)
// can open connections that say nothing, and each holds a descriptor: at most
// kMaxWaitingHandshakes wait at once and at most kMaxWaitingHandshakesPerAddress from one
// address, the oldest dropped first to make room; a connection that sends nothing within
// kHandshakeSilenceMs is closed. Worst case: a flood from one address costs the stations of
// that address (their handshakes dropped as the oldest of it), and a flood from more than
// kMaxWaitingHandshakes / kMaxWaitingHandshakesPerAddress addresses can drop a station's
// handshake in progress, so that it must connect again. A session that runs is never dropped for
// a handshake. A connection that cannot be taken for want of descriptors is logged once.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace Mirn::configurator {

class ServerState;

inline constexpr int kHandshakeLimitMs = 10'000;
inline constexpr int kHandshakeSilenceMs = 3'000;  // until the station's first byte
inline constexpr size_t kMaxWaitingHandshakes = 16;
inline constexpr size_t kMaxWaitingHandshakesPerAddress = 4;
inline constexpr int kSessionSilenceMs = 5'000;

class ServerThread {
public:
    struct New {
        // The thread reads the trust files of `trustFolder` (empty: configurator_trust_folder()),
        // binds and accepts; failures there are logged and end the thread alone.
        static std::unique_ptr<ServerThread> start(uint16_t port, std::shared_ptr<ServerState> state, std::string trustFolder);
    };
    ~ServerThread();

    struct Impl;

private:
    ServerThread() = default;
    std::unique_ptr<Impl> impl_;
};

}  // namespace Mirn::configurator

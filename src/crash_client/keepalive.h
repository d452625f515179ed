#pragma once
// The connection to the crash-handler server and the keep-alive that holds the server: it ends
// itself after 5 s without word from the program, so while the client runs the thread "Crash
// Handler Keepalive" sends it one message a second on the client's connection. Start and stop
// it from one thread (the client's).

#include <cstdint>
#include <memory>

namespace Mirn {

// The stream socket to the crash-handler server, closed with its last share. Messages on it are
// a little-endian u32 kind, a u32 payload length and the payload, each sent as one gathered
// write so that the threads sharing the socket never interleave inside a message.
class CrashHandlerConnection {
public:
    explicit CrashHandlerConnection(int socket) : socket_(socket) {}
    ~CrashHandlerConnection();
    CrashHandlerConnection(const CrashHandlerConnection&) = delete;
    CrashHandlerConnection& operator=(const CrashHandlerConnection&) = delete;
    int socket() const { return socket_; }

    // One message; false with errno set when the write fails. Never raises SIGPIPE.
    bool send(uint32_t kind, const void* payload, uint32_t length) const;

private:
    int socket_;
};

// Owns the running keep-alive thread: releasing it stops the thread (at once, or after the write
// in progress) and waits for it. Move-only; empty when default-constructed.
class KeepaliveGuard {
public:
    KeepaliveGuard();
    ~KeepaliveGuard();
    KeepaliveGuard(KeepaliveGuard&&) noexcept;
    KeepaliveGuard& operator=(KeepaliveGuard&&) noexcept;
    explicit operator bool() const { return impl_ != nullptr; }
    // False once the thread has ended (stopped, or after a failed write).
    bool running() const;

    struct Impl;

private:
    friend KeepaliveGuard start_keepalive(std::shared_ptr<CrashHandlerConnection> connection);
    std::unique_ptr<Impl> impl_;
};

// Starts the thread: about a second after the start and then once per second it sends kind 304
// with the payload "keepalive", and keeps the crash path's log descriptor on the log's current
// file (crash_log.h). A failed write is reported once on standard error ("Failed to
// send keepalive message: ...") and ends the thread, never the program.
KeepaliveGuard start_keepalive(std::shared_ptr<CrashHandlerConnection> connection);

}  // namespace Mirn

#pragma once
// The connection to the crash-handler server and the keep-alive that holds the server: it ends
// itself after 5 s without word from the program, so while the client runs the thread "Crash
// Handler Keepalive" sends it one message a second on the client's connection. Start and stop
// it from one thread (the client's).

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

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

    // Puts the connected socket `socket` in the place of the current one, under the same
    // descriptor number (a thread that reads or writes the connection meanwhile meets the one or
    // the other, never a closed number), takes `socket` over and counts one generation up.
    bool replace(int socket);
    // How often the socket was replaced: a crash path whose server was gone waits for this to move.
    unsigned generation() const { return generation_.load(); }

private:
    int socket_;
    std::atomic<unsigned> generation_{0};
};

// The keep-alive thread's way to a new server once the one it fed is gone: starts it, puts the
// new connection in place and sends it the crash information. Renewed comes with a line for the
// log ("a new crash handler server (process 123) ..."), Failed with the reason; NotWanted when
// the server went after it answered a dump request (it serves one, and the program ends with
// that crash); Current when the connection was already replaced since the failure of generation
// `failedGeneration` (another thread renewed it meanwhile: nothing was done).
enum class RenewResult { Renewed, Failed, NotWanted, Current };
using RenewServer = std::function<RenewResult(unsigned failedGeneration, std::string& said)>;
// Collects the end of the server that went, when it has ended (never waits): a server that died
// is no zombie of the program while the next start waits out its pause.
using ReapServer = std::function<void()>;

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
    friend KeepaliveGuard start_keepalive(std::shared_ptr<CrashHandlerConnection> connection, RenewServer renew,
                                          ReapServer reap);
    std::unique_ptr<Impl> impl_;
};

// Starts the thread: about a second after the start and then once per second it sends kind 304
// with the payload "keepalive", and keeps the crash path's log descriptor on the log's current
// file (crash_log.h). A failed write is reported on standard error ("Failed to send keepalive
// message: ...") and once in the log ("Crash reporting has stopped"). Without `renew` it ends the
// thread, never the program. With it (the station: a stall of 5 s and more, a debugger's stop,
// lets the server end itself), the thread starts a new server, and logs "Crash reporting is
// back"; a start that fails is logged once and tried again until one works. Starts back off
// whatever ended the server before: the first after a server that ran for 60 s or more comes at
// once, each further one 2, 4, 8 ... s (at most 60 s) after the start before it, so that a server
// that dies at once is not started again every second. NotWanted ends the thread as without
// `renew`; Current (the crash path's renewal thread was first) goes on without a line. `reap`, when
// given, is called at the failed send and each second while the next start waits.
KeepaliveGuard start_keepalive(std::shared_ptr<CrashHandlerConnection> connection, RenewServer renew = {},
                               ReapServer reap = {});

}  // namespace Mirn

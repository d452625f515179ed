#include "crash_client/keepalive.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "crash_handler_server/channel.h"
#include "utils/log.h"
#include "utils/thread.h"

namespace Mirn {

// ---- Connection

CrashHandlerConnection::~CrashHandlerConnection() {
    if (socket_ >= 0) ::close(socket_);
}

bool CrashHandlerConnection::send(uint32_t kind, const void* payload, uint32_t length) const {
    uint8_t header[8];
    for (int i = 0; i < 4; ++i) {
        header[i] = static_cast<uint8_t>(kind >> (8 * i));
        header[4 + i] = static_cast<uint8_t>(length >> (8 * i));
    }
    iovec parts[2] = {{header, sizeof header}, {const_cast<void*>(payload), length}};
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = 2;
    size_t left = sizeof header + length;
    while (left > 0) {
        // MSG_NOSIGNAL: a server that has gone is a failed write, not a SIGPIPE for the program.
        ssize_t sent = ::sendmsg(socket_, &message, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        left -= static_cast<size_t>(sent);
        // A short write of a stream socket: go on with the rest of the same message.
        while (sent > 0 && message.msg_iovlen > 0) {
            size_t take = std::min(static_cast<size_t>(sent), message.msg_iov[0].iov_len);
            message.msg_iov[0].iov_base = static_cast<uint8_t*>(message.msg_iov[0].iov_base) + take;
            message.msg_iov[0].iov_len -= take;
            sent -= static_cast<ssize_t>(take);
            if (message.msg_iov[0].iov_len == 0) {
                ++message.msg_iov;
                --message.msg_iovlen;
            }
        }
    }
    return true;
}

bool CrashHandlerConnection::replace(int socket) {
    if (socket < 0) return false;
    const bool done = ::dup3(socket, socket_, O_CLOEXEC) >= 0;
    ::close(socket);
    if (done) generation_.fetch_add(1);
    return done;
}

// ---- Keep-alive

struct KeepaliveGuard::Impl {
    // The one-slot stop channel.
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
    std::atomic<bool> running{true};
    std::thread thread;

    ~Impl() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stop = true;
        }
        wake.notify_all();
        if (thread.joinable()) thread.join();
    }
};

namespace {
using Clock = std::chrono::steady_clock;
// The least time from one start of a server to the next, after the first: 2, 4, 8 ... s, at most
// 60 s, whether the start failed or its server went at once. A server that ran for the longest
// pause has proved itself: the next one starts as soon as it is gone.
constexpr int kRenewPauseFirstS = 2;
constexpr int kRenewPauseMostS = 60;

void keepalive_thread(KeepaliveGuard::Impl* state, std::shared_ptr<CrashHandlerConnection> connection,
                      RenewServer renew, ReapServer reap) {
    set_thread_name("Crash Handler Keepalive");
    static constexpr char kPayload[] = "keepalive";  // 9 bytes, no terminator on the wire
    bool gone = false;         // the server is gone and no new one runs yet
    bool failureSaid = false;  // a failed start since it went was logged (once)
    int pauseS = 0;            // from the last start to the next one; 0: at once
    Clock::time_point lastStart{};
    unsigned failed = 0;  // the connection's generation whose send failed (while `gone`)
    const auto startDue = [&] { return pauseS == 0 || Clock::now() - lastStart >= std::chrono::seconds(pauseS); };
    const auto started = [&] {
        lastStart = Clock::now();
        pauseS = pauseS == 0 ? kRenewPauseFirstS : std::min(pauseS * 2, kRenewPauseMostS);
    };
    const auto sayFailure = [&](const std::string& said) {
        if (failureSaid) return;
        failureSaid = true;
        MIRN_LOG_WARN("A new crash handler server could not be started (%s): until one is, a crash of this program "
                      "leaves no dump and no report",
                      said.c_str());
    };
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(state->mutex);
            // Missed seconds are not made up: each wait starts after the previous write.
            if (state->wake.wait_for(lock, std::chrono::seconds(1), [state] { return state->stop; })) break;
        }
        if (!gone) {
            const unsigned generation = connection->generation();
            if (connection->send(CrashServer::KEEPALIVE_KIND + CrashServer::USER_KIND_OFFSET, kPayload,
                                 sizeof kPayload - 1)) {
                if (pauseS > 0 && Clock::now() - lastStart >= std::chrono::seconds(kRenewPauseMostS)) pauseS = 0;
                continue;
            }
            const int reason = errno;
            std::fprintf(stderr, "Failed to send keepalive message: %s\n", std::strerror(reason));
            std::fflush(stderr);
            if (reap) reap();
            if (renew && !startDue()) {
                // Its server went soon after the last start: the next waits out the pause.
                const auto left = std::chrono::ceil<std::chrono::seconds>(std::chrono::seconds(pauseS) -
                                                                          (Clock::now() - lastStart));
                MIRN_LOG_WARN("Crash reporting has stopped: the crash handler server is gone (%s); a new one is started "
                              "in %d s",
                              std::strerror(reason), static_cast<int>(left.count()));
                gone = true;
                failureSaid = false;
                failed = generation;
                continue;
            }
            std::string said;
            const RenewResult renewed = renew ? renew(generation, said) : RenewResult::NotWanted;
            if (renewed == RenewResult::Current) continue;
            if (renewed == RenewResult::NotWanted) {
                // Once, in the program's log too: from here on a crash writes no dump.
                MIRN_LOG_WARN("Crash reporting has stopped: the crash handler server is gone (%s); a crash of this "
                              "program now leaves no dump and no report",
                              std::strerror(reason));
                break;
            }
            MIRN_LOG_WARN("Crash reporting has stopped: the crash handler server is gone (%s); a new one is started",
                          std::strerror(reason));
            started();
            if (renewed == RenewResult::Renewed) {
                MIRN_LOG_INFO("Crash reporting is back: %s", said.c_str());
                continue;
            }
            failureSaid = false;
            sayFailure(said);
            gone = true;
            failed = generation;
            continue;
        }
        if (!startDue()) {
            if (reap) reap();
            continue;
        }
        std::string said;
        const RenewResult renewed = renew(failed, said);
        if (renewed == RenewResult::NotWanted) break;
        if (renewed == RenewResult::Current) {
            gone = false;  // the crash path's renewal thread started one meanwhile, and said so
            continue;
        }
        started();
        if (renewed == RenewResult::Renewed) {
            MIRN_LOG_INFO("Crash reporting is back: %s", said.c_str());
            gone = false;
            continue;
        }
        sayFailure(said);
    }
    state->running = false;
}
}  // namespace

KeepaliveGuard::KeepaliveGuard() = default;
KeepaliveGuard::~KeepaliveGuard() = default;
KeepaliveGuard::KeepaliveGuard(KeepaliveGuard&&) noexcept = default;
KeepaliveGuard& KeepaliveGuard::operator=(KeepaliveGuard&&) noexcept = default;

bool KeepaliveGuard::running() const { return impl_ && impl_->running.load(); }

KeepaliveGuard start_keepalive(std::shared_ptr<CrashHandlerConnection> connection, RenewServer renew,
                               ReapServer reap) {
    KeepaliveGuard guard;
    guard.impl_ = std::make_unique<KeepaliveGuard::Impl>();
    guard.impl_->thread = std::thread(keepalive_thread, guard.impl_.get(), std::move(connection), std::move(renew),
                                      std::move(reap));
    return guard;
}

}  // namespace Mirn

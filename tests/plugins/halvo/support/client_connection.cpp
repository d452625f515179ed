/*
 * Judges from inside the test process whether its connection to a loopback peer can send nothing
 * more and whether the thread serving it has come to rest. The path runs from the peer's port to
 * the connected sockets, from these to the epoll instances watching them, and on to the threads
 * sleeping in those instances. The facts come from Linux's /proc and from socket queries, which
 * leave the connection as it is. Each call takes a new snapshot and gathers readable evidence, and
 * the waiting function repeats snapshots until stall and rest appear in the same one.
 */
#include "plugins/halvo/support/client_connection.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "support/test_support.h"

namespace Mirn::halvo_test {
namespace {

// Skips names that begin with a dot, and so "." and "..". A folder that cannot be opened gives an
// empty list. For /proc/self/fd the list includes the descriptor opened here, which is closed
// again before the caller looks at it.
std::vector<std::string> entries(const std::string& folder) {
    std::vector<std::string> out;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            if (e->d_name[0] != '.') out.emplace_back(e->d_name);
        }
        ::closedir(d);
    }
    return out;
}

std::string link_of(const std::string& path) {
    char target[256] = {};
    // readlink adds no terminator, so the text is cut to the returned length. A failure gives an
    // empty string, which matches none of the callers' patterns.
    const ssize_t n = ::readlink(path.c_str(), target, sizeof(target) - 1);
    return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
}

// The sockets of this process connected to `port` on a loopback address.
std::vector<int> sockets_to(int port) {
    std::vector<int> out;
    for (const std::string& name : entries("/proc/self/fd")) {
        if (link_of("/proc/self/fd/" + name).rfind("socket:", 0) != 0) continue;
        const int fd = std::atoi(name.c_str());
        sockaddr_in peer{};
        socklen_t size = sizeof(peer);
        // Listening and unconnected sockets have no peer and drop out here, as do IPv6 sockets.
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0 || peer.sin_family != AF_INET) continue;
        if (ntohs(peer.sin_port) != port || (ntohl(peer.sin_addr.s_addr) >> 24) != 127) continue;
        out.push_back(fd);
    }
    return out;
}

// The epoll instances of this process that watch one of `fds`.
std::set<long> epolls_watching(const std::vector<int>& fds) {
    std::set<long> out;
    for (const std::string& name : entries("/proc/self/fd")) {
        if (link_of("/proc/self/fd/" + name) != "anon_inode:[eventpoll]") continue;
        std::istringstream info(TestUtil::read_text("/proc/self/fdinfo/" + name));
        for (std::string line; std::getline(info, line);) {
            if (line.rfind("tfd:", 0) != 0) continue;
            // An epoll descriptor's fdinfo has one "tfd:" line per watched descriptor. The number
            // starts after those 4 characters, and atoi skips the blanks before it.
            if (std::find(fds.begin(), fds.end(), std::atoi(line.c_str() + 4)) != fds.end()) out.insert(std::atol(name.c_str()));
        }
    }
    return out;
}

// One socket's send side: whether it takes no more until the peer reads.
bool send_stalled(int fd, std::string& evidence) {
    int queued = 0, unsent = 0;
    tcp_info info{};
    socklen_t size = sizeof(info);
    pollfd p{fd, POLLOUT, 0};
    // SIOCOUTQ counts all bytes not yet acknowledged, SIOCOUTQNSD only those not yet sent. The
    // poll has a time-out of 0 and so returns at once.
    if (::ioctl(fd, SIOCOUTQ, &queued) != 0 || ::ioctl(fd, SIOCOUTQNSD, &unsent) != 0 ||
        ::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0 || ::poll(&p, 1, 0) < 0) {
        evidence += "  fd " + std::to_string(fd) + ": not readable\n";
        return false;
    }
    const bool writable = (p.revents & POLLOUT) != 0;
    // With 5000 bytes queued and 3000 unsent, 2000 are in flight, and their acknowledgement could
    // still open the window.
    const int inFlight = queued - unsent;
    evidence += "  fd " + std::to_string(fd) + ": " + std::to_string(unsent) + " bytes unsent, " + std::to_string(inFlight) +
                " in flight, " + (writable ? "writable" : "not writable") + ", peer window " + std::to_string(info.tcpi_snd_wnd) + "\n";
    // All four must hold: a full buffer alone may be passing, while a zero window with nothing in
    // flight and bytes left over means that the peer has to read first.
    return !writable && unsent > 0 && inFlight == 0 && info.tcpi_snd_wnd == 0;
}

// The defaults describe a running thread, for which the kernel gives no call number or arguments.
struct Call {
    bool sleeping = false;
    long number = -1;
    std::vector<long long> args;
    std::string text;
};

// The system call a thread of this process sleeps in; nothing when it is gone.
std::optional<Call> call_of(const std::string& tid) {
    const std::string text = TestUtil::read_text("/proc/self/task/" + tid + "/syscall");
    if (text.empty()) return std::nullopt;
    Call call;
    call.text = text.substr(0, text.find('\n'));
    if (call.text.rfind("running", 0) == 0) return call;
    std::istringstream fields(call.text);
    fields >> call.number;
    // Base 0 accepts the 0x prefix. The values are read as unsigned because a negative argument
    // appears as a large hexadecimal number.
    for (std::string arg; fields >> arg;) call.args.push_back(static_cast<long long>(std::strtoull(arg.c_str(), nullptr, 0)));
    call.sleeping = true;
    return call;
}

// Sleeping in an epoll wait on one of `epolls` with a time-out other than zero.
bool waits_idle(const Call& call, const std::set<long>& epolls) {
    bool epollWait = call.number == SYS_epoll_pwait;
#ifdef SYS_epoll_wait
    epollWait = epollWait || call.number == SYS_epoll_wait;
#endif
    // Argument 0 is the epoll descriptor and argument 3 the time-out; the size check guards both.
    // The cast to int turns 0xffffffff back into -1, an endless wait. A time-out of 0 is only a
    // quick look, after which the thread carries on.
    return call.sleeping && epollWait && call.args.size() >= 4 && epolls.count(static_cast<long>(call.args[0])) > 0 &&
           static_cast<int>(call.args[3]) != 0;
}

std::string comm_of(const std::string& tid) {
    const std::string name = TestUtil::read_text("/proc/self/task/" + tid + "/comm");
    return name.substr(0, name.find('\n'));
}

}  // namespace

ClientConnectionState client_connection_state(int peerPort) {
    ClientConnectionState state;
    const std::vector<int> fds = sockets_to(peerPort);
    // send_stalled stands before the || so that it runs for every socket and adds its evidence,
    // even after one has been found stalled.
    for (int fd : fds) state.sendStalled = send_stalled(fd, state.evidence) || state.sendStalled;
    const std::set<long> epolls = epolls_watching(fds);
    if (fds.empty()) state.evidence += "  no socket connected to port " + std::to_string(peerPort) + "\n";

    // Every other thread first, the client's thread last.
    const std::string self = std::to_string(static_cast<long>(::syscall(SYS_gettid)));
    std::vector<std::string> waiting;
    bool othersSleep = true;
    for (const std::string& tid : entries("/proc/self/task")) {
        if (tid == self) continue;
        const std::optional<Call> call = call_of(tid);
        if (!call) continue;  // ended: what it posted was posted before the client thread is looked at
        if (waits_idle(*call, epolls)) {
            waiting.push_back(tid);
        } else if (!call->sleeping) {
            othersSleep = false;
            state.evidence += "  thread " + tid + " (" + comm_of(tid) + ") running\n";
        }
    }
    // clientIdle starts from this value, so an empty list of waiting threads never passes as idle.
    state.found = !fds.empty() && !waiting.empty();
    bool clientIdle = state.found;
    // Threads are read one after another, not at a single instant. A client thread seen idle early
    // may since have been woken by a thread read later, hence this second look after all the
    // others.
    for (const std::string& tid : waiting) {
        const std::optional<Call> call = call_of(tid);
        const bool idle = call && waits_idle(*call, epolls);
        clientIdle = clientIdle && idle;
        state.evidence += "  client thread " + tid + ": " + (call ? call->text : std::string("gone")) + (idle ? " (idle)" : "") + "\n";
    }
    if (!fds.empty() && waiting.empty()) state.evidence += "  no thread sleeps in a wait on the client's sockets\n";
    state.still = othersSleep && clientIdle;
    return state;
}

// Checks at least once, even with a limit of zero, and may overrun the limit by one check and one
// pause. The evidence is written only on failure, from the last snapshot, and may be null.
bool wait_for_held_writer(int peerPort, std::chrono::milliseconds limit, std::string* evidence) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // The stall first, the stillness after: a write that the socket took before the stall was
        // seen has had its completion run by the time the client thread is seen idle.
        ClientConnectionState state = client_connection_state(peerPort);
        if (state.sendStalled && state.still) return true;
        if (std::chrono::steady_clock::now() > until) {
            if (evidence != nullptr) *evidence = state.evidence;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace Mirn::halvo_test

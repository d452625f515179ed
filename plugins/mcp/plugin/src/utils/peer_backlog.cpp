/*
 * Asks the Linux kernel how much of what was written to a TCP socket is still waiting, and where.
 * The socket's own end is read through ioctl and TCP_INFO; the other end's receive queue is found
 * through a netlink socket query, which works only when that end is on this machine. The two are
 * added to give the whole backlog of a local peer. Two further functions set the congestion
 * control and the behaviour at close.
 */
#include "plugins/mcp/plugin/src/utils/peer_backlog.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

namespace Mirn::Mcp {
namespace {

// The receive queue of the peer's end of the connection, when that end is on this machine.
std::optional<size_t> local_peer_unread(int socketFd) {
    sockaddr_in self{}, peer{};
    socklen_t selfSize = sizeof self, peerSize = sizeof peer;
    // Only IPv4 connections go further, because the query below is filled with four-byte
    // addresses. An unconnected socket fails at getpeername and gives nothing.
    if (::getsockname(socketFd, reinterpret_cast<sockaddr*>(&self), &selfSize) != 0 ||
        ::getpeername(socketFd, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0 || self.sin_family != AF_INET ||
        peer.sin_family != AF_INET)
        return std::nullopt;
    const int nl = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (nl < 0) return std::nullopt;
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } ask{};
    ask.header.nlmsg_len = sizeof ask;
    ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    ask.header.nlmsg_flags = NLM_F_REQUEST;
    ask.request.sdiag_family = AF_INET;
    ask.request.sdiag_protocol = IPPROTO_TCP;
    // One bit per TCP state, all set, so the lookup isn't narrowed by state.
    ask.request.idiag_states = ~0u;
    // The peer's end: its source is our destination.
    ask.request.id.idiag_sport = peer.sin_port;
    // Ports and addresses are copied as they stand: both structures hold them in network byte
    // order.
    ask.request.id.idiag_dport = self.sin_port;
    std::memcpy(ask.request.id.idiag_src, &peer.sin_addr, 4);
    std::memcpy(ask.request.id.idiag_dst, &self.sin_addr, 4);
    // Without a cookie the kernel identifies the socket by its addresses and ports alone.
    ask.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    ask.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    std::optional<size_t> unread;
    alignas(nlmsghdr) char answer[1024];
    if (::send(nl, &ask, sizeof ask, 0) == static_cast<ssize_t>(sizeof ask)) {
        const ssize_t n = ::recv(nl, answer, sizeof answer, 0);
        const auto* header = reinterpret_cast<const nlmsghdr*>(answer);
        // The length is checked before the header is read. When no such socket exists here, the
        // kernel replies with an error message of another type, so the result stays empty.
        if (n >= static_cast<ssize_t>(NLMSG_LENGTH(sizeof(inet_diag_msg))) && NLMSG_OK(header, static_cast<size_t>(n)) &&
            header->nlmsg_type == SOCK_DIAG_BY_FAMILY) {
            const auto* message = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
            unread = message->idiag_rqueue;
        }
    }
    ::close(nl);
    return unread;
}

}  // namespace

std::optional<size_t> local_peer_backlog_bytes(int socketFd) {
    // Every byte that left this end is in the peer's receive queue or read.
    const std::optional<size_t> peerUnread = local_peer_unread(socketFd);
    // Nothing is different from 0: it means the peer's queue couldn't be read, not that it is
    // empty.
    if (!peerUnread) return std::nullopt;
    // With 300 bytes not yet sent and 1200 unread at the peer, the backlog is 1500.
    return unsent_bytes(socketFd) + *peerUnread;
}

size_t unsent_bytes(int socketFd) {
    int waiting = 0;
    // SIOCOUTQNSD counts only bytes not sent yet, leaving out those sent but unacknowledged. A
    // failed query counts as 0.
    if (::ioctl(socketFd, SIOCOUTQNSD, &waiting) != 0 || waiting < 0) waiting = 0;
    return static_cast<size_t>(waiting);
}

bool send_window_full(int socketFd) {
    // Unsent bytes mean the kernel is already holding data back, so the window need not be
    // examined.
    if (unsent_bytes(socketFd) > 0) return true;
    tcp_info info{};
    socklen_t size = sizeof info;
    if (::getsockopt(socketFd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0) return false;
    // Both values count segments, not bytes: with a window of 10, 10 unacknowledged segments are
    // full and 9 are not.
    return info.tcpi_snd_cwnd != 0 && info.tcpi_unacked >= info.tcpi_snd_cwnd;
}

size_t unacknowledged_bytes(int socketFd) {
    int waiting = 0;
    // SIOCOUTQ covers everything the peer hasn't acknowledged, including what hasn't been sent, so
    // it is the larger of the two counts.
    if (::ioctl(socketFd, SIOCOUTQ, &waiting) != 0 || waiting < 0) waiting = 0;
    return static_cast<size_t>(waiting);
}

bool retransmitting(int socketFd) {
    tcp_info info{};
    socklen_t size = sizeof info;
    // This field counts retransmissions of the current unanswered data and returns to 0 once
    // acknowledgements advance; it is no lifetime total.
    return ::getsockopt(socketFd, IPPROTO_TCP, TCP_INFO, &info, &size) == 0 && info.tcpi_retransmits > 0;
}

std::string use_reno_congestion_control(int socketFd) {
    constexpr std::string_view kReno = "reno";
    ::setsockopt(socketFd, IPPROTO_TCP, TCP_CONGESTION, kReno.data(), static_cast<socklen_t>(kReno.size()));
    char name[16] = {};  // the kernel's longest name (TCP_CA_NAME_MAX)
    socklen_t size = sizeof name;
    // The name is read back because the request may be refused; the caller gets the algorithm
    // actually in force, or an empty string if it can't be read.
    if (::getsockopt(socketFd, IPPROTO_TCP, TCP_CONGESTION, name, &size) != 0) return std::string();
    return std::string(name, strnlen(name, std::min<size_t>(size, sizeof name)));
}

void drop_unsent_at_close(int socketFd) {
    // Linger switched on with a time of 0 makes close discard unsent data and reset the connection
    // instead of delivering the rest in the background.
    const linger now{1, 0};
    ::setsockopt(socketFd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
}

}  // namespace Mirn::Mcp

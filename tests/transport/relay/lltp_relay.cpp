// lltp_relay: a user-space hop for the loss tests. Forwards every datagram it receives on
// --listen to --forward, dropping, duplicating or reordering (holding one datagram back until
// the next one has gone) at the given percentages, from a fixed seed. Datagrams that come back
// from the --forward address (the receiver's feedback, keep-alives, com channels) go unchanged to
// the address that last sent on --listen, so a sender behind the relay hears its receiver.
//
//   lltp_relay --listen 127.0.0.1:P --forward 127.0.0.1:Q [--drop 0] [--dup 0] [--reorder 0]
//              [--seed 1] [--idle-ms 3000] [--frames-log PATH]
//
// --frames-log writes the LLTP frame number of every frame the relay forwarded at least one
// packet of, one per line, when its first packet goes out.
// Prints "ready PORT" once listening and, once the sender has been idle for --idle-ms, "relayed=N
// dropped=D duplicated=U reordered=R returned=B". SIGTERM ends it the same way, after it has
// forwarded every datagram its socket still holds: a script that knows the sender is done need
// not wait out an idle time that a stalled sender on a busy machine would also reach.

#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "transport/link_datagram.h"
#include "transport/lltp_packet.h"
#include "transport/socket_address.h"

using Mirn::Transport::SocketAddress;

namespace {
volatile sig_atomic_t endAsked = 0;
void ask_end(int) { endAsked = 1; }
}  // namespace

int main(int argc, char** argv) {
    std::string listen, forward, framesLog;
    double drop = 0, dup = 0, reorder = 0;
    uint32_t seed = 1, idleMs = 3000;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : ""; };
        if (a == "--listen") listen = next();
        else if (a == "--forward") forward = next();
        else if (a == "--drop") drop = std::strtod(next(), nullptr);
        else if (a == "--dup") dup = std::strtod(next(), nullptr);
        else if (a == "--reorder") reorder = std::strtod(next(), nullptr);
        else if (a == "--seed") seed = static_cast<uint32_t>(std::strtoul(next(), nullptr, 10));
        else if (a == "--idle-ms") idleMs = static_cast<uint32_t>(std::strtoul(next(), nullptr, 10));
        else if (a == "--frames-log") framesLog = next();
        else return 2;
    }
    const auto in = SocketAddress::parse(listen);
    const auto out = SocketAddress::parse(forward);
    if (!in || !out) return 2;
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    const int buffer = 10 * 1024 * 1024;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    if (bind(fd, in->sockaddrPtr(), in->length) != 0) {
        std::fprintf(stderr, "lltp_relay: cannot listen on %s: %s\n", listen.c_str(), std::strerror(errno));
        return 1;
    }
    // SIGTERM is taken only inside the wait below (ppoll), so it cannot slip in between the
    // check of the flag and the wait.
    struct sigaction onTerm {};
    onTerm.sa_handler = ask_end;
    sigemptyset(&onTerm.sa_mask);
    sigaction(SIGTERM, &onTerm, nullptr);
    sigset_t term, waitMask;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    sigprocmask(SIG_BLOCK, &term, &waitMask);
    sigdelset(&waitMask, SIGTERM);
    std::printf("ready %u\n", in->port());
    std::fflush(stdout);

    FILE* frames = framesLog.empty() ? nullptr : std::fopen(framesLog.c_str(), "w");
    if (!framesLog.empty() && frames == nullptr) return 1;
    // Frame numbers recently logged: a frame's later packets (and reordered ones) are not new.
    std::deque<uint32_t> recentFrames;
    auto log_frame = [&](const std::vector<uint8_t>& bytes, size_t n) {
        if (frames == nullptr || n < 2 || bytes[n - 1] != static_cast<uint8_t>(Mirn::Transport::NetworkPacketType::Lltp)) {
            return;
        }
        auto shared = std::make_shared<const std::vector<uint8_t>>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n - 1));
        Mirn::Transport::QueuedDatagram datagram;
        datagram.payload = Mirn::Transport::ByteView::of(shared, 0, shared->size());
        Mirn::Transport::PacketError error;
        const auto packet = Mirn::Transport::parse_packet(std::move(datagram), error);
        if (!packet) return;
        for (uint32_t seen : recentFrames) {
            if (seen == packet->frameNo) return;
        }
        recentFrames.push_back(packet->frameNo);
        if (recentFrames.size() > 64) recentFrames.pop_front();
        std::fprintf(frames, "%u\n", packet->frameNo);
        std::fflush(frames);
    };

    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> percent(0.0, 100.0);
    std::vector<uint8_t> held, packet(4096);
    uint64_t relayed = 0, dropped = 0, duplicated = 0, reordered = 0, returned = 0;
    std::optional<SocketAddress> client;
    auto send = [&](const std::vector<uint8_t>& bytes, size_t n) {
        sendto(fd, bytes.data(), n, 0, out->sockaddrPtr(), out->length);
        log_frame(bytes, n);
        ++relayed;
    };
    using Clock = std::chrono::steady_clock;
    constexpr long long kHeldFlushMs = 100;
    auto lastFromClient = Clock::now();
    while (true) {
        // Only the sender's silence ends the relay: the receiver may keep talking back.
        const auto idleFor = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lastFromClient).count();
        if (idleFor >= static_cast<long long>(idleMs)) break;
        const bool ending = endAsked != 0;
        // A datagram held back when the sender fell silent goes out after a short pause, while
        // the relay still carries the receiver's answers back.
        if (!held.empty() && idleFor >= kHeldFlushMs) {
            send(held, held.size());
            held.clear();
        }
        long long wait = static_cast<long long>(idleMs) - idleFor;
        if (!held.empty()) wait = std::min(wait, kHeldFlushMs - idleFor);
        pollfd p{fd, POLLIN, 0};
        // Once asked to end, only what is already queued is read.
        const long long waitMs = ending ? 0 : std::max(wait, 1LL);
        const timespec timeout{static_cast<time_t>(waitMs / 1000), static_cast<long>(waitMs % 1000) * 1000000L};
        const int ready = ppoll(&p, 1, &timeout, &waitMask);
        if (ready == 0 && ending) break;
        if (ready <= 0) continue;
        sockaddr_storage fromStorage{};
        socklen_t fromLength = sizeof fromStorage;
        const ssize_t n = recvfrom(fd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&fromStorage), &fromLength);
        if (n <= 0) continue;
        const SocketAddress from = SocketAddress::fromSockaddr(reinterpret_cast<const sockaddr*>(&fromStorage), fromLength);
        if (from == *out) {
            if (client) {
                sendto(fd, packet.data(), static_cast<size_t>(n), 0, client->sockaddrPtr(), client->length);
                ++returned;
            }
            continue;
        }
        client = from;
        lastFromClient = Clock::now();
        if (percent(rng) < drop) {
            ++dropped;
            continue;
        }
        const bool twice = percent(rng) < dup;
        if (held.empty() && percent(rng) < reorder) {
            held.assign(packet.begin(), packet.begin() + n);
            ++reordered;
            continue;
        }
        send(packet, static_cast<size_t>(n));
        if (twice) {
            send(packet, static_cast<size_t>(n));
            ++duplicated;
        }
        if (!held.empty()) {
            send(held, held.size());
            held.clear();
        }
    }
    if (!held.empty()) send(held, held.size());
    std::printf("relayed=%llu dropped=%llu duplicated=%llu reordered=%llu returned=%llu\n",
                static_cast<unsigned long long>(relayed), static_cast<unsigned long long>(dropped),
                static_cast<unsigned long long>(duplicated), static_cast<unsigned long long>(reordered),
                static_cast<unsigned long long>(returned));
    if (frames != nullptr) std::fclose(frames);
    close(fd);
    return 0;
}

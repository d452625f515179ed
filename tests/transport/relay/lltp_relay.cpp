// lltp_relay: a user-space hop for the loss tests. Forwards every datagram it receives on
// --listen to --forward, dropping, duplicating or reordering (holding one datagram back until
// the next one has gone) at the given percentages, from a fixed seed.
//
//   lltp_relay --listen 127.0.0.1:P --forward 127.0.0.1:Q [--drop 0] [--dup 0] [--reorder 0]
//              [--seed 1] [--idle-ms 3000]
//
// Prints "ready PORT" once listening and, when idle, "relayed=N dropped=D duplicated=U reordered=R".

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "transport/socket_address.h"

using Mirn::Transport::SocketAddress;

int main(int argc, char** argv) {
    std::string listen, forward;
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
        else return 2;
    }
    const auto in = SocketAddress::parse(listen);
    const auto out = SocketAddress::parse(forward);
    if (!in || !out) return 2;
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    const int buffer = 10 * 1024 * 1024;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    if (bind(fd, in->sockaddrPtr(), in->length) != 0) return 1;
    std::printf("ready %u\n", in->port());
    std::fflush(stdout);

    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> percent(0.0, 100.0);
    std::vector<uint8_t> held, packet(4096);
    uint64_t relayed = 0, dropped = 0, duplicated = 0, reordered = 0;
    auto send = [&](const std::vector<uint8_t>& bytes, size_t n) {
        sendto(fd, bytes.data(), n, 0, out->sockaddrPtr(), out->length);
        ++relayed;
    };
    while (true) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(idleMs)) <= 0) break;
        const ssize_t n = recv(fd, packet.data(), packet.size(), 0);
        if (n <= 0) continue;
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
    std::printf("relayed=%llu dropped=%llu duplicated=%llu reordered=%llu\n", static_cast<unsigned long long>(relayed),
                static_cast<unsigned long long>(dropped), static_cast<unsigned long long>(duplicated),
                static_cast<unsigned long long>(reordered));
    close(fd);
    return 0;
}

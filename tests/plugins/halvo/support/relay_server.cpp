/*
 * Passes payloads between two encrypted tunnels that end at one UDP socket: what one side's core
 * decrypts, the other side's core encrypts and sends out. admit() builds a side's core on the
 * caller's thread, while the relay thread receives datagrams, finds the side they belong to and
 * runs the tunnel timers. The mutex guards the cores and their keys. The relay thread copies the
 * shared pointers under it and works without it, so a side can be admitted again while its old
 * core is still in use.
 */
#include "plugins/halvo/support/relay_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "utils/thread.h"

namespace Mirn::halvo_test {
namespace {

constexpr auto kTimerPeriod = std::chrono::milliseconds(250);
// No cookie round trips: the test's two links are the only ones that knock.
constexpr uint32_t kHandshakesPerSecond = 1'000'000;

uint32_t inner_address(uint32_t lastOctet) { return htonl((10u << 24) | lastOctet); }

size_t index_of(RelayServer::Side side) { return static_cast<size_t>(side); }

}  // namespace

std::unique_ptr<RelayServer> RelayServer::start() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        std::perror("relay socket");
        return nullptr;
    }
    // The port stays zero, so bind() picks a free one, and getsockname() reads it back into the
    // same structure.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::perror("relay bind");
        ::close(fd);
        return nullptr;
    }
    // The constructor is private, which std::make_unique could not call.
    return std::unique_ptr<RelayServer>(new RelayServer(fd, ntohs(address.sin_port)));
}

RelayServer::RelayServer(int socketFd, uint16_t port) : socket_(socketFd), port_(port), keys_(Tunnel::KeyPair::generate()) {
    // Started in the body, when all members that loop() reads have been initialised.
    thread_ = std::thread([this] { loop(); });
}

RelayServer::~RelayServer() {
    // The loop sees the flag after its current poll, which lasts at most 50 ms. The socket is
    // closed after the join, so the thread cannot poll a descriptor number that has been given to
    // something else.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    ::close(socket_);
}

void RelayServer::admit(Side side, const Tunnel::Key& linkKey, uint32_t linkIndex) {
    const uint32_t station = inner_address(2 * linkIndex);
    const uint32_t vehicle = inner_address(2 * linkIndex + 1);
    Tunnel::TunnelSettings settings;
    settings.allowedPublicKeys = {linkKey};
    settings.keyPair = keys_;
    // What the relay sends a side seems to come from the other side's link.
    settings.internalSourceIp = side == Side::Station ? vehicle : station;
    settings.internalDestinationIp = side == Side::Station ? station : vehicle;
    auto core = std::make_shared<Tunnel::TunnelCore>(settings, std::nullopt, Tunnel::TunnelClock::system(), kHandshakesPerSecond);
    std::lock_guard lock(mutex_);
    // Core and key change under one lock, so take() and joined() see a matching pair.
    cores_[index_of(side)] = std::move(core);
    sideKeys_[index_of(side)] = linkKey;
}

bool RelayServer::joined(Side side) const {
    std::lock_guard lock(mutex_);
    const auto& core = cores_[index_of(side)];
    return core && core->peerHasKeys(sideKeys_[index_of(side)]);
}

void RelayServer::sendAll(std::vector<Tunnel::TunnelDatagram>& out) const {
    for (const Tunnel::TunnelDatagram& d : out) {
        // A full socket buffer loses the datagram, as on a real relay; the tunnels send again.
        (void)::sendto(socket_, d.bytes.data(), d.bytes.size(), MSG_NOSIGNAL, d.to.sockaddrPtr(), d.to.length);
    }
    // Callers use the same vector again for the next core, so a datagram left in it would be sent
    // twice.
    out.clear();
}

// A datagram goes to the side whose link last spoke from its address; one from an address no
// side has yet is offered to each side in turn, and the side whose handshake it completes keeps it.
void RelayServer::take(const uint8_t* data, size_t size, const Tunnel::TunnelEndpoint& from) {
    std::array<std::shared_ptr<Tunnel::TunnelCore>, 2> cores;
    std::array<Tunnel::Key, 2> keys;
    {
        std::lock_guard lock(mutex_);
        cores = cores_;
        keys = sideKeys_;
    }
    const std::vector<uint8_t> fromId = from.identity();
    // Asks the core at each call, so the answer can change once receive() has handled a datagram.
    auto speaksFrom = [&](size_t side) {
        const auto endpoint = cores[side] ? cores[side]->peerEndpoint(keys[side]) : std::nullopt;
        return endpoint && endpoint->identity() == fromId;
    };
    std::optional<size_t> known;
    for (size_t side = 0; side < 2 && !known; ++side) {
        if (speaksFrom(side)) known = side;
    }
    std::vector<Tunnel::TunnelDatagram> out;
    for (size_t side = 0; side < 2; ++side) {
        if (!cores[side] || (known && *known != side)) continue;
        std::optional<Tunnel::TunnelDelivery> delivery = cores[side]->receive({data, size}, from, out);
        // Sent whether or not there is a delivery, since a handshake produces replies but no
        // payload.
        sendAll(out);
        if (delivery) {
            const size_t other = 1 - side;
            // With the other side not yet admitted, the payload is dropped and not counted.
            if (cores[other]) {
                // Counted before it leaves: the other side may open it before this thread goes on.
                forwarded_[side].fetch_add(1);
                cores[other]->send(delivery->payload, out);
                sendAll(out);
            }
        }
        // Asked again after receive(): if the datagram made this address the side's own, the other
        // side must not be offered it.
        if (known || speaksFrom(side)) return;
    }
}

void RelayServer::loop() {
    set_thread_name("Test relay");
    auto nextTimers = std::chrono::steady_clock::now() + kTimerPeriod;
    std::vector<uint8_t> buffer(65536);
    std::vector<Tunnel::TunnelDatagram> out;
    while (!stop_) {
        pollfd p{socket_, POLLIN, 0};
        if (::poll(&p, 1, 50) > 0) {
            sockaddr_storage address{};
            socklen_t length = sizeof address;
            // A datagram can be discarded between poll() and this call. Without MSG_DONTWAIT the
            // thread would then block here, and the destructor would hang in its join.
            const ssize_t n = ::recvfrom(socket_, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                         reinterpret_cast<sockaddr*>(&address), &length);
            if (n > 0) {
                take(buffer.data(), static_cast<size_t>(n),
                     Tunnel::TunnelEndpoint::of(reinterpret_cast<const sockaddr*>(&address), length));
            }
        }
        if (std::chrono::steady_clock::now() < nextTimers) continue;
        // Steps from the planned time, not from now, so late runs are made up one per turn: a run
        // due at 250 ms but reached at 800 ms is followed by those due at 500 and 750.
        nextTimers += kTimerPeriod;
        std::array<std::shared_ptr<Tunnel::TunnelCore>, 2> cores;
        {
            std::lock_guard lock(mutex_);
            cores = cores_;
        }
        for (const auto& core : cores) {
            if (!core) continue;
            core->updateTimers(out);
            sendAll(out);
        }
    }
}

}  // namespace Mirn::halvo_test

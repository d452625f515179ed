/*
 * Moves datagrams between a UDP socket and the protocol core: the core fills a list while it
 * works, and the calling thread sends that list afterwards. A second thread drives the core's
 * timers and sends through its own duplicate descriptor. Both descriptors refer to one socket, so
 * the source address is the same for either. Shutdown sets a flag, wakes that thread and joins it
 * before closing the descriptors it may still be using.
 */
#include "tunnel/tunnel.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "utils/log.h"
#include "utils/thread.h"

namespace Mirn::Tunnel {
namespace {

constexpr auto kTimerPeriod = std::chrono::milliseconds(250);

std::string local_address_text(int socketFd) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getsockname(socketFd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return "?";
    return TunnelEndpoint::of(reinterpret_cast<const sockaddr*>(&address), length).text();
}

}  // namespace

std::unique_ptr<Tunnel> Tunnel::create(const TunnelSettings& settings, int socketFd, std::optional<TunnelEndpoint> remote,
                                       TunnelClock clock, uint32_t handshakesPerSecond) {
    const int timerSocket = fcntl(socketFd, F_DUPFD_CLOEXEC, 0);
    if (timerSocket < 0) {
        // Logged before close(), which may overwrite errno. The socket was handed over with the
        // call, so it is closed on failure too.
        MIRN_LOG_ERRNO("Failed to clone socket");
        ::close(socketFd);
        return nullptr;
    }
    return std::unique_ptr<Tunnel>(new Tunnel(settings, socketFd, timerSocket, std::move(remote), std::move(clock), handshakesPerSecond));
}

Tunnel::Tunnel(const TunnelSettings& settings, int socketFd, int timerSocketFd, std::optional<TunnelEndpoint> remote,
               TunnelClock clock, uint32_t handshakesPerSecond)
    : core_(settings, std::move(remote), std::move(clock), handshakesPerSecond), socket_(socketFd), timerSocket_(timerSocketFd) {
    // Started in the body, once the core and both descriptors are initialised, because the loop
    // uses them.
    timers_ = std::thread([this] { timersLoop(); });
}

Tunnel::~Tunnel() {
    {
        // Setting the flag under the mutex keeps the notification from falling between the loop's
        // test of stop_ and its sleep, where it would be lost.
        std::lock_guard lock(stopMutex_);
        stop_ = true;
    }
    stopSignal_.notify_all();
    if (timers_.joinable()) timers_.join();
    ::close(timerSocket_);
    ::close(socket_);
}

void Tunnel::sendAll(int socketFd, std::vector<TunnelDatagram>& datagrams) {
    for (const TunnelDatagram& d : datagrams) {
        if (sendto(socketFd, d.bytes.data(), d.bytes.size(), MSG_NOSIGNAL, d.to.sockaddrPtr(), d.to.length) >= 0) continue;
        // Saved first, since the getsockname call made for the log text can overwrite errno.
        const int error = errno;
        if (error == EWOULDBLOCK || error == EAGAIN) {
            MIRN_LOG_TRACE("Would block sending from: %s to %s: %s", local_address_text(socketFd).c_str(), d.to.text().c_str(),
                           std::strerror(error));
        } else {
            MIRN_LOG_TRACE("Failed to send packet with link: %s. %s", local_address_text(socketFd).c_str(), std::strerror(error));
        }
    }
    datagrams.clear();
}

void Tunnel::send(std::span<const uint8_t> payload) {
    std::vector<TunnelDatagram> out;
    core_.send(payload, out);
    sendAll(socket_, out);
}

std::optional<TunnelDelivery> Tunnel::receiveDatagram(std::span<const uint8_t> datagram, const TunnelEndpoint& from) {
    std::vector<TunnelDatagram> out;
    std::optional<TunnelDelivery> delivery = core_.receive(datagram, from, out);
    sendAll(socket_, out);
    return delivery;
}

int Tunnel::cloneSocket() const {
    const int fd = fcntl(socket_, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) MIRN_LOG_ERRNO("Failed to clone the tunnel socket");
    return fd;
}

void Tunnel::timersLoop() {
    set_thread_name("Update WireGuard timers");
    std::vector<TunnelDatagram> out;
    std::unique_lock lock(stopMutex_);
    // A timeout yields false and runs one round; a set stop_ yields true and ends the loop.
    while (!stopSignal_.wait_for(lock, kTimerPeriod, [this] { return stop_; })) {
        // Released during the work so that the destructor can set stop_ while a round is still
        // running.
        lock.unlock();
        core_.updateTimers(out);
        sendAll(timerSocket_, out);
        lock.lock();
    }
}

}  // namespace Mirn::Tunnel

#include "plugins/halvo/halvo_client/relay_selector/pinger.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <map>

namespace Mirn::halvo_client {

bool PingResults::tryPush(PingResult result) {
    std::lock_guard lock(mutex_);
    if (results_.size() >= capacity_) return false;
    results_.push_back(std::move(result));
    return true;
}

std::optional<PingResult> PingResults::tryPop() {
    std::lock_guard lock(mutex_);
    if (results_.empty()) return std::nullopt;
    PingResult r = results_.front();
    results_.pop_front();
    return r;
}

void PingResults::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
}

bool PingResults::closed() const {
    std::lock_guard lock(mutex_);
    return closed_ && results_.empty();
}

std::array<uint8_t, 5> ping_datagram(uint16_t relayIndex, uint16_t sequence) {
    return {0xFD, static_cast<uint8_t>(relayIndex & 0xFF), static_cast<uint8_t>(relayIndex >> 8),
            static_cast<uint8_t>(sequence & 0xFF), static_cast<uint8_t>(sequence >> 8)};
}

std::optional<std::pair<uint16_t, uint16_t>> parse_ping_reply(const uint8_t* data, size_t size) {
    if (size != 4) return std::nullopt;
    return std::make_pair(static_cast<uint16_t>(data[0] | (data[1] << 8)), static_cast<uint16_t>(data[2] | (data[3] << 8)));
}

RelayPinger::RelayPinger(std::vector<halvo_shared::RelayInformation> relays, std::shared_ptr<PingResults> results,
                         uint16_t port)
    : relays_(std::move(relays)), results_(std::move(results)), port_(port) {
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
        results_->close();
        return;
    }
    thread_ = std::thread([this] { run(); });
}

RelayPinger::~RelayPinger() {
    if (wake_[1] >= 0) {
        const char stop = 1;
        [[maybe_unused]] ssize_t n = ::write(wake_[1], &stop, 1);
    }
    if (thread_.joinable()) thread_.join();
    for (int fd : wake_)
        if (fd >= 0) ::close(fd);
}

void RelayPinger::run() {
    using Clock = std::chrono::steady_clock;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) {
        if (fd >= 0) ::close(fd);
        results_->close();
        // Waits for the stop like a pinger whose socket works.
        pollfd stop{wake_[0], POLLIN, 0};
        while (::poll(&stop, 1, -1) < 0) {}
        return;
    }
    struct Sent {
        halvo_shared::RelayId id;
        Clock::time_point at;
    };
    std::map<std::pair<uint16_t, uint16_t>, Sent> sent;
    const size_t total = relays_.size() * kPingsPerRelay;
    const Clock::time_point start = Clock::now();
    size_t next = 0;
    for (;;) {
        const Clock::time_point now = Clock::now();
        while (next < total) {
            const Clock::time_point due = start + kPingInterval * (next == 0 ? 0 : static_cast<int64_t>(next - 1));
            if (due > now) break;
            const size_t relay = next / kPingsPerRelay;
            const auto index = static_cast<uint16_t>(relay);
            const auto sequence = static_cast<uint16_t>(next % kPingsPerRelay);
            const std::array<uint8_t, 5> ping = ping_datagram(index, sequence);
            sent[{index, sequence}] = Sent{relays_[relay].id, Clock::now()};
            const halvo_shared::IpAddress& ip = relays_[relay].ip;
            if (!ip.v6) {  // the IPv4 socket reaches no IPv6 relay: that ping is lost
                sockaddr_in to{};
                to.sin_family = AF_INET;
                to.sin_port = htons(port_);
                std::memcpy(&to.sin_addr, ip.ip.data(), 4);
                ::sendto(fd, ping.data(), ping.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
            }
            ++next;
        }
        int timeout = -1;
        if (next < total) {
            const Clock::time_point due = start + kPingInterval * static_cast<int64_t>(next - 1);
            timeout = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now()).count()) + 1;
            if (timeout < 0) timeout = 0;
        }
        pollfd fds[2] = {{wake_[0], POLLIN, 0}, {fd, POLLIN, 0}};
        if (::poll(fds, 2, timeout) < 0) continue;
        if (fds[0].revents != 0) break;
        if ((fds[1].revents & POLLIN) == 0) continue;
        for (;;) {
            uint8_t buffer[16];
            sockaddr_in from{};
            socklen_t fromLength = sizeof from;
            const ssize_t n = ::recvfrom(fd, buffer, sizeof buffer, MSG_TRUNC, reinterpret_cast<sockaddr*>(&from), &fromLength);
            if (n < 0) break;
            const Clock::time_point arrived = Clock::now();
            const auto key = parse_ping_reply(buffer, static_cast<size_t>(n));
            if (!key) continue;
            auto it = sent.find(*key);
            if (it == sent.end() || key->first >= relays_.size()) continue;
            // A reply counts only from the address and port the ping went to.
            const halvo_shared::IpAddress& ip = relays_[key->first].ip;
            if (ip.v6 || from.sin_family != AF_INET || ntohs(from.sin_port) != port_ ||
                std::memcmp(&from.sin_addr, ip.ip.data(), 4) != 0) {
                continue;
            }
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(arrived - it->second.at).count();
            results_->tryPush(PingResult{it->second.id, RoundTrip{static_cast<uint64_t>(ns / 1'000'000'000),
                                                                   static_cast<uint32_t>(ns % 1'000'000'000)}});
        }
    }
    ::close(fd);
}

}  // namespace Mirn::halvo_client

#include "p2p/local_candidates.h"

#include <ifaddrs.h>

#include <cerrno>
#include <cstring>

namespace Mirn::P2p {

SetupResult<std::vector<Adapter>> list_adapters() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return SetupError::io_errno(errno);
    std::vector<Adapter> adapters;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_addr || (a->ifa_addr->sa_family != AF_INET && a->ifa_addr->sa_family != AF_INET6)) continue;
        const socklen_t length = a->ifa_addr->sa_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
        SocketAddress address = SocketAddress::fromSockaddr(a->ifa_addr, length);
        address.setPort(0);
        Adapter* adapter = nullptr;
        for (Adapter& known : adapters) {
            if (known.name == a->ifa_name) adapter = &known;
        }
        if (!adapter) adapter = &adapters.emplace_back(Adapter{a->ifa_name, {}});
        adapter->addresses.push_back(address);
    }
    freeifaddrs(list);
    return adapters;
}

bool is_loopback_or_link_local(const SocketAddress& ip) {
    const std::string_view b = ip.ipBytes();
    if (ip.isIpv4()) {
        const auto b0 = static_cast<uint8_t>(b[0]);
        return b0 == 127 || (b0 == 169 && static_cast<uint8_t>(b[1]) == 254);
    }
    if (ip.isIpv6()) {
        static const char kLoopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
        return std::memcmp(b.data(), kLoopback, 16) == 0 ||
               (static_cast<uint8_t>(b[0]) == 0xFE && (static_cast<uint8_t>(b[1]) & 0xC0) == 0x80);
    }
    return false;
}

std::vector<SocketAddress> local_candidate_addresses(const std::vector<Adapter>& adapters,
                                                     const std::optional<std::string>& bindDevice,
                                                     const SetupSettings& settings) {
    std::vector<SocketAddress> out;
    for (const Adapter& adapter : adapters) {
        if (bindDevice && adapter.name != *bindDevice) continue;
        for (const SocketAddress& ip : adapter.addresses) {
            if (!settings.offerLocalAddresses && is_loopback_or_link_local(ip)) continue;
            bool excluded = false;
            for (const IpNetwork& network : settings.excludedSubnets) excluded = excluded || network.contains(ip);
            if (!excluded) out.push_back(ip);
        }
    }
    return out;
}

std::vector<LocalCandidate> bind_local_candidates(const std::vector<SocketAddress>& addresses) {
    std::vector<LocalCandidate> out;
    for (SocketAddress ip : addresses) {
        ip.setPort(0);
        auto socket = UdpSocket::create(ip);
        if (!socket) continue;
        const auto bound = socket->localAddress();
        if (!bound) continue;
        out.push_back(LocalCandidate{*bound, std::move(socket)});
    }
    return out;
}

SetupResult<std::vector<LocalCandidate>> gather_local_candidates(const SocketAddress& bindIp,
                                                                 const std::optional<std::string>& bindDevice,
                                                                 const SetupSettings& settings) {
    if (!bindIp.isUnspecifiedIp()) {
        SocketAddress ip = bindIp;
        ip.setPort(0);
        SetupError error;
        auto socket = UdpSocket::create(ip, &error);
        if (!socket) return error;
        std::vector<LocalCandidate> out;
        if (const auto bound = socket->localAddress()) out.push_back(LocalCandidate{*bound, std::move(socket)});
        return out;
    }
    auto adapters = list_adapters();
    if (!adapters) return SetupError::establish(adapters.error.detail);
    return bind_local_candidates(local_candidate_addresses(*adapters.value, bindDevice, settings));
}

}  // namespace Mirn::P2p

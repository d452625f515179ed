/*
 * Lists the machine's IPv4 adapter addresses: the system's list is turned into name and address
 * pairs, which a separate pure function filters and sorts.
 */
#include "network/network_utils.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <set>

#include "utils/log.h"

namespace Mirn {

std::vector<std::string> adapter_address_list(const std::vector<std::pair<std::string, std::string>>& addresses) {
    std::set<std::string> seenAdapters;
    std::set<std::string> result;
    for (const auto& [adapter, address] : addresses) {
        if (!seenAdapters.insert(adapter).second) continue;  // only an adapter's first address
        if (address != "127.0.0.1") result.insert(address);
    }
    return {result.begin(), result.end()};
}

std::vector<std::string> get_adapter_addresses() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        MIRN_LOG_ERROR("Failed to get adapter addresses");
        return {};
    }
    std::vector<std::pair<std::string, std::string>> addresses;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        // getifaddrs may report an interface without an address, so the pointer is tested before
        // the family.
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
        char text[INET_ADDRSTRLEN];
        const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
        if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) addresses.emplace_back(a->ifa_name, text);
    }
    // The pairs hold their own string copies, so the list can go before they are filtered.
    freeifaddrs(list);
    return adapter_address_list(addresses);
}

}  // namespace Mirn

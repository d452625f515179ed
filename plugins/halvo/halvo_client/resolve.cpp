#include "plugins/halvo/halvo_client/resolve.h"

#include <netdb.h>
#include <sys/socket.h>

#include <charconv>

namespace Mirn::halvo_client {
namespace {

// Host and port of "host:port" or "[v6]:port": the port after the last colon, 0 to 65535.
bool split_host_port(const std::string& address, std::string& host, std::string& port) {
    const size_t colon = address.rfind(':');
    if (colon == std::string::npos) return false;
    host = address.substr(0, colon);
    port = address.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    unsigned value = 0;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
    return !port.empty() && error == std::errc() && end == port.data() + port.size() && value <= 65535;
}

}  // namespace

bool resolve_with_system(const std::string& address, std::vector<Endpoint>& found, ResolveFailure& failure) {
    found.clear();
    std::string host, port;
    if (!split_host_port(address, host, port)) {
        failure = {"invalid socket address", "InvalidInput"};
        return false;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    const int status = getaddrinfo(host.c_str(), port.c_str(), &hints, &list);
    if (status != 0) {
        failure = {std::string("failed to lookup address information: ") + gai_strerror(status), "Uncategorized"};
        return false;
    }
    for (const addrinfo* a = list; a != nullptr; a = a->ai_next)
        if (const std::optional<Endpoint> e = endpoint_from(a->ai_addr)) found.push_back(*e);
    freeaddrinfo(list);
    return true;
}

std::string endpoints_text(const std::vector<Endpoint>& endpoints) {
    std::string text = "[";
    for (size_t i = 0; i < endpoints.size(); ++i) {
        if (i > 0) text += ", ";
        text += endpoints[i].text();
    }
    return text + "]";
}

}  // namespace Mirn::halvo_client

// The TCP side of a connection cycle: resolution, local bind and connect with a time-out, each
// failure logged and retried after a pause, with the next bind entry, for as long as it takes.

#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include <asio/experimental/awaitable_operators.hpp>

#include "plugin_sdk/log.h"
#include "plugins/halvo/halvo_client/resolve.h"
#include "plugins/halvo/halvo_client/tasks.h"

namespace Mirn::halvo_client {
namespace {

using namespace std::chrono_literals;
using asio::ip::tcp;
constexpr auto kRetryPause = 2s;
constexpr auto kConnectTimeout = 2s;
constexpr long long kConnectTimeoutMs = 2000;

// The names under which I/O errors are known by kind.
const char* error_kind(int error) {
    switch (error) {
    case ECONNREFUSED: return "ConnectionRefused";
    case ECONNRESET: return "ConnectionReset";
    case ECONNABORTED: return "ConnectionAborted";
    case ENETUNREACH: return "NetworkUnreachable";
    case EHOSTUNREACH: return "HostUnreachable";
    case ENETDOWN: return "NetworkDown";
    case EADDRINUSE: return "AddrInUse";
    case EADDRNOTAVAIL: return "AddrNotAvailable";
    case ETIMEDOUT: return "TimedOut";
    case EINVAL: return "InvalidInput";
    case EAFNOSUPPORT: return "Unsupported";
    case EACCES:
    case EPERM: return "PermissionDenied";
    case EPIPE: return "BrokenPipe";
    default: return "Uncategorized";
    }
}

std::string os_error_text(int error) { return std::string(std::strerror(error)) + " (os error " + std::to_string(error) + ")"; }

sockaddr_storage to_sockaddr(const halvo_shared::IpAddress& ip, uint16_t port, socklen_t& length) {
    sockaddr_storage storage{};
    if (!ip.v6) {
        auto* in = reinterpret_cast<sockaddr_in*>(&storage);
        in->sin_family = AF_INET;
        in->sin_port = htons(port);
        std::memcpy(&in->sin_addr, ip.ip.data(), 4);
        length = sizeof(sockaddr_in);
    } else {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(port);
        std::memcpy(&in6->sin6_addr, ip.ip.data(), 16);
        length = sizeof(sockaddr_in6);
    }
    return storage;
}

tcp::endpoint asio_endpoint(const Endpoint& e) {
    if (!e.v6) {
        asio::ip::address_v4::bytes_type bytes;
        std::memcpy(bytes.data(), e.ip.data(), 4);
        return {asio::ip::address_v4(bytes), e.port};
    }
    asio::ip::address_v6::bytes_type bytes;
    std::memcpy(bytes.data(), e.ip.data(), 16);
    return {asio::ip::address_v6(bytes, e.scopeId), e.port};
}

}  // namespace

asio::awaitable<Resolution> resolve_server(ClientCore& core, BlockingPool& pool) {
    std::shared_ptr<const ClientSystem> system = core.config.system ? core.config.system : system_services();
    auto job = [system, address = core.serverAddress] {
        Resolution r;
        r.ok = system->resolve(address, r.endpoints, r.failure);
        return r;
    };
    return pool.run<Resolution>(std::move(job));
}

asio::awaitable<TcpConnection> connect_to_server(ClientCore& core, BlockingPool& pool, const std::vector<BindEntry>& binds) {
    const std::string& address = core.serverAddress;
    MIRN_SDK_DEBUG(kUtilsTarget, "Connecting to %s", address.c_str());
    size_t bindIndex = 0;
    auto executor = co_await asio::this_coro::executor;
    for (;;) {
        // The rotation advances before it picks: a cycle's first attempt uses entry 1 of several.
        halvo_shared::IpAddress bindIp = ipv4_any();
        if (!binds.empty()) {
            bindIndex = (bindIndex + 1) % binds.size();
            bindIp = binds[bindIndex].address;
        }
        const std::string bindText = ip_address_text(bindIp);
        MIRN_SDK_DEBUG(kUtilsTarget, "Connecting on bind_ip: %s and bind_device: None", bindText.c_str());

        const Resolution resolution = co_await resolve_server(core, pool);
        if (!resolution.ok) {
            MIRN_SDK_ERROR(kUtilsTarget, "DNS lookup failed for %s: %s (kind: %s). Trying again...", address.c_str(),
                           resolution.failure.text.c_str(), resolution.failure.kind.c_str());
            co_await sleep_for(kRetryPause);
            continue;
        }
        MIRN_SDK_DEBUG(kUtilsTarget, "DNS lookup successful for %s, found %zu addresses: %s", address.c_str(),
                       resolution.endpoints.size(), endpoints_text(resolution.endpoints).c_str());
        if (resolution.endpoints.empty()) {
            MIRN_SDK_ERROR(kUtilsTarget, "DNS lookup returned empty address list for %s. Trying again...", address.c_str());
            co_await sleep_for(kRetryPause);
            continue;
        }
        const Endpoint server = resolution.endpoints.front();
        const std::string serverText = server.text();
        MIRN_SDK_DEBUG(kUtilsTarget, "Using first resolved address: %s", serverText.c_str());

        // Always IPv4, non-blocking and not inherited by child processes; an IPv6 bind or server
        // address fails below like any other attempt.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            const int error = errno;
            MIRN_SDK_ERROR(kUtilsTarget, "Failed to create socket with error %s. Trying again...", os_error_text(error).c_str());
            co_await sleep_for(kRetryPause);
            continue;
        }
        tcp::socket socket(executor);
        asio::error_code ec;
        socket.assign(tcp::v4(), fd, ec);
        if (ec) {
            ::close(fd);
            MIRN_SDK_ERROR(kUtilsTarget, "Failed to create socket with error %s. Trying again...", ec.message().c_str());
            co_await sleep_for(kRetryPause);
            continue;
        }
        socklen_t bindLength = 0;
        const sockaddr_storage local = to_sockaddr(bindIp, 0, bindLength);
        if (::bind(socket.native_handle(), reinterpret_cast<const sockaddr*>(&local), bindLength) != 0) {
            const int error = errno;
            MIRN_SDK_ERROR(kUtilsTarget, "Failed to bind ip to socket on address using bind_ip %s with error %s. Trying again...",
                           bindText.c_str(), os_error_text(error).c_str());
            co_await sleep_for(kRetryPause);
            continue;  // the socket closes with its scope
        }
        MIRN_SDK_DEBUG(kUtilsTarget, "Attempting to connect to %s with timeout of %lldms", serverText.c_str(), kConnectTimeoutMs);
        asio::steady_timer deadline(executor, kConnectTimeout);
        using namespace asio::experimental::awaitable_operators;
        auto outcome = co_await (socket.async_connect(asio_endpoint(server), kAsTuple) || deadline.async_wait(kAsTuple));
        if (outcome.index() == 1) {
            MIRN_SDK_ERROR(kUtilsTarget,
                           "Connection timeout after %lldms to server %s using bind_ip %s and bind_device None. Trying again...",
                           kConnectTimeoutMs, serverText.c_str(), bindText.c_str());
            co_await sleep_for(kRetryPause);
            continue;
        }
        const asio::error_code connectEc = std::get<0>(std::get<0>(outcome));
        if (connectEc) {
            const int error = connectEc.category() == asio::system_category() ? connectEc.value() : 0;
            const std::string text = error != 0 ? os_error_text(error) : connectEc.message();
            MIRN_SDK_ERROR(kUtilsTarget,
                           "Connection failed to server %s using bind_ip %s and bind_device None with error: %s (kind: %s). "
                           "Trying again...",
                           serverText.c_str(), bindText.c_str(), text.c_str(), error_kind(error));
            co_await sleep_for(kRetryPause);
            continue;
        }
        MIRN_SDK_DEBUG(kUtilsTarget, "Successfully connected to server: %s using bind_ip: %s and bind_device: None",
                       serverText.c_str(), bindText.c_str());
        co_return TcpConnection{std::move(socket), server, bindIp};
    }
}

}  // namespace Mirn::halvo_client

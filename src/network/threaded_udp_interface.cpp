#include "network/threaded_udp_interface.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "utils/log.h"
#include "utils/str.h"
#include "utils/thread.h"

namespace Mirn {
namespace {

constexpr size_t kReceiveBufferSize = 10000;

constexpr unsigned kBatch = 32;

void receive_loop(UdpPort* port, std::string name) {
    set_thread_name("%s", name.c_str());
    std::vector<uint8_t> buffer(kReceiveBufferSize * kBatch);
    mmsghdr messages[kBatch];
    iovec vectors[kBatch];
    sockaddr_in senders[kBatch];
    char senderText[INET_ADDRSTRLEN];
    while (port->running.load()) {
        for (unsigned i = 0; i < kBatch; ++i) {
            vectors[i] = {buffer.data() + i * kReceiveBufferSize, kReceiveBufferSize};
            messages[i] = {};
            messages[i].msg_hdr.msg_iov = &vectors[i];
            messages[i].msg_hdr.msg_iovlen = 1;
            messages[i].msg_hdr.msg_name = &senders[i];
            messages[i].msg_hdr.msg_namelen = sizeof senders[i];
        }
        // Blocks for the first datagram (up to the receive time-out), then takes what is queued.
        const int count = recvmmsg(port->socket, messages, kBatch, MSG_WAITFORONE, nullptr);
        for (int i = 0; i < count && port->callback; ++i) {
            // A datagram cut to the buffer (MSG_TRUNC) is not handed on.
            const size_t n = messages[i].msg_len;
            if (n == 0 || (messages[i].msg_hdr.msg_flags & MSG_TRUNC) != 0) continue;
            if (!inet_ntop(AF_INET, &senders[i].sin_addr, senderText, sizeof senderText)) senderText[0] = 0;
            port->callback(port->userData, buffer.data() + i * kReceiveBufferSize, static_cast<int32_t>(n), senderText,
                           ntohs(senders[i].sin_port));
        }
    }
    port->receiving = false;
}

bool fail(UdpPort* port, const char* message) {
    if (message) MIRN_LOG_ERROR("%s", message);
    if (port->socket >= 0) close(port->socket);
    delete port;
    return false;
}

}  // namespace

bool udp_open_port(UdpPort** handle, int32_t portNumber, UdpReceiveCallback callback, void* userData,
                   std::optional<uint32_t> bindAddress, UdpPortOptions options) {
    if (*handle != nullptr) {
        MIRN_LOG_ERROR("Udp handle was not nullptr - old handles must be closed before opening new ports!");
        return false;
    }
    const std::string name =
        options.threadName.empty() ? format_string("UDP Rx: %d", portNumber) : options.threadName;
    UdpPort* port = new UdpPort();
    port->callback = callback;
    port->userData = userData;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(portNumber));
    address.sin_addr.s_addr = bindAddress ? *bindAddress : htonl(INADDR_ANY);

    port->socket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (port->socket < 0) return fail(port, "Failed create socket");
    if (options.receiveBufferSize != 0 &&
        setsockopt(port->socket, SOL_SOCKET, SO_RCVBUF, &options.receiveBufferSize, sizeof(int32_t)) != 0) {
        return fail(port, "Failed to set socket option (SO_RCVBUF)");
    }
    timeval timeout{options.receiveTimeoutMs / 1000, (options.receiveTimeoutMs % 1000) * 1000};
    if (setsockopt(port->socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) != 0) {
        return fail(port, "Failed to set socket option (SO_RECVTIMEO)");
    }
    const int on = 1;
    if (options.reuseAddress && setsockopt(port->socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
        return fail(port, "Failed to set socket option (SO_REUSEADDR)");
    }
    if (options.broadcast && setsockopt(port->socket, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
        return fail(port, "Failed to set socket option (SO_BROADCAST)");
    }
    if (bind(port->socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return fail(port, nullptr);
    if (!options.multicastGroup.empty()) {
        ip_mreq request{};
        request.imr_multiaddr.s_addr = inet_addr(options.multicastGroup.c_str());
        request.imr_interface = address.sin_addr;
        if (!options.multicastInterface.empty()) request.imr_interface.s_addr = inet_addr(options.multicastInterface.c_str());
        if (setsockopt(port->socket, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof request) != 0) {
            MIRN_LOG_ERROR("Failed to join multicast group %s", options.multicastGroup.c_str());
            return fail(port, nullptr);
        }
    }
    port->running = true;
    port->receiving = true;
    port->thread = std::thread(receive_loop, port, name);
    *handle = port;
    return true;
}

bool udp_send(UdpPort* port, const char* address, int32_t destinationPort, const uint8_t* data, int32_t size) {
    if (!port || !address || !data || destinationPort < 1 || destinationPort > 65535 || size <= 0) return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(destinationPort));
    to.sin_addr.s_addr = inet_addr(address);
    return sendto(port->socket, data, static_cast<size_t>(size), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) >= 0;
}

bool udp_is_running(const UdpPort* port) { return port && port->receiving.load(); }

bool udp_get_socket_info(UdpPort* port, int32_t* portOut, std::string* addressOut) {
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (getsockname(port->socket, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        MIRN_LOG_ERROR("Error getting socket info (in getsockname)");
        return false;
    }
    char text[256];
    if (!inet_ntop(AF_INET, &local.sin_addr, text, sizeof text)) {
        MIRN_LOG_ERROR("Error getting socket info (in inet_ntop)");
        return false;
    }
    if (portOut) *portOut = ntohs(local.sin_port);
    if (addressOut) *addressOut = text;
    return true;
}

void udp_close_port(UdpPort* port) {
    if (!port) return;
    port->running = false;
    if (port->thread.joinable()) port->thread.join();
    close(port->socket);
    delete port;
}

}  // namespace Mirn

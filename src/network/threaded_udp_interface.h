#pragma once
// A UDP port with its own receive thread that hands every datagram to a callback, and sends to
// IPv4 addresses: the transport of the GigE Vision discovery, command and stream channels. No
// global state; every open port is one record the caller holds through a pointer.
//
// Threads: the callback runs on the port's receive thread ("UDP Rx: <port>" unless named) and
// takes its own locks; udp_send and udp_get_socket_info may be called from any thread while
// the port is open; a datagram over 10000 bytes is not handed on. The trap: udp_close_port must
// not be called from the port's own callback (it joins that thread); closing waits at most one
// receive time-out plus the callback. The receive thread takes up to 32 datagrams per system
// call (recvmmsg), so a burst of stream packets costs one wake-up, not one per datagram.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>

namespace Mirn {

// senderAddress is the sender's dotted IPv4 address (valid during the call), senderPort its port.
using UdpReceiveCallback = bool (*)(void* userData, const uint8_t* data, int32_t size, const char* senderAddress,
                                    int32_t senderPort);

struct UdpPortOptions {
    int32_t receiveBufferSize = 0;  // SO_RCVBUF when not 0
    int32_t receiveTimeoutMs = 100;  // bounds the receive thread's wait (and closing)
    std::string threadName;          // empty: "UDP Rx: <port>"
    bool reuseAddress = false;
    bool broadcast = false;
    std::string multicastGroup;      // dotted IPv4; joined when not empty
    std::string multicastInterface;  // dotted IPv4 of the joining interface; empty: the bound address
};

struct UdpPort {
    std::atomic<bool> running{false};
    std::atomic<bool> receiving{false};
    std::thread thread;
    UdpReceiveCallback callback = nullptr;
    void* userData = nullptr;
    int socket = -1;
};

// Opens `port` (0: the system chooses) on `bindAddress` (network byte order, as parse_ipv4
// gives it; none: any address) and starts the receive thread. *handle must be null; on failure
// it stays null, the reason is logged and everything made is released.
bool udp_open_port(UdpPort** handle, int32_t port, UdpReceiveCallback callback, void* userData,
                   std::optional<uint32_t> bindAddress, UdpPortOptions options);
// True when the datagram was handed to the socket. False without sending for a null port,
// address or data, a destination port outside 1..65535 or a size below 1.
bool udp_send(UdpPort* port, const char* address, int32_t destinationPort, const uint8_t* data, int32_t size);
bool udp_is_running(const UdpPort* port);
// The local port and dotted address the socket is bound to.
bool udp_get_socket_info(UdpPort* port, int32_t* portOut, std::string* addressOut);
// Stops the receive thread, closes the socket and frees the record; null is ignored.
void udp_close_port(UdpPort* port);

}  // namespace Mirn

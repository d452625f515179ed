#pragma once
// A port forward of the test's own, as a vehicle's host runs in front of a computer in a
// container or behind a proxy: it listens on a port of its own choice on every address of the
// network namespace of the thread that makes it, and passes each connection on to <host>:<target>
// there (an address of this host), reading both ways as
// soon as bytes come (so the link on this host sees a prompt local peer, whatever the computer
// behind does). One connection at a time. Threads: its own pump thread.

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace Mirn::Test {

class TcpRelay {
public:
    TcpRelay(const std::string& host, uint16_t target);
    ~TcpRelay();
    TcpRelay(const TcpRelay&) = delete;
    TcpRelay& operator=(const TcpRelay&) = delete;
    bool listening() const { return listener_ >= 0; }
    uint16_t port() const { return port_; }

private:
    void pump();

    int listener_ = -1;
    std::string host_;
    uint16_t target_ = 0;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace Mirn::Test

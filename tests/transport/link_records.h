#pragma once
// Link settings records for the network manager tests (links on 127.0.0.1 without peer-to-peer
// set-up) and a bounded wait for what their threads do.

#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

#include "generated_settings/network_manager_settings.h"

namespace Mirn::Transport::TestSupport {

inline Config::LinkSettings responder(uint16_t port) {
    Config::LinkSettings s;
    s.mode = Config::LinkMode::receiver;
    s.receive_port = port;
    s.bind_ip = "127.0.0.1";
    s.p2p_settings.enable = false;
    return s;
}

inline Config::LinkSettings initiator(uint16_t destinationPort) {
    Config::LinkSettings s;
    s.mode = Config::LinkMode::sender;
    s.destination_ip = "127.0.0.1";
    s.destination_port = destinationPort;
    s.bind_ip = "127.0.0.1";
    s.p2p_settings.enable = false;
    return s;
}

// Polls every 5 ms until the condition holds or the time is up; the condition's last answer.
inline bool wait_until(const std::function<bool()>& condition,
                       std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return condition();
}

}  // namespace Mirn::Transport::TestSupport

#pragma once
// Waits for what another thread (the gamepad thread, the 3D mouse's thread) publishes: true as
// soon as the condition holds, false after 10 s without it.

#include <chrono>
#include <functional>
#include <thread>

namespace Mirn::TestUtil {

inline bool eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return condition();
}

}  // namespace Mirn::TestUtil

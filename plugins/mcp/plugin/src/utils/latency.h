#pragma once
// The plain network round trip between operator station and vehicle. On the operator each vehicle's
// Pinger thread sends its clock (8 bytes, u64 ms little-endian) on "<uuid>:PING_MESSAGE_ID" every
// 200 ms and turns every echo on "<uuid>:PONG_MESSAGE_ID" into a round trip in `latency()` (all ones
// until the first echo). On the vehicle the PingResponder thread echoes every ping unchanged.
// Both use the com channels of the global function table, which any thread may call.
// Threads: start/stop on the render thread; stop joins within one 10 ms receive. A thread that
// cannot be created throws (the calling callback's guard reports the crash).

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace Mirn::Mcp {

inline constexpr uint64_t kNoLatency = ~uint64_t{0};
inline constexpr int32_t kComTimedOut = -1;

// A receive that failed without waiting (no link, no host entry) waits out the 10 ms itself, so
// that the receiving threads do not spin.
void pace_failed_receive(int32_t code);

// The latency an echo of `sentMs` received at `nowMs` gives: 0 for a value from the future.
constexpr uint64_t echo_latency(uint64_t nowMs, uint64_t sentMs) { return sentMs > nowMs ? 0 : nowMs - sentMs; }

class Pinger {
public:
    explicit Pinger(const std::string& vehicleUuid);
    ~Pinger() { stop(); }
    Pinger(const Pinger&) = delete;
    Pinger& operator=(const Pinger&) = delete;
    // Idempotent.
    void stop();
    uint64_t latency() const { return latency_->load(std::memory_order_relaxed); }
    // Milliseconds since the last echo arrived (that `latency()` is of); nothing before the first.
    std::optional<uint64_t> msSinceEcho() const;

private:
    static constexpr int64_t kNoEcho = INT64_MIN;
    std::shared_ptr<std::atomic<bool>> running_;
    std::shared_ptr<std::atomic<uint64_t>> latency_;
    std::shared_ptr<std::atomic<int64_t>> lastEcho_;  // steady-clock ticks of the last echo
    std::thread thread_;
};

class PingResponder {
public:
    PingResponder();
    ~PingResponder() { stop(); }
    PingResponder(const PingResponder&) = delete;
    PingResponder& operator=(const PingResponder&) = delete;
    void stop();

private:
    std::shared_ptr<std::atomic<bool>> running_;
    std::thread thread_;
};

}  // namespace Mirn::Mcp

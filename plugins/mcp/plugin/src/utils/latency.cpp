/*
 * Measures the round trip by sending a clock value out and subtracting it when it comes back. One
 * loop sends pings and reads echoes on channels prefixed with the vehicle's uuid; the other
 * returns each ping on the unprefixed channels. Since the sender's own clock value returns, the
 * two machines need no common clock. Results reach other threads through shared atomics, and a
 * shared flag ends each loop.
 */
#include "plugins/mcp/plugin/src/utils/latency.h"

#include <cstring>
#include <variant>

#include "plugin_sdk/async_com_channel.h"
#include "plugin_sdk/guard.h"
#include "plugin_sdk/log.h"
#include "plugins/mcp/mcp_shared/messages.h"
#include "plugins/mcp/plugin/src/utils/timing.h"

namespace Mirn::Mcp {
namespace {

// Ten milliseconds, given in nanoseconds. It also limits how long a loop waits in one receive
// before it looks at its running flag again.
constexpr Sdk::ComTimeout kWait{0, 10000000};

}  // namespace

void pace_failed_receive(int32_t code) {
    // A timeout has already used up its 10 ms, so only other codes sleep here.
    if (code != kComTimedOut) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

namespace {

uint64_t from_le(const Sdk::ComMessage& m) {
    uint64_t v = 0;
    // Least significant byte first, matching to_le: bytes 2C 01 followed by zeros give 300.
    for (size_t i = 0; i < 8; ++i) v |= uint64_t{m[i]} << (8 * i);
    return v;
}

Sdk::ComMessage to_le(uint64_t v) {
    Sdk::ComMessage m{};
    for (size_t i = 0; i < 8; ++i) m[i] = static_cast<uint8_t>(v >> (8 * i));
    return m;
}

void ping_loop(std::string uuid, std::shared_ptr<std::atomic<bool>> running,
               std::shared_ptr<std::atomic<uint64_t>> latency, std::shared_ptr<std::atomic<int64_t>> lastEcho) {
    const std::string pingChannel = uuid + ":" + std::string(mcp::kPingChannel);
    const std::string pongChannel = uuid + ":" + std::string(mcp::kPongChannel);
    // Pings carry milliseconds since this point, so the values mean something only to this run of
    // the loop.
    const auto clockStart = SteadyClock::now();
    auto lastPing = clockStart;
    auto nowMs = [&] { return whole_ms(SteadyClock::now() - clockStart); };
    while (running->load()) {
        auto echo = Sdk::AsyncComChannelApi::receive(pongChannel, kWait);
        if (const auto* m = std::get_if<Sdk::ComMessage>(&echo)) {
            // An echo carrying 1200 that arrives at 1235 stores 35.
            latency->store(echo_latency(nowMs(), from_le(*m)));
            lastEcho->store(SteadyClock::now().time_since_epoch().count());
        } else {
            pace_failed_receive(std::get<int32_t>(echo));
        }
        const auto now = SteadyClock::now();
        // Checked after every receive, whether it brought an echo or failed, so pings go on while
        // no echo arrives. Only one ping goes out per pass, and the first waits until the interval
        // since the loop's start is due.
        if (ping_due(now - lastPing)) {
            lastPing = now;
            Sdk::AsyncComChannelApi::send(pingChannel, to_le(nowMs()));
            Sdk::AsyncComChannelApi::flush();
        }
    }
}

void ping_responder_loop(std::shared_ptr<std::atomic<bool>> running) {
    while (running->load()) {
        auto ping = Sdk::AsyncComChannelApi::receive(mcp::kPingChannel, kWait);
        if (const auto* m = std::get_if<Sdk::ComMessage>(&ping)) {
            Sdk::AsyncComChannelApi::send(mcp::kPongChannel, *m);
            Sdk::AsyncComChannelApi::flush();
        } else {
            pace_failed_receive(std::get<int32_t>(ping));
        }
    }
}

// A thread body ended by a fault is reported by guarded_thread itself; stop() only joins.
void stop_thread(std::atomic<bool>& running, std::thread& thread) {
    // The flag must be cleared before the join, or the loop would never end and the join would
    // block. A second call finds the thread no longer joinable and does nothing more.
    running.store(false);
    if (thread.joinable()) thread.join();
}

}  // namespace

Pinger::Pinger(const std::string& vehicleUuid)
    : running_(std::make_shared<std::atomic<bool>>(true)),
      latency_(std::make_shared<std::atomic<uint64_t>>(kNoLatency)),
      lastEcho_(std::make_shared<std::atomic<int64_t>>(kNoEcho)) {
    // The thread holds its own copies of the uuid and the shared pointers and never touches the
    // Pinger itself. It starts after the members above are initialised.
    thread_ = std::thread([uuid = vehicleUuid, running = running_, latency = latency_, lastEcho = lastEcho_]() mutable {
        Sdk::guarded_thread([&] { ping_loop(std::move(uuid), running, latency, lastEcho); });
    });
}

std::optional<uint64_t> Pinger::msSinceEcho() const {
    const int64_t at = lastEcho_->load(std::memory_order_relaxed);
    if (at == kNoEcho) return std::nullopt;
    // Rebuilds the time point from the raw ticks that ping_loop stored, which works because both
    // sides use the same steady clock in one process.
    return whole_ms(SteadyClock::now() - SteadyClock::time_point(SteadyClock::duration(at)));
}

void Pinger::stop() { stop_thread(*running_, thread_); }

PingResponder::PingResponder() : running_(std::make_shared<std::atomic<bool>>(true)) {
    thread_ = std::thread([running = running_] { Sdk::guarded_thread([&] { ping_responder_loop(running); }); });
}

void PingResponder::stop() { stop_thread(*running_, thread_); }

}  // namespace Mirn::Mcp

#pragma once
// The time rules of the control pipeline, in one place so that their edges can be checked without
// a clock: each takes an elapsed monotonic duration. "Whole milliseconds" drop the rest below one.
// Pure functions; any thread.

#include <chrono>
#include <cstdint>

namespace Mirn::Mcp {

using Nanos = std::chrono::nanoseconds;
using SteadyClock = std::chrono::steady_clock;

constexpr uint64_t whole_ms(Nanos elapsed) {
    return elapsed.count() <= 0 ? 0 : static_cast<uint64_t>(elapsed.count() / 1000000);
}
// Controls leave at most every 10 ms.
constexpr bool send_throttled(Nanos sinceLastSend) { return whole_ms(sinceLastSend) < 10; }
// Exactly one second is still in time, for feedback and for control messages.
constexpr bool over_one_second(Nanos elapsed) { return elapsed > std::chrono::seconds(1); }
// A host frame loop is slow when its frames are more than 500 ms apart (exactly 500 is not).
constexpr bool streamer_slow(Nanos sinceLastUpdate) { return sinceLastUpdate > std::chrono::milliseconds(500); }
// A camera is missing when its current frame is more than 500 ms past its last valid one.
constexpr bool camera_missing(uint64_t lastValidNs, uint64_t currentNs) { return currentNs - lastValidNs > 500000000u; }
// A ping leaves when more than 200 ms passed since the last one.
constexpr bool ping_due(Nanos sinceLastPing) { return sinceLastPing > std::chrono::milliseconds(200); }
// The vehicle computer's command writer: a command after every forwarded control and after every
// 10 ms without one. The next pass without a control is due 10 ms after the one before was due,
// not after it ran: a wake-up that came late (a busy machine) would otherwise add its lateness
// to every period, and 5 ms late each time is 67 commands a second. A pass that took a control
// starts the 10 ms again; a wake-up later than whole periods skips them rather than sending a
// burst to catch up (the newest command is all the computer needs).
inline constexpr Nanos kCommandPeriod{10000000};
constexpr Nanos next_command_due(Nanos due, Nanos now, bool tookControl) {
    if (tookControl) return now + kCommandPeriod;
    if (now < due) return due;  // woken early, without a control: the same pass is still due
    return due + kCommandPeriod * ((now - due) / kCommandPeriod + 1);
}
// A forwarded control older than this is reported as "Internal Error (1)".
inline constexpr Nanos kMaxControlAge{500000000};

}  // namespace Mirn::Mcp

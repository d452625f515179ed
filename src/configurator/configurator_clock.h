#pragma once
// The monotonic clock of the configurator's state records: nanoseconds, time_now_ns unless a
// test gives its own (its time-outs are then stepped by hand). Any thread.

#include <cstdint>
#include <functional>

namespace Mirn::configurator {

using MonotonicClock = std::function<uint64_t()>;

// `clock`, or time_now_ns when it is empty.
MonotonicClock clock_or_default(MonotonicClock clock);

}  // namespace Mirn::configurator

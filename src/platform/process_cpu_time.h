#pragma once
// The CPU time a process has used, for watches that tell a process that is slow (a busy machine
// gives it little time) from one that hangs: wall time alone cannot, CPU time and its progress can.

#include <sys/types.h>

#include <cstdint>
#include <optional>

namespace Mirn::Platform {

// The CPU time (user and system, of all its threads) the process has used since its start, in
// seconds at the kernel's tick (10 ms); nothing when it cannot be read (the process is gone).
// The same value twice means the process used no CPU time in between.
std::optional<double> process_cpu_seconds(pid_t pid);

// When the process was started, on the realtime clock in nanoseconds since the epoch (to the
// kernel's tick); nothing when it does not run. With a pid, it tells a process from a later one
// that took over its number.
std::optional<int64_t> process_started_ns(pid_t pid);

// How many cores this process may run on (its affinity), at least 1. A child started from here
// inherits it, and llvmpipe starts one rasteriser thread for each.
int usable_core_count();

}  // namespace Mirn::Platform

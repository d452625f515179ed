/*
 * Derives a process's CPU time and start moment from its stat line, and counts the cores the
 * caller may run on. Both process queries go through stat_of, which reads the line afresh each
 * time, and convert kernel ticks with the rate from sysconf.
 */
#include "platform/process_cpu_time.h"

#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "platform/detail/proc_files.h"

namespace Mirn::Platform {
namespace {

std::optional<detail::ProcessStat> stat_of(pid_t pid) {
    std::string text;
    if (!detail::read_proc_file("/proc/" + std::to_string(pid) + "/stat", text, 4096)) return std::nullopt;
    return detail::parse_process_stat(text);
}

}  // namespace

std::optional<double> process_cpu_seconds(pid_t pid) {
    static const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    if (pid <= 0 || ticksPerSecond <= 0) return std::nullopt;
    const std::optional<detail::ProcessStat> stat = stat_of(pid);
    if (!stat) return std::nullopt;
    // 150 user and 50 system ticks at 100 per second give 2.0 seconds.
    return static_cast<double>(stat->userTicks + stat->systemTicks) / static_cast<double>(ticksPerSecond);
}

std::optional<int64_t> process_started_ns(pid_t pid) {
    static const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    if (pid <= 0 || ticksPerSecond <= 0) return std::nullopt;
    const std::optional<detail::ProcessStat> stat = stat_of(pid);
    if (!stat) return std::nullopt;
    // The start is counted in ticks after boot; the boot's moment on the realtime clock is the
    // realtime clock less the time since boot (suspended time included).
    timespec boot{}, real{};
    clock_gettime(CLOCK_BOOTTIME, &boot);
    clock_gettime(CLOCK_REALTIME, &real);
    // The nanosecond difference may be negative: 1000.2 s less 300.5 s is 700 s minus 0.3 s,
    // giving 699.7 s.
    const int64_t bootedAt = (real.tv_sec - boot.tv_sec) * 1000000000LL + (real.tv_nsec - boot.tv_nsec);
    return bootedAt + static_cast<int64_t>(stat->startTicks) * (1000000000LL / ticksPerSecond);
}

int usable_core_count() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // 0 stands for the calling thread; a failed query is reported as one core.
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    const int count = CPU_COUNT(&set);
    return count > 0 ? count : 1;
}

}  // namespace Mirn::Platform

#include "platform/process_cpu_time.h"

#include <sched.h>
#include <unistd.h>

#include <string>

#include "platform/detail/proc_files.h"

namespace Mirn::Platform {

std::optional<double> process_cpu_seconds(pid_t pid) {
    static const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    if (pid <= 0 || ticksPerSecond <= 0) return std::nullopt;
    std::string text;
    if (!detail::read_proc_file("/proc/" + std::to_string(pid) + "/stat", text, 4096)) return std::nullopt;
    const std::optional<detail::ProcessStat> stat = detail::parse_process_stat(text);
    if (!stat) return std::nullopt;
    return static_cast<double>(stat->userTicks + stat->systemTicks) / static_cast<double>(ticksPerSecond);
}

int usable_core_count() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    const int count = CPU_COUNT(&set);
    return count > 0 ? count : 1;
}

}  // namespace Mirn::Platform

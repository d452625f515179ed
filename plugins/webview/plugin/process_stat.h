#pragma once
// One number of a process's /proc/PID/stat line, by its field number as proc(5) counts them
// (14: user CPU time, 15: system CPU time, both in clock ticks; 22: the start, in clock ticks
// after boot). The name in parentheses may hold blanks and ')': fields are counted after its
// last ')'. Any thread.

#include <sys/types.h>

#include <optional>

namespace Mirn::Webview {

// Nothing when the line cannot be read (the process is gone) or has no such field; `field` >= 3.
std::optional<unsigned long long> process_stat_number(pid_t pid, int field);

}  // namespace Mirn::Webview

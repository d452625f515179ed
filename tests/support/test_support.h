#pragma once
// Helpers shared by the test executables.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>
#include <sys/types.h>

namespace Mirn::TestUtil {

// A fresh folder under the process's test root, removed when the process ends.
std::string make_temp_dir(const char* name);

// The per-process test root; LOCALAPPDATA points at <root>/localappdata/.
const std::string& test_root();

// The folders a program keeps per user, per machine and for temporary files, all made inside
// `base`: HOME, XDG_DATA_HOME, XDG_CONFIG_HOME, XDG_CACHE_HOME, XDG_RUNTIME_DIR (0700),
// LOCALAPPDATA, ProgramData, TEMP, TMP and TMPDIR, as (name, value) pairs. The test main gives
// them to every test process (and so to every program it starts), the station launcher to each
// station of its own, so that no test reads or writes the real user's folders or what another
// test left there.
using EnvVars = std::vector<std::pair<std::string, std::string>>;
EnvVars private_user_folders(const std::string& base);
// setenv of each pair.
void set_env(const EnvVars& vars);

// Sets (or, with nullptr, removes) environment variables for its lifetime and puts back what
// was there before: a test that changes a variable leaves the test main's value for the tests
// that follow in the same process.
class ScopedEnv {
public:
    explicit ScopedEnv(std::initializer_list<std::pair<const char*, const char*>> vars);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> before_;
};

// Whole file as text; empty when missing. Reads /proc files too (they report no size): one of a
// process that ends while it is read comes back empty or cut short, never as an exception.
std::string read_text(const std::string& path);
void write_text(const std::string& path, const std::string& text);
// What the shell command `command` writes to its standard output (its own redirections decide
// the rest); empty when it cannot be run.
std::string shell_output(const std::string& command);

// How often `what` occurs in `text`, counting occurrences that do not overlap.
size_t count_of(const std::string& text, const std::string& what);
// The control bytes of `text` (C0 and DEL) that are not a tab or a line's end (LF, CR LF): what a
// terminal that shows the text would take as a command.
size_t raw_control_bytes(const std::string& text);
// Seconds since the epoch of a log line's leading time stamp ("2026-12-19T09:03:45.115Z", the
// program's logs); -1 when it has none. The log is flushed every 3 s (errors at once), so a line's
// own time, not the moment a test reads it, says when it happened.
double log_line_time(const std::string& line);

// Whether the machine runs more than it has cores for this process: the load of the last minute
// (/proc/loadavg) at or above the cores this process may run on. A bound on the time a frame or a
// step takes holds on a machine that is not; where it is busy, the work's own CPU time says more.
bool machine_busy();

// A shell function for the scripts that tests run with /bin/sh (dash): `end_child SIGNAL PID`
// sends SIGNAL to PID only while that is still a child of this shell, running or not reaped yet.
// A background job that ended on its own was reaped at the shell's next wait for a foreground
// command, and its number may have gone to any process since (a station of another test or of
// another run of the suite): `kill $PID` would signal that one. dash reaps only while it waits, and
// the look (a builtin read of /proc) and the kill are builtins, so nothing is reaped between them.
inline constexpr const char* kShellEndChild =
    "end_child() { s=; { read -r s < \"/proc/$2/stat\"; } 2>/dev/null || s=; s=${s##*) }; s=${s#? }; "
    "if [ \"${s%% *}\" = \"$$\" ]; then kill -\"$1\" \"$2\" 2>/dev/null || :; fi; }; ";

// Polls `condition` every 50 ms for up to `seconds`; its last answer.
bool wait_for(const std::function<bool()>& condition, double seconds);

// The ids of this process's threads named `name`, compared as the kernel keeps a name (its first
// 15 bytes): the way a test sees that a product's thread has started or ended.
std::vector<pid_t> threads_named(const std::string& name);

// Whether a socket on this machine is bound to `port`, from the kernel's table `table`
// ("/proc/net/tcp", "/proc/net/udp"), in `state` (its code there: 0x0A a listening TCP socket;
// -1 any): the way a test sees that a peer it started is ready to be called, without calling it.
bool port_bound(const char* table, uint16_t port, int state = -1);

// The calling thread plays the render thread from here on (names it once; later calls on the
// same thread do nothing). Render-thread-only code checks the role.
void ensure_render_thread();

// The VmFlags of the mapping of this process that holds `address` ("rd wr mr mw me dd ac"), as
// /proc/self/smaps shows them; empty when no mapping holds it.
std::string vm_flags_of(const void* address);

// How long the calling thread has been asleep since construction: its wall time less the time it
// ran and the time it waited in the run queue for a core (/proc/thread-self/schedstat). A call
// that must never wait is judged by this, not by its wall time, which a busy machine stretches
// however little the call waits. Read on the thread that made it. Without schedstat the whole
// wall time counts as asleep.
class ThreadSleep {
public:
    ThreadSleep();
    std::chrono::nanoseconds slept() const;

private:
    std::chrono::steady_clock::time_point start_;
    std::chrono::nanoseconds awake_{};  // run and run-queue time at construction
};

}  // namespace Mirn::TestUtil

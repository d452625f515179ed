/*
 * Helpers the tests share: private folders and environment variables, small text files, and what
 * the kernel tells about this process under /proc. The folders hang from one root per process,
 * made on the first call of test_root(). Most readers of /proc answer a missing or unreadable file
 * with a fallback value instead of an error, so a caller must know which value that is.
 */
#include "support/test_support.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include "utils/thread.h"

namespace Mirn::TestUtil {
namespace {

std::string create_root() {
    // mkdtemp replaces the six X in place, so the name needs a writable buffer.
    std::string templ = (std::filesystem::temp_directory_path() / "mirn_test_XXXXXX").string();
    char* made = mkdtemp(templ.data());
    if (!made) std::abort();
    return std::string(made) + "/";
}

}  // namespace

const std::string& test_root() {
    static const std::string root = create_root();
    return root;
}

// Creates the folders but leaves the environment alone; set_env() applies the returned list. An
// empty base stays empty, which makes the paths relative to the working directory.
EnvVars private_user_folders(const std::string& base) {
    const std::string root = base.empty() || base.back() == '/' ? base : base + "/";
    const std::string home = root + "home/";
    const std::string temp = root + "tmp";
    EnvVars vars = {{"HOME", home},
                    {"XDG_DATA_HOME", home + ".local/share"},
                    {"XDG_CONFIG_HOME", home + ".config"},
                    {"XDG_CACHE_HOME", home + ".cache"},
                    {"XDG_RUNTIME_DIR", root + "run"},
                    {"LOCALAPPDATA", root + "localappdata"},
                    {"ProgramData", root + "programdata"},
                    {"TEMP", temp},
                    {"TMP", temp},
                    {"TMPDIR", temp}};
    for (const auto& [name, path] : vars) std::filesystem::create_directories(path);
    // Programs refuse a runtime folder that others may enter (PulseAudio, D-Bus, GTK).
    ::chmod((root + "run").c_str(), 0700);
    return vars;
}

void set_env(const EnvVars& vars) {
    for (const auto& [name, value] : vars) ::setenv(name.c_str(), value.c_str(), 1);
}

ScopedEnv::ScopedEnv(std::initializer_list<std::pair<const char*, const char*>> vars) {
    for (const auto& [name, value] : vars) {
        const char* was = std::getenv(name);
        // Copied before the change, since setenv may invalidate what getenv returned. nullopt
        // marks a variable that was unset, as distinct from one set to an empty string.
        before_.emplace_back(name, was ? std::optional<std::string>(was) : std::nullopt);
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
}

ScopedEnv::~ScopedEnv() {
    // Backwards, so that a variable listed twice ends with its first saved value: with A=1 and the
    // list A=2, A=3, the saved values are 1 and 2, and 1 is restored last.
    for (auto it = before_.rbegin(); it != before_.rend(); ++it) {
        if (it->second) ::setenv(it->first.c_str(), it->second->c_str(), 1);
        else ::unsetenv(it->first.c_str());
    }
}

std::string make_temp_dir(const char* name) {
    static std::atomic<int> counter{0};
    // One counter serves all names, so a repeated name still gets a new folder: log_0/, then
    // log_1/.
    std::string dir = test_root() + name + "_" + std::to_string(counter++) + "/";
    std::filesystem::create_directories(dir);
    return dir;
}

// Captures standard output only; the exit status is dropped, and a pipe that cannot be opened
// gives an empty string.
std::string shell_output(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_text(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

void ensure_render_thread() {
    if (get_thread_role() != kThreadRender) set_thread_info("test render", kThreadRender);
}

size_t raw_control_bytes(const std::string& text) {
    size_t n = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // A carriage return passes only right before a newline: "a\r\nb\rc" counts one. The
        // unsigned cast above keeps UTF-8 bytes from 0x80 up out of the count.
        const bool lineEnd = c == '\n' || (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n');
        n += ((c < 0x20 && c != '\t' && !lineEnd) || c == 0x7F) ? 1 : 0;
    }
    return n;
}

size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    // Resumes after the whole match, so "aa" is found once in "aaa". The searched text must not be
    // empty, or the position would never advance.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

bool machine_busy() {
    double load = 0;
    std::ifstream in("/proc/loadavg");
    if (!(in >> load)) return true;
    cpu_set_t cores;
    CPU_ZERO(&cores);
    // Counts the cores this process may run on, not those of the machine: bound to 2 cores, a load
    // of 2.0 is already busy.
    const int usable = sched_getaffinity(0, sizeof cores, &cores) == 0 ? CPU_COUNT(&cores) : 1;
    return load >= static_cast<double>(usable);
}

double log_line_time(const std::string& line) {
    std::tm tm{};
    int millis = 0;
    if (std::sscanf(line.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3dZ", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
                    &tm.tm_min, &tm.tm_sec, &millis) != 7) {
        return -1.0;
    }
    // tm counts years from 1900 and months from 0, and timegm reads the fields as UTC:
    // 1970-01-02T00:00:01.250Z gives 86401.25.
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    return static_cast<double>(timegm(&tm)) + millis / 1000.0;
}

bool wait_for(const std::function<bool()>& condition, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // One last look after the deadline, so a condition met during the final sleep counts and a
    // wait of 0 seconds still checks once.
    return condition();
}

std::vector<pid_t> threads_named(const std::string& name) {
    // Linux keeps at most 15 characters of a thread's name, so a longer one is compared by its
    // start.
    const std::string kept = name.substr(0, 15);
    std::vector<pid_t> ids;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::string comm = read_text((task.path() / "comm").string());
        if (!comm.empty() && comm.back() == '\n') comm.pop_back();
        // A thread that ended while the folder was read has no name left: it is not counted.
        if (comm == kept) ids.push_back(static_cast<pid_t>(std::stol(task.path().filename().string())));
    }
    return ids;
}

bool port_bound(const char* table, uint16_t port, int state) {
    std::ifstream lines(table);
    std::string line;
    char local[64];
    char wanted[16];
    // The table prints ports as four hex digits after the address: 53 becomes ":0035". The colon
    // ties the match to the port field.
    std::snprintf(wanted, sizeof(wanted), ":%04X", port);
    std::getline(lines, line);  // header
    while (std::getline(lines, line)) {
        unsigned found = 0;
        if (std::sscanf(line.c_str(), "%*d: %63s %*s %x", local, &found) != 2) continue;
        // A negative state accepts every state; otherwise it is compared with the table's hex
        // column, where 0A is 10.
        if ((state < 0 || found == static_cast<unsigned>(state)) && std::string(local).ends_with(wanted)) return true;
    }
    return false;
}

namespace {

// The calling thread's time on a core plus its time in the run queue; nullopt without schedstat.
std::optional<std::chrono::nanoseconds> thread_awake_time() {
    std::ifstream in("/proc/thread-self/schedstat");
    uint64_t running = 0, queued = 0;
    if (!(in >> running >> queued)) return std::nullopt;
    return std::chrono::nanoseconds(running + queued);
}

}  // namespace

ThreadSleep::ThreadSleep()
    : start_(std::chrono::steady_clock::now()), awake_(thread_awake_time().value_or(std::chrono::nanoseconds{})) {}

// Must run on the thread that built the object, as the awake time is the calling thread's own.
// With 100 ms on the clock and 30 ms running or queued, 70 ms were slept. Without schedstat all
// the elapsed time counts as sleep.
std::chrono::nanoseconds ThreadSleep::slept() const {
    const std::chrono::nanoseconds wall = std::chrono::steady_clock::now() - start_;
    const std::optional<std::chrono::nanoseconds> awake = thread_awake_time();
    if (!awake) return wall;
    return std::max(wall - (*awake - awake_), std::chrono::nanoseconds{});
}

std::string vm_flags_of(const void* address) {
    const auto at = reinterpret_cast<uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        unsigned long start = 0, end = 0;
        // A mapping's header has a space before its first colon, while attribute lines such as
        // "Size:" have the colon first. The end address is exclusive.
        if (line.find(':') > line.find(' ') && std::sscanf(line.c_str(), "%lx-%lx", &start, &end) == 2) {
            inside = at >= start && at < end;
        } else if (inside && line.rfind("VmFlags:", 0) == 0) {
            const size_t first = line.find_first_not_of(' ', 8);
            return first == std::string::npos ? std::string() : line.substr(first);
        }
    }
    return {};
}

}  // namespace Mirn::TestUtil

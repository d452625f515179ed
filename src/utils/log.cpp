#include "utils/log.h"

#include <spdlog/logger.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/dup_filter_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/platform.h"
#include "utils/chrono.h"
#include "utils/log_file_sink.h"
#include "utils/mirn_assert.h"
#include "utils/path.h"
#include "utils/str.h"
#include "utils/thread.h"

namespace Mirn {
namespace {

constexpr size_t kTextLimit = 32767;  // characters kept of a message and of a line

struct LogState {
    LogSetup setup;
    std::shared_ptr<spdlog::logger> logger;
    std::map<std::string, int32_t> filter_hits;
    LogConsoleSink* console = nullptr;
    std::string last_error;
    std::string last_message;
    int32_t repeat_count = 1;
    bool console_cleared = false;
    std::string file_base;
};

// Recursive: a fatal report raised inside a log call (the console's enum check) logs again on
// the same thread and must still reach the log instead of deadlocking.
std::recursive_timed_mutex& log_lock() {
    static std::recursive_timed_mutex m;
    return m;
}
LogState* g_state = nullptr;
// The file sink, for the crash path, which may take no lock of the log's; it lives as long as
// the program.
std::atomic<WholeLineFileSink*> g_fileSink{nullptr};
// Lines below this level are dropped before taking the lock. It is the global minimum while no
// module filter exists (filters count their hits, so they need the walk under the lock), else 0.
std::atomic<int32_t> g_fast_minimum{0};

// Lines logged before init_logging (the settings file is read before the log's own settings are
// known): they go to standard error at once and are held here, so that the log's file gets them
// too once it starts, with the time they were said. Bounded: a start says few lines.
struct HeldLine {
    int32_t level;
    std::string line;
    spdlog::log_clock::time_point time;
};
constexpr size_t kHeldLinesLimit = 256;
std::vector<HeldLine>& held_lines() {
    static std::vector<HeldLine> lines;
    return lines;
}
size_t g_heldLinesDropped = 0;

void hold_early_line(int32_t level, const std::string& line) {
    if (held_lines().size() >= kHeldLinesLimit) {
        ++g_heldLinesDropped;
        return;
    }
    held_lines().push_back({level, line, spdlog::log_clock::now()});
}

// Into the file only (they were on standard error already), at the levels the log's settings keep.
void write_held_lines(spdlog::sinks::sink& file, const LogSetup& setup) {
    for (const HeldLine& held : held_lines()) {
        if (held.level < static_cast<int32_t>(setup.level) || held.level > 5) continue;
        spdlog::details::log_msg msg(spdlog::source_loc{}, "MirnLogger", static_cast<spdlog::level::level_enum>(held.level),
                                     spdlog::string_view_t(held.line.data(), held.line.size()));
        msg.time = held.time;
        file.log(msg);
    }
    if (g_heldLinesDropped > 0) {
        const std::string line = "src/utils/log " + std::to_string(g_heldLinesDropped) +
                                 " more lines said before the log started are only on standard error";
        file.log(spdlog::details::log_msg(spdlog::source_loc{}, "MirnLogger", spdlog::level::warn,
                                          spdlog::string_view_t(line.data(), line.size())));
    }
    held_lines().clear();
    held_lines().shrink_to_fit();
    g_heldLinesDropped = 0;
}

void publish_fast_minimum(const LogSetup& setup) {
    g_fast_minimum.store(setup.filters.empty() ? static_cast<int32_t>(setup.level) : 0, std::memory_order_relaxed);
}

// Per-thread text buffers: a log call needs no large stack frame.
struct Buffers {
    std::string message;
    std::string line;
};
Buffers& buffers() {
    thread_local Buffers b;
    return b;
}

int32_t clamp_retention(int32_t days) { return days < 1 ? 1 : (days > 65535 ? 65535 : days); }

void vformat_into(std::string& out, const char* format, va_list args) {
    out.resize(kTextLimit + 1);
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(out.data(), out.size(), format, copy);
    va_end(copy);
    out.resize(n < 0 ? 0 : std::min<size_t>(static_cast<size_t>(n), kTextLimit));
}

void format_into(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void format_into(std::string& out, const char* format, ...) {
    va_list args;
    va_start(args, format);
    vformat_into(out, format, args);
    va_end(args);
}

const char* file_name_part(const char* path) {
    const char* slash = std::strrchr(path, '\\');
    if (!slash) slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// The filter that decides for `module`: an exact match, else the last substring match.
const LogFilter* deciding_filter(const std::vector<LogFilter>& filters, const std::string& module) {
    const LogFilter* candidate = nullptr;
    for (const LogFilter& f : filters) {
        if (f.module.empty()) continue;
        if (f.module == module) return &f;
        if (f.module.size() <= module.size() && module.find(f.module) != std::string::npos) candidate = &f;
    }
    return candidate;
}

spdlog::level::level_enum to_spdlog(int32_t level) {
    switch (level) {
        case 0: return spdlog::level::trace;
        case 1: return spdlog::level::debug;
        case 2: return spdlog::level::info;
        case 3: return spdlog::level::warn;
        case 4: return spdlog::level::err;
        default: return spdlog::level::critical;
    }
}

// "log_" + name + "_YYYY-MM-DD.txt", as the daily sink names its files.
bool is_own_log_file_name(const std::string& name) {
    constexpr size_t kDated = 15;  // "_YYYY-MM-DD.txt"
    if (name.size() < 4 + kDated || name.compare(0, 4, "log_") != 0) return false;
    const char* tail = name.c_str() + name.size() - kDated;
    for (size_t i = 0; i < kDated; ++i) {
        const char c = tail[i];
        const char want = "_0000-00-00.txt"[i];
        if (want == '0' ? !(c >= '0' && c <= '9') : c != want) return false;
    }
    return true;
}

// The file's flusher: spdlog's own flushes whole seconds only, and a line must reach the file
// within kLogFileLatency also when nothing follows it. Never destroyed: the process's end stops
// it (stop_flusher, from exit()) before the last flush.
struct Flusher {
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
    std::thread thread;
};
Flusher& flusher() {
    static Flusher* f = new Flusher;
    return *f;
}

void start_flusher() {
    flusher().thread = std::thread([] {
        Mirn::set_thread_name("Mirn Log Flush");
        Flusher& f = flusher();
        std::unique_lock lock(f.mutex);
        while (!f.wake.wait_for(lock, kLogFileLatency, [&f] { return f.stop; })) {
            lock.unlock();
            flush_log();
            lock.lock();
        }
    });
}

void stop_flusher() {
    Flusher& f = flusher();
    {
        std::lock_guard lock(f.mutex);
        f.stop = true;
    }
    f.wake.notify_all();
    if (f.thread.joinable()) f.thread.join();
}

std::unique_ptr<spdlog::formatter> make_formatter() {
    return std::make_unique<spdlog::pattern_formatter>("%Y-%m-%dT%H:%M:%S.%eZ [%l] %v",
                                                      spdlog::pattern_time_type::utc, "\r\n");
}

}  // namespace

const char* to_string(LogLevel level) {
    switch (level) {
        case LogLevel::trace: return "Trace";
        case LogLevel::debug: return "Debug";
        case LogLevel::info: return "Info";
        case LogLevel::warn: return "Warn";
        case LogLevel::error: return "Error";
        case LogLevel::critical: return "Critical";
        case LogLevel::none: return "None";
    }
    dump_core_and_abort("Bad Enum");
}

void log_message(int32_t level, const char* file, const char* function, int32_t line, const char* tag,
                 const char* format, va_list args) {
    if (level < g_fast_minimum.load(std::memory_order_relaxed)) return;
    std::lock_guard lock(log_lock());
    if (!file) file = "";
    if (!tag) tag = "";
    LogState* state = g_state;

    int32_t minimum = state ? static_cast<int32_t>(state->setup.level) : 0;
    if (state) {
        std::string module = tag[0] ? tag : file;
        if (const LogFilter* f = deciding_filter(state->setup.filters, module)) {
            minimum = static_cast<int32_t>(f->level);
            ++state->filter_hits[f->module];
        }
    }
    if (level < minimum) return;

    Buffers& b = buffers();
    vformat_into(b.message, format ? format : "", args);

    char where[64];
    const bool tag_is_file = std::strcmp(tag, file) == 0;
    const char* located = tag_is_file ? tag : file_name_part(file);
    std::string location = located;
    if (line != -1) {
        std::snprintf(where, sizeof where, ":%d", line);
        location += where;
    }
    if (tag_is_file) {
        if (function) format_into(b.line, "%s %s() %s", location.c_str(), function, b.message.c_str());
        else format_into(b.line, "%s %s", location.c_str(), b.message.c_str());
    } else {
        if (function) format_into(b.line, "%s %s:%s() %s", tag, location.c_str(), function, b.message.c_str());
        else format_into(b.line, "%s %s %s", tag, location.c_str(), b.message.c_str());
    }
    // A line carries text from outside (a project's paths, a peer's names, a file's bytes): a line
    // break there would end it and forge a line of that text's choosing, an escape sequence
    // would steer the terminal that shows it. Written out here, so that no caller can forget.
    if (!is_plain_printable(b.line)) b.line = printable_line_tabs_kept(b.line);

    if (!state) {
        std::fprintf(stderr, "%s\n", b.line.c_str());
        hold_early_line(level, b.line);
        return;
    }

    if (b.message == state->last_message) {
        ++state->repeat_count;
        if (state->console) state->console->setLastRepeatCount(state->repeat_count);
    } else {
        state->repeat_count = 1;
        state->last_message = b.message;
    }
    if (state->console_cleared) {
        state->repeat_count = 1;
        if (state->console) state->console->setLastRepeatCount(1);
        state->console_cleared = false;
    }

    if (level >= 0 && level <= 5 && state->logger) {
        state->logger->log(to_spdlog(level), spdlog::string_view_t(b.line.data(), b.line.size()));
    }

    if (state->console && state->repeat_count == 1) {
        static const char* const kPrefix[] = {"[TRACE] %s", "[DEBUG] %s", "[INFO] %s", "[WARN] %s",
                                              "[ERROR] %s", "[CRIT] %s",  "[OFF] %s"};
        if (level < 0 || level > 6) dump_core_and_abort("Invalid enum value");
        std::string time = local_time_iso();
        std::string prefixed;
        format_into(prefixed, kPrefix[level], b.line.c_str());
        if (level <= 2) state->console->addInfo(prefixed.c_str(), time.c_str());
        else if (level == 3) state->console->addWarning(prefixed.c_str(), time.c_str());
        else if (level <= 5) state->console->addError(prefixed.c_str(), time.c_str());
    }
    if (level == 4) state->last_error = b.line;
}

#define MIRN_DEFINE_LOG_LEVEL(name, value)                                                   \
    void name(const char* file, const char* function, int32_t line, const char* format, ...) { \
        va_list args;                                                                          \
        va_start(args, format);                                                                \
        log_message(value, file, function, line, file, format, args);                         \
        va_end(args);                                                                          \
    }
MIRN_DEFINE_LOG_LEVEL(log_error, 4)
MIRN_DEFINE_LOG_LEVEL(log_warn, 3)
MIRN_DEFINE_LOG_LEVEL(log_info, 2)
MIRN_DEFINE_LOG_LEVEL(log_debug, 1)
MIRN_DEFINE_LOG_LEVEL(log_trace, 0)
#undef MIRN_DEFINE_LOG_LEVEL

bool log_within(int32_t waitMs, LogLevel level, const char* file, const char* function, int32_t line,
                const char* format, ...) {
    std::unique_lock lock(log_lock(), std::defer_lock);
    if (!lock.try_lock_for(std::chrono::milliseconds(waitMs))) return false;
    va_list args;
    va_start(args, format);
    log_message(static_cast<int32_t>(level), file, function, line, file, format, args);
    va_end(args);
    return true;
}

void log_errno(const char* file, const char* function, int32_t line) {
    const int err = errno;
    char text[2048];
    std::snprintf(text, sizeof text, "errno(%i): %s", err, Platform::system_error_message(err).c_str());
    log_error(file, function, line, "%s", text);
}

void log_errno_message(const char* file, const char* function, int32_t line, const char* format, ...) {
    const int err = errno;
    char message[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    char text[2048];
    std::snprintf(text, sizeof text, "errno(%i): %s", err, Platform::system_error_message(err).c_str());
    log_error(file, function, line, "%s, %s", message, text);
}

void init_logging(const LogSetup& setup, const char* app_name) {
    std::lock_guard lock(log_lock());
    if (g_state) return;

    std::string data_dir = app_data_dir();
    std::string file = setup.filename.empty() ? data_dir + "log_" + (app_name ? app_name : "mirn") + ".txt"
                                              : setup.filename;
    auto* state = new LogState();
    state->setup = setup;
    state->setup.retention_days = clamp_retention(setup.retention_days);

    std::vector<spdlog::sink_ptr> sinks;
    std::shared_ptr<spdlog::sinks::sink> fileSinkHeld;
    std::string file_error;
    try {
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(file).parent_path(), ec);
        auto fileSink = std::make_shared<WholeLineFileSink>(file, static_cast<uint16_t>(state->setup.retention_days));
        g_fileSink.store(fileSink.get());
        fileSinkHeld = fileSink;
        sinks.push_back(std::move(fileSink));
        state->file_base = file;
    } catch (const spdlog::spdlog_ex& e) {
        file_error = e.what();  // the program goes on with the console only
    }
    auto dup = std::make_shared<spdlog::sinks::dup_filter_sink_mt>(std::chrono::microseconds(5'000'000));
    if (setup.use_stderr) {
        auto console = std::make_shared<spdlog::sinks::stderr_color_sink_mt>(spdlog::color_mode::automatic);
        console->set_level(spdlog::level::trace);
        dup->add_sink(console);
    }
    sinks.push_back(dup);
    state->logger = std::make_shared<spdlog::logger>("MirnLogger", sinks.begin(), sinks.end());
    state->logger->set_level(spdlog::level::trace);
    state->logger->set_formatter(make_formatter());
    if (fileSinkHeld) write_held_lines(*fileSinkHeld, state->setup);
    // Error lines reach the disk at once: a fatal report right after must not lose them.
    state->logger->flush_on(spdlog::level::err);
    spdlog::set_level(spdlog::level::trace);
    spdlog::register_logger(state->logger);
    // The file keeps its lines in memory between flushes; the process's end writes them out, as
    // exit() writes out what its streams hold.
    std::atexit([] {
        stop_flusher();
        flush_log();
    });
    g_state = state;
    start_flusher();
    publish_fast_minimum(state->setup);

    if (!file_error.empty()) {
        MIRN_LOG_ERROR("Cannot open the log file %s: %s", file.c_str(), file_error.c_str());
    }
    remove_old_log_files(data_dir, static_cast<uint32_t>(state->setup.retention_days));
}

void reconfigure_logging(const LogSetup& setup) {
    std::lock_guard lock(log_lock());
    if (!g_state) return;
    g_state->setup = setup;
    g_state->setup.retention_days = clamp_retention(setup.retention_days);
    g_state->filter_hits.clear();
    publish_fast_minimum(g_state->setup);
}

void attach_log_console(LogConsoleSink* console) {
    std::lock_guard lock(log_lock());
    if (g_state) g_state->console = console;
}

void detach_log_console() {
    std::lock_guard lock(log_lock());
    if (g_state) g_state->console = nullptr;
}

void detach_log_console(LogConsoleSink* console) {
    std::lock_guard lock(log_lock());
    if (g_state && g_state->console == console) g_state->console = nullptr;
}

void log_mark_console_cleared() {
    std::lock_guard lock(log_lock());
    if (g_state) g_state->console_cleared = true;
}

int32_t log_filter_hits(const char* module) {
    std::lock_guard lock(log_lock());
    if (!g_state || !module) return 0;
    return g_state->filter_hits[module];
}

std::string last_log_error() {
    std::lock_guard lock(log_lock());
    return g_state ? g_state->last_error : std::string();
}

std::string current_log_file() {
    std::lock_guard lock(log_lock());
    if (!g_state || g_state->file_base.empty()) return {};
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return spdlog::sinks::daily_filename_calculator::calc_filename(g_state->file_base, local);
}

void flush_log() {
    std::lock_guard lock(log_lock());
    if (g_state && g_state->logger) g_state->logger->flush();
}

void write_log_at_crash() {
    if (WholeLineFileSink* sink = g_fileSink.load()) sink->writeGatheredAtCrash();
}

int log_file_at_crash() {
    const WholeLineFileSink* sink = g_fileSink.load();
    return sink != nullptr ? sink->fileAtCrash() : -1;
}

void remove_old_log_files(const std::string& folder, uint32_t retention_days) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const auto limit = std::chrono::hours(24) * static_cast<int64_t>(retention_days);
    const auto now = fs::file_time_type::clock::now();
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!is_own_log_file_name(name)) continue;
        std::error_code e;
        if (!it->is_regular_file(e) || e) continue;
        auto written = it->last_write_time(e);
        if (e || now - written <= limit) continue;
        fs::remove(it->path(), e);  // a file in use stays; nothing to report
    }
}

}  // namespace Mirn

extern "C" void mirn_log(int32_t level, const char* file, const char* function, int32_t line, const char* tag,
                         const char* format, ...) {
    va_list args;
    va_start(args, format);
    Mirn::log_message(level, file, function, line, tag, format, args);
    va_end(args);
}

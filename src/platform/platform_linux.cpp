#include "platform/platform.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "platform/child_reaper.h"

extern char** environ;

namespace Mirn::Platform {
namespace {

std::string with_slash(std::string path) {
    for (char& c : path) {
        if (c == '\\') c = '/';
    }
    if (path.empty() || path.back() != '/') path.push_back('/');
    return path;
}

// Only absolute paths count: a relative or empty variable would make the folder depend on
// the working directory (or resolve to "/mirn/").
std::optional<std::string> absolute_env(const char* name) {
    auto v = env_var(name);
    if (!v || v->empty() || (*v)[0] != '/') return std::nullopt;
    return v;
}

// ReplacingFile's temporary files: this prefix, the writer's pid, '-', a counter of its own.
constexpr char kReplacingPrefix[] = ".mirn-write-";

// A number written as std::to_string writes it: digits, no leading zero unless it is "0", at
// most `max`. False for anything else.
bool canonical_number(const char* begin, const char* end, uint64_t max, uint64_t* value) {
    if (begin == end || end - begin > 19 || (*begin == '0' && end - begin > 1)) return false;
    uint64_t v = 0;
    for (const char* c = begin; c < end; ++c) {
        if (*c < '0' || *c > '9') return false;
        v = v * 10 + static_cast<uint64_t>(*c - '0');
    }
    if (v > max) return false;
    *value = v;
    return true;
}

// The writer's pid of a name ".mirn-write-<pid>-<n>"; 0 when the name is not exactly that.
pid_t replacing_file_writer(const char* name) {
    const size_t prefix = sizeof kReplacingPrefix - 1;
    if (std::strncmp(name, kReplacingPrefix, prefix) != 0) return 0;
    const char* pid = name + prefix;
    const char* dash = std::strchr(pid, '-');
    if (dash == nullptr) return 0;
    const char* end = dash + 1 + std::strlen(dash + 1);
    uint64_t writer = 0, counter = 0;
    if (!canonical_number(pid, dash, INT_MAX, &writer) || writer == 0) return 0;
    if (!canonical_number(dash + 1, end, UINT_MAX, &counter)) return 0;
    return static_cast<pid_t>(writer);
}

double seconds_of(const timespec& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9; }

// When the running process `pid` started, in seconds of the boot clock; nothing when it cannot
// be read (`gone` set when there is no such process any more).
std::optional<double> process_start_seconds(pid_t pid, bool* gone) {
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *gone = errno == ENOENT || errno == ESRCH;
        return std::nullopt;
    }
    char text[1024];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0) {
        *gone = n < 0 && errno == ESRCH;
        return std::nullopt;
    }
    text[n] = '\0';
    // "pid (name) state ppid ...": the name may hold blanks and ')'; field 22 is the start time
    // in clock ticks since boot, the 20th after the name.
    const char* at = std::strrchr(text, ')');
    if (at == nullptr) return std::nullopt;
    for (int field = 0; field < 20; ++field) {
        at = std::strchr(at + 1, ' ');
        if (at == nullptr) return std::nullopt;
    }
    char* end = nullptr;
    const unsigned long long ticks = std::strtoull(at + 1, &end, 10);
    const long perSecond = sysconf(_SC_CLK_TCK);
    if (end == at + 1 || perSecond <= 0) return std::nullopt;
    return static_cast<double>(ticks) / static_cast<double>(perSecond);
}

// The file name of `pid`'s program, or its command line's first word when the program cannot
// be read; empty when neither can.
std::string program_name_of(pid_t pid) {
    const std::string proc = "/proc/" + std::to_string(pid);
    char buffer[PATH_MAX];
    const ssize_t n = readlink((proc + "/exe").c_str(), buffer, sizeof buffer - 1);
    std::string path;
    if (n > 0) {
        path.assign(buffer, static_cast<size_t>(n));
    } else {
        const int fd = ::open((proc + "/cmdline").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return {};
        const ssize_t got = ::read(fd, buffer, sizeof buffer - 1);
        ::close(fd);
        if (got <= 0) return {};
        buffer[got] = '\0';
        path = buffer;  // to the first NUL: argv[0]
    }
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Whether the process that wrote a ReplacingFile temporary file, last changed at `changed`
// (the wall clock), has ended, so that the file is no one's. The name's pid alone does not
// say: pids are reused. The rule:
//  - no process has that pid: ended;
//  - the process with that pid started after the file's last change: a later process took the
//    pid over, since a writer runs before what it writes (compared on the boot clock, which is
//    what the kernel times a start by; the wall clock's offset to it is taken now, with a second
//    of margin for the start time's ticks and a clock set a little since the write: a clock set
//    back makes the file look newer, which only keeps it);
//  - the process with that pid is not a program of ours (its program's name does not begin with
//    "mirn": mirn_ui, the tools and test programs that write with ReplacingFile): another program
//    took the pid over.
// Otherwise the writer may still be writing (its file stays open until it is renamed over the
// target): kept. A station that took the pid over within that second keeps a dead file until a
// later start; no live write is ever taken for a dead one.
bool writer_ended(pid_t pid, const timespec& changed) {
    if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
    bool gone = false;
    const std::optional<double> start = process_start_seconds(pid, &gone);
    if (gone) return true;
    timespec wall{}, boot{};
    if (start && clock_gettime(CLOCK_REALTIME, &wall) == 0 && clock_gettime(CLOCK_BOOTTIME, &boot) == 0) {
        const double changedOnBootClock = seconds_of(changed) - (seconds_of(wall) - seconds_of(boot));
        if (*start > changedOnBootClock + 1.0) return true;
    }
    const std::string program = program_name_of(pid);
    if (!program.empty() && strncasecmp(program.c_str(), "mirn", 4) != 0) return true;
    return false;
}

std::string xdg_data_home() {
    if (auto v = absolute_env("XDG_DATA_HOME")) return with_slash(*v);
    std::string home = home_dir();
    if (home != "/") return home + ".local/share/";
    return temp_dir();
}

}  // namespace

std::optional<std::string> env_var(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
}

std::string local_app_data_dir() {
    if (auto v = absolute_env("LOCALAPPDATA")) return with_slash(*v);
    return xdg_data_home();
}

std::string program_data_dir() {
    if (auto v = absolute_env("ProgramData")) return with_slash(*v);
    return xdg_data_home();
}

std::string home_dir() {
    if (auto v = absolute_env("HOME")) return with_slash(*v);
    struct passwd pw {};
    struct passwd* result = nullptr;
    char buffer[4096];
    if (getpwuid_r(getuid(), &pw, buffer, sizeof buffer, &result) == 0 && result && result->pw_dir &&
        result->pw_dir[0] == '/') {
        return with_slash(result->pw_dir);
    }
    return "/";
}

std::string temp_dir() {
    if (auto v = absolute_env("TEMP")) return with_slash(*v);
    if (auto v = absolute_env("TMPDIR")) return with_slash(*v);
    return "/tmp/";
}

std::string videos_dir() {
    if (auto v = absolute_env("XDG_VIDEOS_DIR")) return with_slash(*v);
    return home_dir() + "Videos/";
}

std::string system_fonts_dir() { return "/usr/share/fonts/"; }

std::string system_root_dir() {
    if (auto v = absolute_env("SYSTEMROOT")) return with_slash(*v);
    return "/usr/share/";
}

std::string current_directory() {
    char buffer[PATH_MAX];
    if (!getcwd(buffer, sizeof buffer)) return {};
    return with_slash(buffer);
}

bool set_current_directory(const std::string& path) { return chdir(path.c_str()) == 0; }

std::string executable_path() {
    char buffer[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return {};
    return std::string(buffer, static_cast<size_t>(n));
}

bool set_os_thread_name(const char* utf8_name) {
    // pthread names hold 15 bytes plus the terminator; cut on a character boundary so tools
    // never show half a UTF-8 sequence.
    char name[16] = {};
    size_t n = std::strlen(utf8_name);
    if (n > 15) {
        n = 15;
        while (n > 0 && (static_cast<unsigned char>(utf8_name[n]) & 0xC0) == 0x80) --n;
    }
    std::memcpy(name, utf8_name, n);
    return pthread_setname_np(pthread_self(), name) == 0;
}

std::string system_error_message(int code) {
    char buffer[256] = {};
    // GNU strerror_r may return a static string instead of filling the buffer.
    const char* text = strerror_r(code, buffer, sizeof buffer);
    std::string s = text ? text : "";
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
    return s;
}

bool open_with_desktop(const std::string& target, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    const bool is_url = target.rfind("http://", 0) == 0 || target.rfind("https://", 0) == 0;
    if (!is_url) {
        struct stat st {};
        if (target.empty() || target[0] != '/' || stat(target.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            return fail("only http(s) URLs and existing folders can be opened");
        }
    }
    for (char c : target) {
        if (static_cast<unsigned char>(c) < 0x20) return fail("control character in the target");
    }
    // Launched directly (no shell). The target starts with "http" or '/', so xdg-open never
    // takes it for an option.
    const char* argv[] = {"xdg-open", target.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Only the standard streams: the opener hands its descriptors down to the browser it starts,
    // which outlives this process, so a socket of ours it held would keep that link open for good.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, "xdg-open", &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return fail("xdg-open could not be started: " + system_error_message(rc));
    // xdg-open hands off to the handler and ends; the process's one reaper collects it, so
    // neither a zombie nor a waiting thread stays behind per opener.
    reap_when_ended(pid);
    return true;
}

int remove_file(const std::string& path) { return unlink(path.c_str()) == 0 ? 0 : errno; }

ReplacingFile::~ReplacingFile() { abandon(); }

int ReplacingFile::open(const std::string& path, int mode, ModeFor modeFor) {
    abandon();
    if (path.empty()) return ENOENT;
    target_ = path;
    struct stat link_st {};
    if (lstat(path.c_str(), &link_st) == 0 && S_ISLNK(link_st.st_mode)) {
        // Replace the file the link names, not the link itself.
        char resolved[PATH_MAX];
        if (realpath(path.c_str(), resolved)) target_ = resolved;
    }
    struct stat st {};
    const bool exists = stat(target_.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) return EISDIR;
    // The owner's own "do not change this file": the rename would pass it by, as the folder's
    // write bit is all that a rename asks for.
    if (exists && (st.st_mode & S_IWUSR) == 0) return EACCES;
    const size_t slash = target_.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : target_.substr(0, slash + 1);
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Short and hidden: a long file name plus a suffix could pass the name limit.
        temp_ = dir + kReplacingPrefix + std::to_string(getpid()) + "-" + std::to_string(counter++);
        fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ >= 0) break;
        if (errno != EEXIST) {
            const int error = errno;
            temp_.clear();
            return error;
        }
    }
    if (fd_ < 0) {
        temp_.clear();
        return EEXIST;
    }
    if ((mode < 0 || modeFor == ModeFor::newFileOnly) && exists) mode = static_cast<int>(st.st_mode & 07777);
    if (mode >= 0 && fchmod(fd_, static_cast<mode_t>(mode) & 07777) != 0) {
        const int error = errno;
        abandon();
        return error;
    }
    return 0;
}

int ReplacingFile::write(const void* data, size_t size) {
    if (fd_ < 0) return EBADF;
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd_, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return 0;
}

int ReplacingFile::commit() {
    if (fd_ < 0) return EBADF;
    int error = 0;
    if (fdatasync(fd_) != 0) error = errno;  // data and size; the rename carries the rest
    if (::close(fd_) != 0 && error == 0) error = errno;
    fd_ = -1;
    if (error == 0 && std::rename(temp_.c_str(), target_.c_str()) != 0) error = errno;
    if (error != 0) {
        unlink(temp_.c_str());
        temp_.clear();
        return error;
    }
    temp_.clear();
    // The rename itself lives in the folder: flush it so the new entry survives a power loss.
    const size_t slash = target_.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : target_.substr(0, slash + 1);
    int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd >= 0) {
        fsync(dir_fd);
        ::close(dir_fd);
    }
    return 0;
}

void ReplacingFile::abandon() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temp_.empty()) {
        unlink(temp_.c_str());
        temp_.clear();
    }
}

AbandonedWrites remove_abandoned_replacing_files(const std::string& folder) {
    AbandonedWrites result;
    const int dir_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0) {
        result.error = errno;
        return result;
    }
    DIR* dir = fdopendir(dir_fd);
    if (dir == nullptr) {
        result.error = errno;
        ::close(dir_fd);
        return result;
    }
    const uid_t user = geteuid();
    while (const dirent* entry = readdir(dir)) {
        const pid_t writer = replacing_file_writer(entry->d_name);
        if (writer == 0) continue;
        struct stat st {};
        // The entry itself, never what a link names; only the user's own regular files.
        if (fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(st.st_mode) || st.st_uid != user) continue;
        if (!writer_ended(writer, st.st_mtim)) continue;
        if (unlinkat(dir_fd, entry->d_name, 0) == 0) {
            result.removed += 1;
        } else if (errno != ENOENT) {
            result.failed.emplace_back(entry->d_name, errno);
        }
    }
    closedir(dir);  // closes dir_fd too
    return result;
}

std::string os_version() {
    struct utsname u {};
    if (uname(&u) != 0) return "Linux";
    return std::string(u.sysname) + " " + u.release + " " + u.machine;
}

int process_id() { return static_cast<int>(getpid()); }

bool desktop_session_available() {
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (wayland && *wayland);
}

}  // namespace Mirn::Platform

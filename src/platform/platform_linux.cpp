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
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "platform/child_reaper.h"
#include "platform/file_owner.h"
#include "platform/detail/file_keeping.h"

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

// Whether a name is exactly ".mirn-write-<pid>-<n>". The pid says nothing of whether the write
// ended (a writer in another PID namespace or on another machine that shares the folder); it
// only keeps two writers' names apart.
bool is_replacing_file_name(const char* name) {
    const size_t prefix = sizeof kReplacingPrefix - 1;
    if (std::strncmp(name, kReplacingPrefix, prefix) != 0) return false;
    const char* pid = name + prefix;
    const char* dash = std::strchr(pid, '-');
    if (dash == nullptr) return false;
    const char* end = dash + 1 + std::strlen(dash + 1);
    uint64_t writer = 0, counter = 0;
    return canonical_number(pid, dash, INT_MAX, &writer) && writer != 0 &&
           canonical_number(dash + 1, end, UINT_MAX, &counter);
}

// Whether the temporary file `name` in the folder `dir_fd` is no one's write any more: a
// regular file of `user`, last changed more than kAbandonedWriteAge ago, whose lock no writer
// holds (ReplacingFile holds it from the file's creation to its rename). The age covers the
// moment between a writer's create and its lock, and a writer whose lock this one cannot see
// (flock is not shared between the machines of every network file system). When true, the
// file is removed while the lock is held.
enum class Sweep { Kept, Removed, Failed };
Sweep remove_if_abandoned(int dir_fd, const char* name, uid_t user, int* error) {
    struct stat st {};
    // The entry itself, never what a link names; only the user's own regular files.
    if (fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return Sweep::Kept;
    if (!S_ISREG(st.st_mode) || st.st_uid != user) return Sweep::Kept;
    const auto old_enough = [](const struct stat& s) {
        return ::time(nullptr) - s.st_mtim.tv_sec > static_cast<time_t>(kAbandonedWriteAge.count());
    };
    if (!old_enough(st)) return Sweep::Kept;
    // Non-blocking: a FIFO put there under that name must not hold the sweep.
    const int fd = ::openat(dir_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return Sweep::Kept;  // (a file its writer made unreadable stays)
    struct stat held {};
    Sweep result = Sweep::Kept;
    if (fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_ino == st.st_ino && held.st_dev == st.st_dev &&
        old_enough(held) && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        // Still that file under that name (a writer that renamed it away and a new one of the
        // same name would be another inode).
        struct stat now {};
        if (fstatat(dir_fd, name, &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_ino == held.st_ino &&
            now.st_dev == held.st_dev) {
            if (unlinkat(dir_fd, name, 0) == 0) {
                result = Sweep::Removed;
            } else if (errno != ENOENT) {
                *error = errno;
                result = Sweep::Failed;
            }
        }
    }
    ::close(fd);  // releases the lock
    return result;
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

bool open_with_desktop(const std::string& target, std::string* error, std::function<void(int status)> onEnd) {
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
    reap_when_ended(pid, std::move(onEnd));
    return true;
}

int remove_file(const std::string& path) { return unlink(path.c_str()) == 0 ? 0 : errno; }

ReplacingFile::~ReplacingFile() { abandon(); }

namespace {

std::string user_name(uid_t uid) {
    struct passwd pw {};
    struct passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(uid, &pw, buffer, sizeof buffer, &found) == 0 && found != nullptr && found->pw_name != nullptr) {
        return std::string(found->pw_name) + " (uid " + std::to_string(uid) + ")";
    }
    return "uid " + std::to_string(uid);
}

// The kernel's rule for following links (fs.protected_symlinks): a link in a sticky folder that
// others may write is followed only by its owner, or where the folder's owner made it. Asked here
// because the links are followed here, not by the kernel, and whatever the host's setting: a
// planted link in /tmp would otherwise have a save replace the file it names, as this user.
std::string protected_link_refusal(const std::string& link, const struct stat& st) {
    const size_t slash = link.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : slash == 0 ? "/" : link.substr(0, slash);
    struct stat dir {};
    if (stat(folder.c_str(), &dir) != 0) return {};
    const bool stickyShared = (dir.st_mode & S_ISVTX) != 0 && (dir.st_mode & S_IWOTH) != 0;
    if (!stickyShared || st.st_uid == geteuid() || st.st_uid == dir.st_uid) return {};
    return "it is a link in the sticky folder " + folder + " that others may write, made by " + user_name(st.st_uid) +
           ", neither this user nor the folder's owner: it is not followed";
}

}  // namespace

std::string link_target(const std::string& path, std::string* refusal) {
    if (refusal) refusal->clear();
    std::string at = path;
    for (int links = 0; links <= 40; ++links) {
        struct stat st {};
        if (lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
        if (std::string why = protected_link_refusal(at, st); !why.empty()) {
            if (refusal) *refusal = std::move(why);
            return {};
        }
        char buffer[PATH_MAX];
        const ssize_t n = readlink(at.c_str(), buffer, sizeof buffer - 1);
        if (n <= 0) return at;
        std::string next(buffer, static_cast<size_t>(n));
        if (next[0] != '/') {
            const size_t slash = at.rfind('/');
            if (slash != std::string::npos) next = at.substr(0, slash + 1) + next;
        }
        at = std::move(next);
    }
    return {};
}

namespace {

// Why this process may not replace the existing file `st` at `path`, or empty when it may. The
// owner's write bit first: root's access check would pass a file its owner made read-only. Then
// the kernel's own answer for this process's effective user and groups (AT_EACCESS), which knows
// the groups, ACLs and capabilities that a comparison of bits would miss. Any other failure of
// the check (a file system that does not answer it) leaves the decision to the write itself.
std::string write_refusal(const std::string& path, const struct stat& st) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    if ((st.st_mode & S_IWUSR) == 0) return std::string("its owner made it read-only (mode ") + mode + ")";
    if (faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0) return {};
    if (errno == EROFS) return "its file system is mounted read-only";
    if (errno != EACCES) return {};
    return "it belongs to " + user_name(st.st_uid) + ", mode " + mode + ", and this user, " + user_name(geteuid()) +
           ", may not write it";
}

}  // namespace

std::string replace_refusal(const std::string& path) {
    struct stat st {};
    if (path.empty() || stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return {};
    return write_refusal(path, st);
}

int ReplacingFile::open(const std::string& path, int mode, ModeFor modeFor) {
    abandon();
    refusal_.clear();
    modeNotKept_ = 0;
    previousMode_ = -1;
    newMode_ = -1;
    inPlace_ = false;
    backup_.clear();
    if (path.empty()) return ENOENT;
    // The file a link names, made or replaced; the link stays.
    target_ = link_target(path, &refusal_);
    if (target_.empty()) return refusal_.empty() ? ELOOP : EACCES;
    struct stat st {};
    const bool exists = stat(target_.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) return EISDIR;
    if (exists) {
        refusal_ = write_refusal(target_, st);
        if (!refusal_.empty()) return EACCES;
        const int existing = static_cast<int>(st.st_mode & 07777);
        previousMode_ = existing;
        if (mode < 0) {
            mode = existing;
        } else if (modeFor == ModeFor::newFileOnly) {
            // The owner's bits as the owner set them; others get no more than asked for (a
            // file kept from others may hold a secret, and an older version may have left it
            // readable to all).
            mode = existing & (0700 | mode);
        }
    }
    newMode_ = mode;
    const size_t slash = target_.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : target_.substr(0, slash + 1);
    static std::atomic<unsigned> counter{0};
    // Made with the mode asked for (less the umask), so that a file system that cannot set a
    // mode afterwards never leaves it more open than asked.
    const mode_t createMode = mode >= 0 ? static_cast<mode_t>(mode) & 0777 : 0666;
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Short and hidden: a long file name plus a suffix could pass the name limit.
        temp_ = dir + kReplacingPrefix + std::to_string(getpid()) + "-" + std::to_string(counter++);
        fd_ = ::open(temp_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, createMode);  // read back by an in-place write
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
    // Held until the rename: the sweep of abandoned writes (remove_abandoned_replacing_files)
    // takes a file whose lock it can take for no one's. Where the lock cannot be had (ENOLCK on
    // some network shares) the sweep's age bound still keeps a write under way. Never waited
    // for: the file was just made here, so no one else holds it, and a share whose lock manager
    // does not answer would hold the save (on the render thread) for good.
    static_cast<void>(::flock(fd_, LOCK_EX | LOCK_NB));
    // Root's write of another user's file leaves it theirs, as an edit in place would; before
    // the mode, which a change of owner may clear bits of.
    if (exists && geteuid() == 0 && (st.st_uid != 0 || st.st_gid != getegid())) {
        static_cast<void>(fchown(fd_, st.st_uid, st.st_gid));
    }
    // What a rename would lose of how the file is shared is written in place instead; before
    // the mode, which sets the copied ACL's mask from the group bits as the old file had them.
    if (exists) inPlace_ = !detail::carry_over_sharing(fd_, target_, st);
    // Written in place, the file keeps its own mode: one narrowed for a secret (mirn.conf's 0600
    // over a 0644 file) is narrowed on the file itself, before its new bytes go in. Only its
    // owner (or root) may: otherwise modeNotKept() says so.
    if (inPlace_ && mode >= 0 && mode != previousMode_ &&
        chmod(target_.c_str(), static_cast<mode_t>(mode) & 07777) != 0) {
        modeNotKept_ = errno;
    }
    struct stat made {};
    const bool needsMode = mode >= 0 && (fstat(fd_, &made) != 0 || static_cast<int>(made.st_mode & 07777) != mode);
    if (needsMode && fchmod(fd_, static_cast<mode_t>(mode) & 07777) != 0) {
        modeNotKept_ = errno;
        // Best effort, but never a file more readable or writable to others than asked for: a
        // file system that gives every file one mode (FAT through FUSE: 0755) would hand a file
        // kept from others (a key) to everyone.
        struct stat now {};
        const int given = fstat(fd_, &now) == 0 ? static_cast<int>(now.st_mode & 07777) : -1;
        if (given < 0 || ((given & 0066) & ~mode) != 0) {
            char text[96];
            std::snprintf(text, sizeof text, "its file system cannot set its mode to %04o and would give it %04o",
                          static_cast<unsigned>(mode), static_cast<unsigned>(given < 0 ? 0 : given));
            refusal_ = text;
            const int error = modeNotKept_;
            abandon();
            return error;
        }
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
    // Renamed while still open, so that its lock holds until the temporary name is gone. A
    // share that refuses a rename over an existing name gets the file written in place.
    if (error == 0 && !inPlace_ && std::rename(temp_.c_str(), target_.c_str()) != 0) {
        error = errno;
        struct stat st {};
        if (previousMode_ >= 0 && detail::rename_over_refused(error) && stat(target_.c_str(), &st) == 0) {
            inPlace_ = true;
            error = 0;
        }
    }
    if (error == 0 && inPlace_) {
        // (A rename refused only now: the mode as in open(), as far as it can be set.)
        if (newMode_ >= 0 && newMode_ != previousMode_) {
            static_cast<void>(chmod(target_.c_str(), static_cast<mode_t>(newMode_) & 07777));
        }
        error = detail::write_in_place(fd_, target_, &backup_);
    }
    if (::close(fd_) != 0 && error == 0) error = errno;
    fd_ = -1;
    if (error != 0 || inPlace_) {
        // (In place: the target has the bytes, and the temporary file is only their source.)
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
        if (!is_replacing_file_name(entry->d_name)) continue;
        int error = 0;
        switch (remove_if_abandoned(dir_fd, entry->d_name, user, &error)) {
            case Sweep::Removed: result.removed += 1; break;
            case Sweep::Failed: result.failed.emplace_back(entry->d_name, error); break;
            case Sweep::Kept: break;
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

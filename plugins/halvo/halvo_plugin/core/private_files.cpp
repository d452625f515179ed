#include "plugins/halvo/halvo_plugin/core/private_files.h"
#include "plugins/halvo/halvo_plugin/core/plugin_error.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Mirn::halvo_plugin {
namespace {

std::optional<std::string> env_dir(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr || v[0] != '/') return std::nullopt;
    return std::string(v);
}


std::string errno_text(const std::string& what, const std::filesystem::path& path) {
    return what + " " + path.string() + ": " + std::strerror(errno);
}

// This user's folder, no symbolic link, nobody else may enter it.
bool private_folder(const std::filesystem::path& dir, std::string* error) {
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) return fail_into(error, errno_text("cannot read", dir));
    if (!S_ISDIR(st.st_mode)) return fail_into(error, dir.string() + " is not a folder");
    if (st.st_uid != ::geteuid()) return fail_into(error, dir.string() + " belongs to another user");
    if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) return fail_into(error, errno_text("cannot restrict", dir));
    return true;
}

}  // namespace

bool per_user_data_dir(std::string& out) {
    const char* tail = "/mirn";
    const char* v = std::getenv("LOCALAPPDATA");
    if (v == nullptr || v[0] != '/') v = std::getenv("XDG_DATA_HOME");
    if (v == nullptr || v[0] != '/') {
        v = std::getenv("HOME");
        tail = "/.local/share/mirn";
    }
    if (v == nullptr || v[0] != '/') return false;
    // As a path joins them: a trailing separator of the variable is not doubled.
    std::string_view base(v);
    if (base.size() > 1 && base.back() == '/') base.remove_suffix(1);
    out.assign(base.size() == 1 ? std::string_view() : base).append(tail);
    return true;
}

std::optional<std::filesystem::path> per_user_data_dir() {
    std::string dir;
    if (!per_user_data_dir(dir)) return std::nullopt;
    return std::filesystem::path(std::move(dir));
}

bool ensure_private_dir(const std::filesystem::path& dir, std::string* error) {
    std::error_code ec;
    if (dir.has_parent_path()) std::filesystem::create_directories(dir.parent_path(), ec);
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return fail_into(error, errno_text("cannot create", dir));
    return private_folder(dir, error);
}

std::optional<std::filesystem::path> private_base_dir(std::string* error) {
    if (auto runtime = env_dir("XDG_RUNTIME_DIR")) {
        if (private_folder(*runtime, nullptr)) {
            const std::filesystem::path base = std::filesystem::path(*runtime) / "mirn_halvo";
            if (ensure_private_dir(base, error)) return base;
            return std::nullopt;
        }
    }
    const std::optional<std::filesystem::path> data = per_user_data_dir();
    if (!data) return fail_into(error, "no per-user data folder (HOME is not set)"), std::nullopt;
    const std::filesystem::path base = *data / "mirn_halvo";
    if (!ensure_private_dir(base, error)) return std::nullopt;
    return base;
}

namespace {

// Writes all of `bytes` to `fd` (made 0600) and closes it; false with the reason.
bool write_and_close(int fd, std::string_view bytes, const std::filesystem::path& file, std::string* error) {
    bool ok = ::fchmod(fd, 0600) == 0;
    size_t done = 0;
    while (ok && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ok = false;
        else done += static_cast<size_t>(n);
    }
    if (!ok) {
        const std::string text = errno_text("cannot write", file);
        ::close(fd);
        return fail_into(error, text);
    }
    if (::close(fd) != 0) return fail_into(error, errno_text("cannot write", file));
    return true;
}

}  // namespace

bool write_private_file(const std::filesystem::path& file, const std::string& bytes, std::string* error) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return fail_into(error, errno_text("cannot create", file));
    return write_and_close(fd, bytes, file, error);
}

bool write_private_file_at(int folder, const std::string& name, std::string_view bytes, std::string* error) {
    const int fd = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return fail_into(error, errno_text("cannot create", name));
    return write_and_close(fd, bytes, name, error);
}

int open_private_subdir_at(int folder, const std::string& name, std::string* error) {
    if (::mkdirat(folder, name.c_str(), 0700) != 0 && errno != EEXIST) {
        fail_into(error, errno_text("cannot create", name));
        return -1;
    }
    const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) fail_into(error, errno_text("cannot open", name));
    return fd;
}

namespace {

// The owner and the write rights of what `fd` opened: this user's or the administrator's, and
// nobody but its owner may change it.
bool trusted_by_owner(const struct stat& st, const std::filesystem::path& path, std::string* error) {
    if (st.st_uid != ::geteuid() && st.st_uid != 0) {
        return fail_into(error, path.string() + " belongs to another user (uid " + std::to_string(st.st_uid) + ")");
    }
    if ((st.st_mode & 022) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        return fail_into(error, path.string() + " may be changed by other users than its owner (mode " + mode + ")");
    }
    return true;
}

}  // namespace

int open_credential_folder(const std::filesystem::path& dir, std::string* error) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        fail_into(error, errno_text("cannot open", dir));
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        fail_into(error, errno_text("cannot read", dir));
        ::close(fd);
        return -1;
    }
    if (!trusted_by_owner(st, dir, error)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool read_credential_file(int folder, const std::filesystem::path& dir, const char* name, bool secret, std::vector<uint8_t>& bytes,
                          std::string* error) {
    const std::filesystem::path file = dir / name;
    const int fd = ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return fail_into(error, errno_text("cannot open", file));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail_into(error, file.string() + " is not a file");
    }
    if (!trusted_by_owner(st, file, error)) {
        ::close(fd);
        return false;
    }
    if (secret && (st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)) {
        ::close(fd);
        return fail_into(error, file.string() + " may be read by other users (it must be this user's alone, mode 0600)");
    }
    constexpr off_t kLimit = 1 << 20;  // credentials are small
    if (st.st_size > kLimit) {
        ::close(fd);
        return fail_into(error, file.string() + " is larger than 1 MiB");
    }
    bytes.assign(static_cast<size_t>(st.st_size), 0);
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    bytes.resize(done);
    return true;
}

}  // namespace Mirn::halvo_plugin

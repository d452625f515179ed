#include "platform/detail/file_keeping.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <vector>

namespace Mirn::Platform::detail {
namespace {

// The access ACL as the kernel keeps it (what setfacl writes); read and written whole, so no
// ACL library is needed. A folder's default ACL is given to the files made in it.
constexpr char kAccessAcl[] = "system.posix_acl_access";

bool unsupported(int error) { return error == ENOTSUP || error == ENOSYS; }

// The value of attribute `name`, read by path (`target`) or by descriptor (fd >= 0); `ok` false
// with errno set where it cannot be read (ENODATA: there is none).
struct Value {
    bool ok = false;
    std::vector<char> bytes;
};
Value value_of(int fd, const std::string& target, const char* name) {
    Value v;
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t size = fd >= 0 ? fgetxattr(fd, name, nullptr, 0) : getxattr(target.c_str(), name, nullptr, 0);
        if (size < 0) return v;
        v.bytes.resize(static_cast<size_t>(size));
        const ssize_t n = fd >= 0 ? fgetxattr(fd, name, v.bytes.data(), v.bytes.size())
                                  : getxattr(target.c_str(), name, v.bytes.data(), v.bytes.size());
        if (n >= 0) {
            v.bytes.resize(static_cast<size_t>(n));
            v.ok = true;
            return v;
        }
        if (errno != ERANGE) return v;  // grew in between: asked again
    }
    return v;
}

// Sets `name` on the new file as the old one has it; true when the new file then has it so
// (also where the set is refused but the new file already has that value: a security label
// the folder gives every file).
bool copy_attribute(int fd, const std::string& target, const char* name) {
    const Value old = value_of(-1, target, name);
    if (!old.ok) return errno == ENODATA;  // gone in between: nothing to keep
    if (fsetxattr(fd, name, old.bytes.data(), old.bytes.size(), 0) == 0) return true;
    const Value made = value_of(fd, target, name);
    return made.ok && made.bytes == old.bytes;
}

// The ACL as the old file has it, or none where it has none: a folder's default ACL would give
// the new file's named users and groups access that the old file did not grant.
bool keep_acl(int fd, const std::string& target) {
    const Value old = value_of(-1, target, kAccessAcl);
    if (old.ok) return copy_attribute(fd, target, kAccessAcl);
    if (unsupported(errno)) return true;  // no ACLs on this file system
    if (errno != ENODATA) return false;
    if (value_of(fd, target, kAccessAcl).ok) return fremovexattr(fd, kAccessAcl) == 0;
    return true;
}

// Every other attribute of the old file (user.*: a file manager's comment, a checksum;
// security.* and trusted.* where this process may set them).
bool keep_attributes(int fd, const std::string& target) {
    std::vector<char> names;
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t size = listxattr(target.c_str(), nullptr, 0);
        if (size < 0) return unsupported(errno);
        names.resize(static_cast<size_t>(size));
        const ssize_t n = listxattr(target.c_str(), names.data(), names.size());
        if (n >= 0) {
            names.resize(static_cast<size_t>(n));
            break;
        }
        if (errno != ERANGE || attempt == 3) return false;
    }
    for (size_t at = 0; at < names.size();) {
        const char* name = names.data() + at;
        const size_t length = strnlen(name, names.size() - at);
        at += length + 1;
        if (length == 0 || std::strncmp(name, "system.posix_acl_", 17) == 0) continue;  // keep_acl's
        if (!copy_attribute(fd, target, name)) return false;
    }
    return true;
}

// Copies all bytes of `from` (from its start) to the start of `to`, cuts `to` to their size and
// flushes its data.
int copy_bytes(int from, int to) {
    char buffer[64 * 1024];
    off_t at = 0;
    for (;;) {
        const ssize_t n = pread(from, buffer, sizeof buffer, at);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) break;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = pwrite(to, buffer + done, static_cast<size_t>(n - done), at + done);
            if (w < 0) {
                if (errno == EINTR) continue;
                return errno;
            }
            done += w;
        }
        at += n;
    }
    if (ftruncate(to, at) != 0) return errno;
    if (fdatasync(to) != 0) return errno;
    return 0;
}

std::string folder_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

void flush_folder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    ::close(fd);
}

}  // namespace

bool carry_over_sharing(int fd, const std::string& target, const struct stat& old) {
    // A rename makes a new inode: the other names would keep the old bytes.
    if (old.st_nlink > 1) return false;
    struct stat made {};
    if (fstat(fd, &made) != 0) return false;
    // Only root gives a file another owner (and it did so before this).
    if (made.st_uid != old.st_uid) return false;
    // A group this user is in (or root): the colleague's save leaves the team's file the team's.
    // Otherwise the new file would be the saver's group with the team's bits.
    if (made.st_gid != old.st_gid && fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) return false;
    return keep_acl(fd, target) && keep_attributes(fd, target);
}

bool rename_over_refused(int error) {
    return error == EPERM || error == EACCES || error == EEXIST || error == EBUSY || error == ENOTSUP ||
           error == ENOSYS;
}

int write_in_place(int fd, const std::string& target, std::string* backup) {
    backup->clear();
    const int old = ::open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (old < 0) return errno;
    // The copy first, flushed with its folder entry: a crash while the target is half written
    // leaves the old bytes here. Readable by this user only: the old bytes may be a secret.
    static std::atomic<unsigned> counter{0};
    const std::string folder = folder_of(target);
    std::string copy;
    int copyFd = -1;
    for (int attempt = 0; attempt < 100 && copyFd < 0; ++attempt) {
        copy = folder + ".mirn-backup-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
        copyFd = ::open(copy.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (copyFd < 0 && errno != EEXIST) break;
    }
    if (copyFd < 0) {
        const int error = errno;
        ::close(old);
        return error;
    }
    int error = copy_bytes(old, copyFd);
    ::close(old);
    if (error == 0) flush_folder(folder);
    const int into = error == 0 ? ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW) : -1;
    if (error == 0 && into < 0) error = errno;
    if (into < 0) {
        // The target is untouched.
        ::close(copyFd);
        unlink(copy.c_str());
        return error;
    }
    error = copy_bytes(fd, into);
    if (error != 0 && copy_bytes(copyFd, into) != 0) *backup = copy;  // the old bytes stay here only
    ::close(into);
    ::close(copyFd);
    if (backup->empty()) {
        unlink(copy.c_str());
        flush_folder(folder);
    }
    return error;
}

}  // namespace Mirn::Platform::detail

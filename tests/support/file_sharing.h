#pragma once
// How a file is shared, as a save by rename could lose it: owner, group, mode, inode and link
// count, the ACL as the kernel keeps it (the system.posix_acl_access attribute, mask included)
// and a file manager's comment (user.comment). For the tests of saves by several users.

#include <sys/stat.h>
#include <sys/types.h>
#include <sys/xattr.h>

#include <string>

namespace Mirn::TestUtil {

struct FileSharing {
    uid_t uid = 0;
    gid_t gid = 0;
    mode_t mode = 0;
    ino_t inode = 0;
    nlink_t links = 0;
    std::string acl;
    std::string comment;
    bool operator==(const FileSharing&) const = default;
};

// The attribute's value; empty when there is none.
inline std::string attribute_of(const std::string& path, const char* name) {
    char value[1024];
    const ssize_t n = ::getxattr(path.c_str(), name, value, sizeof value);
    return n < 0 ? std::string() : std::string(value, static_cast<size_t>(n));
}

inline FileSharing sharing_of(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return {st.st_uid, st.st_gid, st.st_mode & 07777, st.st_ino, st.st_nlink,
            attribute_of(path, "system.posix_acl_access"), attribute_of(path, "user.comment")};
}

}  // namespace Mirn::TestUtil

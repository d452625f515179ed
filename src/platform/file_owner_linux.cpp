/*
 * Decides from owner and mode bits whether a file is this user's alone, and makes folders and
 * files that are. Checks and changes compare with the effective user, and a mode is changed only
 * on what that user owns. Account and group names serve the refusal's wording, and also the test
 * for a private group.
 */
#include "platform/file_owner.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace Mirn::Platform {

namespace {

// Without `withId` an unknown group gives an empty string, which the private-group test relies on.
std::string group_name(gid_t gid, bool withId) {
    struct group gr {};
    struct group* found = nullptr;
    char buffer[4096];
    if (getgrgid_r(gid, &gr, buffer, sizeof buffer, &found) == 0 && found != nullptr && found->gr_name != nullptr) {
        return withId ? std::string(found->gr_name) + " (gid " + std::to_string(gid) + ")" : std::string(found->gr_name);
    }
    return withId ? "gid " + std::to_string(gid) : std::string();
}

// Empty when the id has no account, or when its entry does not fit the buffer.
std::string account_name(uid_t uid) {
    struct passwd pw {};
    struct passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(uid, &pw, buffer, sizeof buffer, &found) == 0 && found != nullptr && found->pw_name != nullptr) {
        return found->pw_name;
    }
    return {};
}

}  // namespace

std::string user_name(uid_t uid) {
    const std::string name = account_name(uid);
    if (!name.empty()) return name + " (uid " + std::to_string(uid) + ")";
    return "uid " + std::to_string(uid);
}

std::string foreign_file_refusal(const std::string& path) {
    struct stat st {};
    if (path.empty() || stat(path.c_str(), &st) != 0) return {};
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    const uid_t user = geteuid();
    if (st.st_uid != user) {
        return "it belongs to " + user_name(st.st_uid) + ", not to this user, " + user_name(user);
    }
    if ((st.st_mode & S_IWOTH) != 0) return std::string("others may write it (mode ") + mode + ")";
    if ((st.st_mode & S_IWGRP) != 0) {
        const std::string own = account_name(user);
        // The empty check comes first because an account and a group that both lack a name would
        // otherwise compare equal. For alice, mode 0664 passes with group alice and is refused
        // with group staff.
        if (own.empty() || group_name(st.st_gid, false) != own) {
            return "its group, " + group_name(st.st_gid, true) + ", may write it (mode " + mode + ")";
        }
    }
    return {};
}

namespace {

// `target`: the folder asked for, the only one an existing mode of is changed.
bool make_folder(const std::string& path, bool target) {
    // Trailing slashes would make the parent search below find the folder itself: "/a/b//" becomes
    // "/a/b", while "/" stays.
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    if (trimmed.empty()) {
        errno = ENOENT;
        return false;
    }
    struct stat st {};
    if (stat(trimmed.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) {
            errno = ENOTDIR;
            return false;
        }
        // 0755 becomes 0700, but a stricter 0500 has no group or other bits and is left.
        if (target && st.st_uid == geteuid() && (st.st_mode & 077) != 0) chmod(trimmed.c_str(), 0700);
        return true;
    }
    const size_t slash = trimmed.rfind('/');
    // Parents are made first, from the top down: for "/a/b/c" with only "/a" there, "/a/b" and
    // then "/a/b/c". A slash at position 0 means the parent is the root.
    if (slash != std::string::npos && slash != 0 && !make_folder(trimmed.substr(0, slash), false)) return false;
    // EEXIST means that something took the name since the stat above; the next stat tells whether
    // it is a folder.
    if (mkdir(trimmed.c_str(), 0700) != 0 && errno != EEXIST) return false;
    // mkdir takes the umask away from 0700, never adds to it: an odd umask such as 0700 is undone.
    if (stat(trimmed.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    if (st.st_uid == geteuid() && (st.st_mode & 07777) != 0700) chmod(trimmed.c_str(), 0700);
    return true;
}

}  // namespace

bool make_private_folder(const std::string& path) { return make_folder(path, true); }

bool make_private_file(const std::string& path) {
    // Without O_TRUNC an existing file keeps its contents, and O_NOFOLLOW refuses a symbolic link
    // as the last part of the path.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0;
    // The mask only takes bits away: 0644 becomes 0600, 0444 becomes 0400. Working on the
    // descriptor changes the very file that was checked, even if the name is replaced meanwhile.
    if (ok && st.st_uid == ::geteuid() && (st.st_mode & 077) != 0) ok = ::fchmod(fd, st.st_mode & 0600) == 0;
    ::close(fd);
    return ok;
}

}  // namespace Mirn::Platform

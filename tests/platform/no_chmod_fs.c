// A FUSE file system for the tests: the files of a backing folder, passed through, except that
// no file's mode or owner can be changed (chmod and chown answer ENOSYS), as on a FAT card
// through fusefat or on some network shares. With NO_CHMOD_FS_FILE_MODE set (octal), every new
// file gets that mode, as FAT's files get the mount's. With NO_CHMOD_FS_NO_RENAME_OVER set, a
// rename onto a name that exists is refused (EPERM), also while that file is open, as some SMB
// and SFTP servers do. With NO_CHMOD_FS_FSYNC_DELAY_MS set, every fsync takes that long first, as
// a network share's flush does. Usage: no_chmod_fs <backing folder> <mount point> [FUSE
// options]; it runs in the foreground until it is unmounted (fusermount3 -u) or killed.

#define FUSE_USE_VERSION 31
#define _GNU_SOURCE

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

static char backing[PATH_MAX];

static void real(char out[PATH_MAX], const char* path) { snprintf(out, PATH_MAX, "%s%s", backing, path); }

static int fs_getattr(const char* path, struct stat* st, struct fuse_file_info* fi) {
    (void)fi;
    char p[PATH_MAX];
    real(p, path);
    return lstat(p, st) == 0 ? 0 : -errno;
}

static int fs_readdir(const char* path, void* buf, fuse_fill_dir_t fill, off_t offset, struct fuse_file_info* fi,
                      enum fuse_readdir_flags flags) {
    (void)offset, (void)fi, (void)flags;
    char p[PATH_MAX];
    real(p, path);
    DIR* dir = opendir(p);
    if (dir == NULL) return -errno;
    for (struct dirent* e; (e = readdir(dir)) != NULL;) fill(buf, e->d_name, NULL, 0, 0);
    closedir(dir);
    return 0;
}

static int fs_open(const char* path, struct fuse_file_info* fi) {
    char p[PATH_MAX];
    real(p, path);
    const int fd = open(p, fi->flags & ~O_NOFOLLOW);
    if (fd < 0) return -errno;
    fi->fh = (uint64_t)fd;
    return 0;
}

static int fs_create(const char* path, mode_t mode, struct fuse_file_info* fi) {
    char p[PATH_MAX];
    real(p, path);
    // As a FAT card's file system, which gives every file the mount's mode, when asked.
    const char* forced = getenv("NO_CHMOD_FS_FILE_MODE");
    if (forced != NULL) mode = (mode_t)strtol(forced, NULL, 8);
    const int fd = open(p, fi->flags, mode);
    if (fd < 0) return -errno;
    fi->fh = (uint64_t)fd;
    return 0;
}

static int fs_read(const char* path, char* buf, size_t size, off_t offset, struct fuse_file_info* fi) {
    (void)path;
    const ssize_t n = pread((int)fi->fh, buf, size, offset);
    return n < 0 ? -errno : (int)n;
}

static int fs_write(const char* path, const char* buf, size_t size, off_t offset, struct fuse_file_info* fi) {
    (void)path;
    const ssize_t n = pwrite((int)fi->fh, buf, size, offset);
    return n < 0 ? -errno : (int)n;
}

static int fs_release(const char* path, struct fuse_file_info* fi) {
    (void)path;
    close((int)fi->fh);
    return 0;
}

static int fs_fsync(const char* path, int datasync, struct fuse_file_info* fi) {
    (void)path;
    const char* delay = getenv("NO_CHMOD_FS_FSYNC_DELAY_MS");
    if (delay != NULL) usleep((useconds_t)(strtol(delay, NULL, 10) * 1000));
    return (datasync ? fdatasync((int)fi->fh) : fsync((int)fi->fh)) == 0 ? 0 : -errno;
}

static int fs_rename(const char* from, const char* to, unsigned int flags) {
    if (flags != 0) return -EINVAL;
    char a[PATH_MAX], b[PATH_MAX];
    real(a, from);
    real(b, to);
    struct stat st;
    if (getenv("NO_CHMOD_FS_NO_RENAME_OVER") != NULL && lstat(b, &st) == 0) return -EPERM;
    return rename(a, b) == 0 ? 0 : -errno;
}

static int fs_unlink(const char* path) {
    char p[PATH_MAX];
    real(p, path);
    return unlink(p) == 0 ? 0 : -errno;
}

static int fs_truncate(const char* path, off_t size, struct fuse_file_info* fi) {
    if (fi != NULL) return ftruncate((int)fi->fh, size) == 0 ? 0 : -errno;
    char p[PATH_MAX];
    real(p, path);
    return truncate(p, size) == 0 ? 0 : -errno;
}

static int fs_utimens(const char* path, const struct timespec tv[2], struct fuse_file_info* fi) {
    (void)fi;
    char p[PATH_MAX];
    real(p, path);
    return utimensat(AT_FDCWD, p, tv, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : -errno;
}

static int fs_chmod(const char* path, mode_t mode, struct fuse_file_info* fi) {
    (void)path, (void)mode, (void)fi;
    return -ENOSYS;
}

static int fs_chown(const char* path, uid_t uid, gid_t gid, struct fuse_file_info* fi) {
    (void)path, (void)uid, (void)gid, (void)fi;
    return -ENOSYS;
}

// A rename over a name that some process holds open (a station's lock on its project) would
// otherwise pass: libfuse first renames such a target out of the way (".fuse_hidden..."), which a
// refusing share's server never does.
static void* fs_init(struct fuse_conn_info* conn, struct fuse_config* cfg) {
    (void)conn;
    if (getenv("NO_CHMOD_FS_NO_RENAME_OVER") != NULL) cfg->hard_remove = 1;
    return NULL;
}

static const struct fuse_operations kOperations = {
    .init = fs_init,
    .getattr = fs_getattr,
    .chmod = fs_chmod,
    .chown = fs_chown,
    .truncate = fs_truncate,
    .open = fs_open,
    .read = fs_read,
    .write = fs_write,
    .release = fs_release,
    .fsync = fs_fsync,
    .readdir = fs_readdir,
    .create = fs_create,
    .rename = fs_rename,
    .unlink = fs_unlink,
    .utimens = fs_utimens,
};

int main(int argc, char** argv) {
    if (argc < 3 || realpath(argv[1], backing) == NULL) {
        fprintf(stderr, "usage: no_chmod_fs <backing folder> <mount point> [FUSE options]\n");
        return 2;
    }
    // fuse_main takes the program name, the mount point, -f (foreground) and the rest.
    char* args[64];
    int n = 0;
    args[n++] = argv[0];
    args[n++] = argv[2];
    args[n++] = "-f";
    for (int i = 3; i < argc && n < 63; ++i) args[n++] = argv[i];
    args[n] = NULL;
    return fuse_main(n, args, &kOperations, NULL);
}

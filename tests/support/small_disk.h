#pragma once
// A small disk of the test's own: a tmpfs of a few megabytes mounted on a folder inside the
// test's temporary folder (which needs root; mounted() is false otherwise, and the test skips),
// and filled on request by a file that takes every byte left, as another program would fill it.
// The destructor unmounts it (detached, so a file still open elsewhere does not keep it).

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace Mirn::TestUtil {

class SmallDisk {
public:
    SmallDisk(const std::string& folder, int64_t bytes) : folder_(folder) {
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
        if (::mount("mirn-small-disk", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0) {
            mounted_ = true;
        } else {
            error_ = errno;
        }
    }
    ~SmallDisk() {
        if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    int error() const { return error_; }
    const std::string& folder() const { return folder_; }

    // Writes a filler file until the disk takes no more; the bytes it took.
    int64_t fill() {
        const int fd = ::open((folder_ + "/filler.bin").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd < 0) return 0;
        std::vector<char> block(64 * 1024, 'f');
        int64_t taken = 0;
        for (size_t piece = block.size(); piece > 0;) {
            const ssize_t n = ::write(fd, block.data(), piece);
            if (n > 0) {
                taken += n;
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                piece /= 2;  // the last pages, down to the last byte
            }
        }
        ::close(fd);
        return taken;
    }

private:
    std::string folder_;
    bool mounted_ = false;
    int error_ = 0;
};

}  // namespace Mirn::TestUtil

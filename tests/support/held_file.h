#pragma once
// A regular file whose reads the kernel holds until the test lets them go, as a network share
// that stopped answering holds them: a fanotify listener with permission events on the file
// (FAN_ACCESS_PERM) answers none of them until release(). A reader blocks inside read(2) on a
// regular file, which no open flag and no file type check avoids. Needs CAP_SYS_ADMIN (root):
// valid() is false without it. The test must not read the file itself while it is held.
//
// The listener's thread answers what it holds once released, and at destruction.

#include <atomic>
#include <string>
#include <thread>

namespace Mirn::TestUtil {

class HeldFile {
public:
    explicit HeldFile(const std::string& path);  // the file must exist
    ~HeldFile();
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

    bool valid() const { return fd_ >= 0; }
    // Reads held so far (each answered read counts once).
    int held() const { return held_.load(); }
    // Lets every held read and every later one go.
    void release() { released_.store(true); }

private:
    void listen();

    int fd_ = -1;
    std::atomic<int> held_{0};
    std::atomic<bool> released_{false};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace Mirn::TestUtil

#pragma once
// A POSIX shared-memory object made by a test as the web-view plug-in would make it (O_EXCL,
// mode 0600) and removed again with the test, with helpers for the frame set's objects: a lock
// object holding its mutex number, a robust process-shared mutex, the counter.

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>

#include "plugins/webview/ipc_message/messages.h"

namespace Mirn::TestUtil {

class ShmObject {
public:
    ShmObject() = default;
    // `name` without its leading "/"; `ok()` is false when the name is taken or making failed.
    ShmObject(const std::string& name, size_t size) : name_("/" + name), size_(size) {
        const int fd = shm_open(name_.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        if (fd < 0) {
            name_.clear();
            return;
        }
        if (ftruncate(fd, static_cast<off_t>(size)) == 0) {
            void* a = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            if (a != MAP_FAILED) address_ = static_cast<uint8_t*>(a);
        }
        close(fd);
    }
    ~ShmObject() {
        if (address_ != nullptr) munmap(address_, size_);
        unlink();
    }
    ShmObject(const ShmObject&) = delete;
    ShmObject& operator=(const ShmObject&) = delete;

    bool ok() const { return address_ != nullptr; }
    uint8_t* data() const { return address_; }
    size_t size() const { return size_; }
    void unlink() {
        if (!name_.empty()) shm_unlink(name_.c_str());
        name_.clear();
    }
    // The mutex number N at bytes 0-3, little-endian.
    void setLockNumber(uint32_t n) {
        for (int i = 0; i < 4; ++i) address_[i] = static_cast<uint8_t>(n >> (8 * i));
    }
    pthread_mutex_t* initRobustMutex() {
        pthread_mutexattr_t a;
        pthread_mutexattr_init(&a);
        pthread_mutexattr_setpshared(&a, PTHREAD_PROCESS_SHARED);
        pthread_mutexattr_setrobust(&a, PTHREAD_MUTEX_ROBUST);
        pthread_mutex_init(mutex(), &a);
        pthread_mutexattr_destroy(&a);
        return mutex();
    }
    pthread_mutex_t* mutex() const { return reinterpret_cast<pthread_mutex_t*>(address_); }
    uint64_t counter() const { return std::atomic_ref<uint64_t>(*reinterpret_cast<uint64_t*>(address_)).load(); }
    void setCounter(uint64_t c) { std::atomic_ref<uint64_t>(*reinterpret_cast<uint64_t*>(address_)).store(c); }

private:
    std::string name_;
    uint8_t* address_ = nullptr;
    size_t size_ = 0;
};

// A prefix for the objects of one test that no other process uses.
inline std::string unique_shm_prefix(const char* what) {
    std::random_device r;
    return std::string("mirn_test_") + what + "_" + std::to_string(getpid()) + "_" + std::to_string(r());
}

// The seven objects of one frame set of width x height, with mutex numbers `numberA`, `numberB`
// (0: one of the test's own).
struct TestFrameSet {
    TestFrameSet(const std::string& prefix, int32_t width, int32_t height, size_t imageBytes, uint32_t numberA = 0,
                 uint32_t numberB = 0)
        : a(prefix + "_a", imageBytes),
          b(prefix + "_b", imageBytes),
          lockA(prefix + "_la", 4),
          lockB(prefix + "_lb", 4),
          counter(prefix + "_c", 8),
          nA(numberA != 0 ? numberA : pick()),
          nB(numberB != 0 ? numberB : pick()),
          mutexA("mutex_" + std::to_string(nA), sizeof(pthread_mutex_t)),
          mutexB("mutex_" + std::to_string(nB), sizeof(pthread_mutex_t)),
          width(width),
          height(height),
          prefix(prefix) {
        if (!ok()) return;
        lockA.setLockNumber(nA);
        lockB.setLockNumber(nB);
        mutexA.initRobustMutex();
        mutexB.initRobustMutex();
    }
    static uint32_t pick() { return static_cast<uint32_t>(std::random_device{}() | 0x10000000u); }
    bool ok() const { return a.ok() && b.ok() && lockA.ok() && lockB.ok() && counter.ok() && mutexA.ok() && mutexB.ok(); }

    ShmObject a, b, lockA, lockB, counter;
    uint32_t nA, nB;
    ShmObject mutexA, mutexB;
    int32_t width, height;
    std::string prefix;
};

// The Setup message that hands a frame set's objects to the child.
inline Webview::Setup setup_of(const TestFrameSet& f) {
    return Webview::Setup{f.prefix + "_a", f.prefix + "_b", f.prefix + "_la", f.prefix + "_lb", f.prefix + "_c", f.width, f.height};
}

}  // namespace Mirn::TestUtil

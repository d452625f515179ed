#include "plugins/webview/plugin/host_frame_set.h"

#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>

#include "plugins/webview/ipc_message/shared_frames.h"

namespace Mirn::Webview {
namespace {

std::atomic<uint32_t> g_serial{0};

uint32_t random_u32() {
    static thread_local std::mt19937 generator(std::random_device{}());
    return generator();
}

bool init_mutex(void* address) {
    pthread_mutexattr_t attributes;
    if (pthread_mutexattr_init(&attributes) != 0) return false;
    const bool ok = pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED) == 0 &&
                    pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST) == 0 &&
                    pthread_mutex_init(static_cast<pthread_mutex_t*>(address), &attributes) == 0;
    pthread_mutexattr_destroy(&attributes);
    return ok;
}

}  // namespace

bool HostFrameSet::make(const std::string& name, size_t size, Object& out, std::string* error) {
    const int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (error) *error = "shm_open " + name + ": " + std::strerror(errno);
        return false;
    }
    out.name = name;  // from here on it is removed with the set
    void* address = MAP_FAILED;
    if (ftruncate(fd, static_cast<off_t>(size)) == 0) {
        address = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    }
    const int saved = errno;
    close(fd);
    if (address == MAP_FAILED) {
        if (error) *error = "mapping " + name + ": " + std::strerror(saved);
        return false;
    }
    out.address = address;
    out.size = size;
    return true;
}

std::unique_ptr<HostFrameSet> HostFrameSet::New::create(int32_t width, int32_t height, std::string* error) {
    const uint64_t bytes = image_bytes(width, height);
    if (bytes == 0 || bytes > SIZE_MAX / 2) {
        if (error) *error = "no frames of " + std::to_string(width) + " x " + std::to_string(height);
        return nullptr;
    }
    std::unique_ptr<HostFrameSet> set(new HostFrameSet);
    char base[64];
    std::snprintf(base, sizeof base, "mirn_webview_%d_%u_%08x", static_cast<int>(getpid()), g_serial.fetch_add(1),
                  random_u32());
    Setup& s = set->setup_;
    s.image_a = std::string(base) + "_image_a";
    s.image_b = std::string(base) + "_image_b";
    s.image_lock_a = std::string(base) + "_lock_a";
    s.image_lock_b = std::string(base) + "_lock_b";
    s.image_update_counter = std::string(base) + "_counter";
    s.width = width;
    s.height = height;
    if (!make(shared_object_name(s.image_a), bytes, set->imageA_, error) ||
        !make(shared_object_name(s.image_b), bytes, set->imageB_, error) ||
        !make(shared_object_name(s.image_lock_a), kLockObjectBytes, set->lockA_, error) ||
        !make(shared_object_name(s.image_lock_b), kLockObjectBytes, set->lockB_, error) ||
        !make(shared_object_name(s.image_update_counter), kCounterObjectBytes, set->counter_, error)) {
        return nullptr;
    }
    // Each lock object names a mutex object of its own: a free number is found by trying.
    for (auto [lock, mutex] : {std::pair{&set->lockA_, &set->mutexA_}, std::pair{&set->lockB_, &set->mutexB_}}) {
        bool made = false;
        for (int attempt = 0; attempt < 16 && !made; ++attempt) {
            const uint32_t n = random_u32();
            made = make(lock_mutex_name(n), sizeof(pthread_mutex_t), *mutex, nullptr);
            if (!made) continue;
            auto* bytesOfN = static_cast<uint8_t*>(lock->address);
            for (int i = 0; i < 4; ++i) bytesOfN[i] = static_cast<uint8_t>(n >> (8 * i));
        }
        if (!made || !init_mutex(mutex->address)) {
            if (error) *error = "no mutex object could be made";
            return nullptr;
        }
    }
    return set;
}

HostFrameSet::~HostFrameSet() {
    for (Object* o : {&imageA_, &imageB_, &lockA_, &lockB_, &mutexA_, &mutexB_, &counter_}) {
        if (o->address != nullptr) munmap(o->address, o->size);
        if (!o->name.empty()) shm_unlink(o->name.c_str());
    }
}

uint64_t HostFrameSet::counter() const {
    return std::atomic_ref<uint64_t>(*static_cast<uint64_t*>(counter_.address)).load();
}

bool HostFrameSet::waitForNew(std::chrono::microseconds limit) const {
    // The child adds one to the counter per frame and signals nothing else: poll it finely.
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const uint64_t c = counter();
        if (c != 0 && c != taken_) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

bool HostFrameSet::takeNewest(std::vector<uint8_t>& rgba) {
    return readNewest([&rgba](const uint8_t* pixels, size_t bytes) { rgba.assign(pixels, pixels + bytes); });
}

bool HostFrameSet::readNewest(const std::function<void(const uint8_t* rgba, size_t bytes)>& read) {
    const uint64_t c = counter();
    if (c == 0 || c == taken_) return false;
    // Even: the newest frame is in A (the child writes B meanwhile), odd: in B.
    const Object& image = c % 2 == 0 ? imageA_ : imageB_;
    auto* mutex = static_cast<pthread_mutex_t*>(c % 2 == 0 ? mutexA_.address : mutexB_.address);
    const size_t bytes = static_cast<size_t>(image_bytes(setup_.width, setup_.height));
    if (!lock_frame_mutex(mutex)) return false;
    read(static_cast<const uint8_t*>(image.address), bytes);
    pthread_mutex_unlock(mutex);
    taken_ = c;
    return true;
}

}  // namespace Mirn::Webview

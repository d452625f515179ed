/*
 * Creates the shared memory through which a child process hands over its pictures, and reads the
 * newest one out of it. create() makes the counter object first and keeps it locked, then the two
 * images and the two lock objects, each naming a mutex object. The child's counter tells which
 * image is newest, and readNewest() holds that image's mutex while its caller looks at the pixels.
 * taken_ remembers the last counter value handed out. The lock on the counter also lets another
 * process's first create() tell living sets from abandoned ones, which it removes.
 */
#include "plugins/webview/plugin/host_frame_set.h"

#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <random>

#include "platform/process_cpu_time.h"
#include "plugin_sdk/log.h"
#include "plugins/webview/ipc_message/shared_frames.h"

namespace Mirn::Webview {
namespace {

std::atomic<uint32_t> g_serial{0};
std::once_flag g_swept;

constexpr std::string_view kPrefix = "mirn_webview_";
constexpr std::string_view kCounterSuffix = "_counter";
// The counter stands last because the sweep finds a set by that object: if removal stops halfway,
// a later sweep still finds the rest.
constexpr const char* kObjectSuffixes[] = {"_image_a", "_image_b", "_lock_a", "_lock_b", "_counter"};

// The number is stored low byte first: the hex bytes 10 02 00 00 are 0x210, or 528. An object that
// is absent, too short or still zeroed gives 0, which the sweep takes as no mutex to remove.
uint32_t lock_object_number(const std::string& name) {
    const int fd = shm_open(name.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) return 0;
    uint8_t bytes[4] = {};
    const bool read = pread(fd, bytes, sizeof bytes, 0) == static_cast<ssize_t>(sizeof bytes);
    close(fd);
    return read ? static_cast<uint32_t>(bytes[0] | bytes[1] << 8 | bytes[2] << 16 | uint32_t(bytes[3]) << 24) : 0;
}

// Whether the set of counter object `counterName` ("/mirn_webview_PID_..._counter") belongs to
// no running station.
bool set_left_behind(const std::string& counterName, pid_t owner) {
    const int fd = shm_open(counterName.c_str(), O_RDWR | O_CLOEXEC, 0);
    if (fd < 0) return false;  // another user's, or gone meanwhile
    bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
    struct stat st {};
    if (free && fstat(fd, &st) == 0) {
        // A lock not held yet by a station that runs and is making the set this instant; a number
        // taken again by a process started after the set was made is not its station.
        const int64_t madeNs = st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec;
        const std::optional<int64_t> startedNs = Platform::process_started_ns(owner);
        if (startedNs && *startedNs <= madeNs) free = false;
    }
    close(fd);  // and the lock taken with it
    return free;
}

}  // namespace

size_t remove_frame_sets_of_ended_stations() {
    DIR* folder = opendir("/dev/shm");
    if (folder == nullptr) return 0;
    std::vector<std::string> bases;
    while (const dirent* entry = readdir(folder)) {
        const std::string_view name = entry->d_name;
        if (!name.starts_with(kPrefix) || !name.ends_with(kCounterSuffix)) continue;
        bases.emplace_back(name.substr(0, name.size() - kCounterSuffix.size()));
    }
    closedir(folder);
    size_t removed = 0;
    for (const std::string& base : bases) {
        // Parsing stops at the underscore after the PID: mirn_webview_812_0_0012abcd gives 812. A
        // name without a number there gives 0 and is skipped.
        const pid_t owner = static_cast<pid_t>(std::strtol(base.c_str() + kPrefix.size(), nullptr, 10));
        if (owner <= 0 || owner == getpid()) continue;
        if (!set_left_behind("/" + base + std::string(kCounterSuffix), owner)) continue;
        // The mutex objects are named only inside the lock objects, so they have to go before
        // those are unlinked.
        for (const char* lock : {"_lock_a", "_lock_b"}) {
            if (const uint32_t n = lock_object_number("/" + base + lock); n != 0) shm_unlink(lock_mutex_name(n).c_str());
        }
        for (const char* suffix : kObjectSuffixes) shm_unlink(("/" + base + suffix).c_str());
        ++removed;
    }
    if (removed > 0) {
        MIRN_SDK_INFO("webview", "Removed %zu web view frame sets that stations which ended without removing them left",
                      removed);
    }
    return removed;
}

namespace {

uint32_t random_u32() {
    static thread_local std::mt19937 generator(std::random_device{}());
    return generator();
}

// Process-shared, because the child locks the mutex through its own mapping. Robust, so that a
// holder's death is reported to the next locker instead of blocking it for good.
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

// O_EXCL makes a name already in use fail, which create() relies on when it tries mutex numbers.
// `out` gets its name only after that step, so the destructor never unlinks an object that this
// set did not create.
bool HostFrameSet::make(const std::string& name, size_t size, Object& out, std::string* error, int* lockedFd) {
    const int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (error) *error = "shm_open " + name + ": " + std::strerror(errno);
        return false;
    }
    out.name = name;  // from here on it is removed with the set
    if (lockedFd != nullptr) {
        *lockedFd = fd;  // closed with the set
        if (flock(fd, LOCK_EX) != 0) {  // a sweep of another station may look at it this instant
            if (error) *error = "locking " + name + ": " + std::strerror(errno);
            return false;
        }
    }
    void* address = MAP_FAILED;
    // A new object is empty; growing it fills it with zeros, so the counter starts at 0, meaning
    // no frame yet.
    if (ftruncate(fd, static_cast<off_t>(size)) == 0) {
        address = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    }
    // Saved before close() can change errno. The mapping outlives the descriptor, but the
    // counter's lock does not, so that one stays open.
    const int saved = errno;
    if (lockedFd == nullptr) close(fd);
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
    std::call_once(g_swept, [] { remove_frame_sets_of_ended_stations(); });
    std::unique_ptr<HostFrameSet> set(new HostFrameSet);
    char base[64];
    // The PID has to follow the prefix directly, as the sweep reads it there. The serial and
    // random parts tell apart the sets of one process and those of a reused PID.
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
    // The counter first, its lock taken at once: from here on the set is this station's.
    if (!make(shared_object_name(s.image_update_counter), kCounterObjectBytes, set->counter_, error,
              &set->counterFd_)) {
        return nullptr;
    }
    if (!make(shared_object_name(s.image_a), bytes, set->imageA_, error) ||
        !make(shared_object_name(s.image_b), bytes, set->imageB_, error) ||
        !make(shared_object_name(s.image_lock_a), kLockObjectBytes, set->lockA_, error) ||
        !make(shared_object_name(s.image_lock_b), kLockObjectBytes, set->lockB_, error)) {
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
            // Same byte order as lock_object_number() reads. The mutex may be initialised after
            // this, because the child gets the lock names only with the Setup, once create() has
            // returned.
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
    // Also runs for a half-made set, hence the checks. Unlinking takes away only the names; a
    // child that has the objects mapped keeps its memory until it unmaps them.
    for (Object* o : {&imageA_, &imageB_, &lockA_, &lockB_, &mutexA_, &mutexB_, &counter_}) {
        if (o->address != nullptr) munmap(o->address, o->size);
        if (!o->name.empty()) shm_unlink(o->name.c_str());
    }
    if (counterFd_ >= 0) close(counterFd_);  // the lock goes after the names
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
    // taken_ stays as it was on failure, so the next call tries again for a frame.
    if (!lock_frame_mutex(mutex)) return false;
    read(static_cast<const uint8_t*>(image.address), bytes);
    pthread_mutex_unlock(mutex);
    // The value read at the start, not a fresh one: if the child went from 6 to 7 during the read,
    // the next call still finds 7 new.
    taken_ = c;
    return true;
}

}  // namespace Mirn::Webview

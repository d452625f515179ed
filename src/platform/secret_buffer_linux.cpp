#include "platform/secret_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace Mirn::Platform {
namespace {

// Slot sizes of the pool: 16 bytes to 2 KiB in powers of two. Larger buffers are mapped alone.
constexpr size_t kSmallestSlot = 16;
constexpr size_t kClasses = 8;
constexpr size_t kLargestSlot = kSmallestSlot << (kClasses - 1);
constexpr size_t kPoolChunk = 64 * 1024;  // pages taken from the system at a time

size_t class_of(size_t size) {
    size_t c = 0;
    while ((kSmallestSlot << c) < size) ++c;
    return c;
}

size_t page_size() {
    static const size_t size = size_t(::sysconf(_SC_PAGESIZE));
    return size;
}

// Anonymous pages that no dump copies, locked where the limit allows.
void* map_secret_pages(size_t bytes) {
    void* memory = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return nullptr;
    if (::madvise(memory, bytes, MADV_DONTDUMP) != 0) {
        // Memory that a dump would copy is no place for a secret.
        ::munmap(memory, bytes);
        return nullptr;
    }
    (void)::mlock(memory, bytes);  // best effort: RLIMIT_MEMLOCK may be small
    return memory;
}

struct Pool {
    std::mutex mutex;
    std::vector<uint8_t*> free[kClasses];

    uint8_t* take(size_t cls) {
        std::lock_guard lock(mutex);
        std::vector<uint8_t*>& list = free[cls];
        if (list.empty()) {
            auto* chunk = static_cast<uint8_t*>(map_secret_pages(kPoolChunk));
            if (chunk == nullptr) return nullptr;
            const size_t slot = kSmallestSlot << cls;
            for (size_t at = kPoolChunk; at >= slot; at -= slot) list.push_back(chunk + at - slot);
        }
        uint8_t* slot = list.back();
        list.pop_back();
        return slot;
    }

    void give_back(uint8_t* slot, size_t cls) {
        std::lock_guard lock(mutex);
        free[cls].push_back(slot);
    }
};

Pool& pool() {
    static Pool* instance = new Pool;  // never destroyed: buffers may be released during exit
    return *instance;
}

}  // namespace

SecretBuffer::SecretBuffer(size_t size) {
    if (size == 0) return;
    if (size <= kLargestSlot) {
        data_ = pool().take(class_of(size));
    } else {
        const size_t bytes = (size + page_size() - 1) / page_size() * page_size();
        data_ = static_cast<uint8_t*>(map_secret_pages(bytes));
    }
    if (data_ == nullptr) throw std::bad_alloc();
    size_ = size;
    std::memset(data_, 0, size_);  // pool slots are zeroed on release; a fresh mapping is zero
}

SecretBuffer::SecretBuffer(const SecretBuffer& other) : SecretBuffer(other.size_) {
    if (size_ != 0) std::memcpy(data_, other.data_, size_);
}

SecretBuffer& SecretBuffer::operator=(const SecretBuffer& other) {
    if (this == &other) return *this;
    SecretBuffer copy(other);
    *this = std::move(copy);
    return *this;
}

SecretBuffer::SecretBuffer(SecretBuffer&& other) noexcept : data_(other.data_), size_(other.size_) {
    other.data_ = nullptr;
    other.size_ = 0;
}

SecretBuffer& SecretBuffer::operator=(SecretBuffer&& other) noexcept {
    if (this == &other) return *this;
    release();
    data_ = other.data_;
    size_ = other.size_;
    other.data_ = nullptr;
    other.size_ = 0;
    return *this;
}

SecretBuffer::~SecretBuffer() { release(); }

void SecretBuffer::release() {
    if (data_ == nullptr) return;
    ::explicit_bzero(data_, size_);
    if (size_ <= kLargestSlot) {
        pool().give_back(data_, class_of(size_));
    } else {
        const size_t bytes = (size_ + page_size() - 1) / page_size() * page_size();
        ::munmap(data_, bytes);
    }
    data_ = nullptr;
    size_ = 0;
}

}  // namespace Mirn::Platform

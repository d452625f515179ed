#pragma once
// Memory for secrets (private keys, the texts they travel in): its pages are marked with
// MADV_DONTDUMP, so neither a core file nor this program's crash dumps (process_snapshot.h) ever
// copy them, locked in memory where the system allows (kept off swap), and every byte is
// overwritten with zeros when a buffer is released. Small buffers share pages from a pool of
// such pages; large ones get their own mapping.
//
// Released pool memory stays mapped (zeroed) for the next buffer of its size, so a pointer into a
// released buffer still reads zeros. Any thread; the pool takes a lock for each allocation and
// release, never while the bytes are used.

#include <cstddef>
#include <cstdint>

namespace Mirn::Platform {

class SecretBuffer {
public:
    SecretBuffer() = default;  // holds nothing
    // `size` bytes, zeroed. Throws std::bad_alloc when the system gives no memory, as new does.
    explicit SecretBuffer(size_t size);
    // A copy gets its own secret memory.
    SecretBuffer(const SecretBuffer& other);
    SecretBuffer& operator=(const SecretBuffer& other);
    SecretBuffer(SecretBuffer&& other) noexcept;
    SecretBuffer& operator=(SecretBuffer&& other) noexcept;
    ~SecretBuffer();

    uint8_t* data() { return data_; }
    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

private:
    void release();
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

}  // namespace Mirn::Platform

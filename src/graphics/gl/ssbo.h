#pragma once
// Mirn::Ssbo: a shader storage buffer that shaders read and write, optionally persistently
// mapped (coherent) for the CPU; order CPU reads of GPU writes with a SyncFence.

#include <cstdint>

namespace Mirn {

class Pbo;

class Ssbo {
public:
    Ssbo();  // a buffer name with no data store; no name is fatal
    static Ssbo createSized(int64_t size);
    ~Ssbo();
    Ssbo(Ssbo&& other) noexcept;
    Ssbo& operator=(Ssbo&& other) noexcept;
    Ssbo(const Ssbo&) = delete;
    Ssbo& operator=(const Ssbo&) = delete;

    // Re-specifies the data store; the old contents are lost.
    void resize(int64_t size);
    void uploadStatic(const void* data, int32_t length);
    void uploadStream(const void* data, int32_t length);
    // Immutable storage mapped read/write, persistent and coherent for the buffer's whole life.
    void* allocatePersistent(int64_t size);
    void bind() const;
    void unbind() const;
    void bindBase(int32_t index) const;
    void copyToPbo(const Pbo& pbo, int64_t byteCount) const;

    int64_t size() const { return size_; }
    uint32_t id() const { return id_; }

private:
    uint32_t id_ = 0;
    int64_t size_ = 0;
};

}  // namespace Mirn

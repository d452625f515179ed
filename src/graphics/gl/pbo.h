#pragma once
// Mirn::Pbo: a pixel buffer for texture uploads (unpack) and asynchronous read-back (pack).
// Read-back pattern: read into a pack Pbo, place a fence (create_fence_sync), poll
// SyncFence::isSignaled on later frames, then wait, map for reading, consume, unmap.

#include <cstdint>

namespace Mirn {

enum class PboType : int32_t { Pack = 0, Unpack = 1 };
enum class PboAccess : int32_t { None = 0, Read = 1, Write = 2, ReadWrite = 3 };

// GL map flags of an access (write adds invalidate-buffer); None logs "PBO access invalid".
uint32_t get_pbo_access_enum(PboAccess access);

class Pbo {
public:
    // size > 0 bytes (fatal otherwise, as is a size beyond the i32 range or an unknown type).
    Pbo(PboType type, int64_t size);
    ~Pbo();
    Pbo(Pbo&& other) noexcept;
    Pbo& operator=(Pbo&& other) noexcept;
    Pbo(const Pbo&) = delete;
    Pbo& operator=(const Pbo&) = delete;

    void destroy();
    // While bound, texture uploads (unpack) or read-backs (pack) use offsets into the buffer.
    void bind() const;
    void unbind() const;
    // The whole buffer; null when GL refuses.
    void* map(PboAccess access);
    void unmap();

    uint32_t id() const { return id_; }
    int64_t size() const { return size_; }
    PboType type() const { return type_; }

private:
    int64_t size_ = 0;
    PboType type_ = PboType::Pack;
    uint32_t id_ = 0;
};

}  // namespace Mirn

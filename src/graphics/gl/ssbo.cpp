/*
 * Pairs a buffer name with the byte size last asked for, and fills it by name without touching the
 * binding points. A buffer given up by the destructor or a move assignment goes to
 * release_gl_buffer() instead of being deleted here. resize() and the uploads may replace the
 * store repeatedly, but allocatePersistent() makes it immutable, after which GL rejects all of
 * them.
 */
#include "graphics/gl/ssbo.h"

#include <glad/gl.h>

#include "graphics/gl/gl_release_queue.h"
#include "graphics/gl/pbo.h"
#include "utils/checked_cast.h"
#include "utils/mirn_assert.h"

namespace Mirn {

Ssbo::Ssbo() {
    glCreateBuffers(1, &id_);
    if (id_ == 0) dump_core_and_abort("Unable to generate shader storage buffer object");
}

Ssbo Ssbo::createSized(int64_t size) {
    Ssbo ssbo;
    ssbo.resize(size);
    return ssbo;
}

Ssbo::~Ssbo() {
    if (id_ != 0) release_gl_buffer(id_);
}

Ssbo::Ssbo(Ssbo&& other) noexcept : id_(other.id_), size_(other.size_) { other.id_ = 0; }

Ssbo& Ssbo::operator=(Ssbo&& other) noexcept {
    if (this != &other) {
        if (id_ != 0) release_gl_buffer(id_);
        id_ = other.id_;
        size_ = other.size_;
        other.id_ = 0;
    }
    return *this;
}

void Ssbo::resize(int64_t size) {
    size_ = size;
    // Null data allocates the store with undefined contents.
    glNamedBufferData(id_, MIRN_CAST(int32_t, size), nullptr, GL_STREAM_DRAW);
}

void Ssbo::uploadStatic(const void* data, int32_t length) {
    size_ = length;
    glNamedBufferData(id_, length, data, GL_STATIC_DRAW);
}

void Ssbo::uploadStream(const void* data, int32_t length) {
    size_ = length;
    glNamedBufferData(id_, length, data, GL_STREAM_DRAW);
}

void* Ssbo::allocatePersistent(int64_t size) {
    size_ = size;
    // One set of flags serves both calls: GL maps a store persistently or coherently only if it
    // was created with those bits.
    constexpr GLbitfield kFlags = GL_MAP_READ_BIT | GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT;
    glNamedBufferStorage(id_, MIRN_CAST(int32_t, size), nullptr, kFlags);
    return glMapNamedBufferRange(id_, 0, MIRN_CAST(int32_t, size), kFlags);
}

void Ssbo::bind() const { glBindBuffer(GL_SHADER_STORAGE_BUFFER, id_); }

void Ssbo::unbind() const { glBindBuffer(GL_SHADER_STORAGE_BUFFER, 0); }

void Ssbo::bindBase(int32_t index) const {
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, MIRN_CAST(uint32_t, index), id_);
}

void Ssbo::copyToPbo(const Pbo& pbo, int64_t byteCount) const {
    glCopyNamedBufferSubData(id_, pbo.id(), 0, 0, byteCount);
}

}  // namespace Mirn

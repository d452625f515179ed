/*
 * Owns one GL buffer used for pixel transfers. The constructor allocates fixed storage, map and
 * unmap give the CPU access to it, and bind attaches it to the pack or unpack target its type
 * selects. Storage and mapping address the buffer by name, so they leave the current bindings
 * alone.
 */
#include "graphics/gl/pbo.h"

#include <glad/gl.h>

#include "graphics/gl/gl_release_queue.h"
#include "utils/checked_cast.h"
#include "utils/log.h"
#include "utils/mirn_assert.h"

namespace Mirn {
namespace {

GLenum pbo_target(PboType type) {
    return type == PboType::Pack ? GL_PIXEL_PACK_BUFFER : GL_PIXEL_UNPACK_BUFFER;
}

}  // namespace

uint32_t get_pbo_access_enum(PboAccess access) {
    switch (access) {
        case PboAccess::None: MIRN_LOG_ERROR("PBO access invalid"); return 0;
        case PboAccess::Read: return GL_MAP_READ_BIT;
        case PboAccess::Write: return GL_MAP_WRITE_BIT;
        case PboAccess::ReadWrite: return GL_MAP_READ_BIT | GL_MAP_WRITE_BIT;
        default: return 0;
    }
}

Pbo::Pbo(PboType type, int64_t size) : size_(size), type_(type) {
    MIRN_ASSERT(size > 0);
    glCreateBuffers(1, &id_);
    if (id_ == 0) dump_core_and_abort("Unable to generate pixel buffer object");
    const int32_t bytes = MIRN_CAST(int32_t, size);
    // The usage hint follows the direction: pack buffers are filled by GL and read by the program,
    // unpack buffers the reverse. The contents start undefined.
    switch (type) {
        case PboType::Pack: glNamedBufferData(id_, bytes, nullptr, GL_DYNAMIC_READ); break;
        case PboType::Unpack: glNamedBufferData(id_, bytes, nullptr, GL_STREAM_DRAW); break;
        default: dump_core_and_abort("Invalid enum value");
    }
}

Pbo::~Pbo() { destroy(); }

// Zeroing the source's name leaves one owner, so the buffer is not released twice.
Pbo::Pbo(Pbo&& other) noexcept : size_(other.size_), type_(other.type_), id_(other.id_) { other.id_ = 0; }

Pbo& Pbo::operator=(Pbo&& other) noexcept {
    if (this != &other) {
        destroy();
        size_ = other.size_;
        type_ = other.type_;
        id_ = other.id_;
        other.id_ = 0;
    }
    return *this;
}

void Pbo::destroy() {
    // Goes through the release queue, so a Pbo may be destroyed on a thread without a context.
    if (id_ != 0) release_gl_buffer(id_);
    id_ = 0;
}

void Pbo::bind() const { glBindBuffer(pbo_target(type_), id_); }

void Pbo::unbind() const { glBindBuffer(pbo_target(type_), 0); }

void* Pbo::map(PboAccess access) {
    // None gives no flags, which GL refuses with a null pointer.
    GLbitfield flags = get_pbo_access_enum(access);
    // Writers replace the whole buffer, so the driver need not keep the old contents.
    if (access == PboAccess::Write) flags |= GL_MAP_INVALIDATE_BUFFER_BIT;
    return glMapNamedBufferRange(id_, 0, MIRN_CAST(int32_t, size_), flags);
}

void Pbo::unmap() { glUnmapNamedBuffer(id_); }

}  // namespace Mirn

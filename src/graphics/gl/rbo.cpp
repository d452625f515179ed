/*
 * Makes the renderbuffer name at construction and gives it storage later, in a separate call that
 * also records format and sample count. A name of 0 marks an object that owns nothing; destroy()
 * and both moves leave it behind, so a repeated destroy() does nothing.
 */
#include "graphics/gl/rbo.h"

#include <glad/gl.h>

#include "utils/checked_cast.h"
#include "utils/mirn_assert.h"

namespace Mirn {

Rbo::Rbo() {
    glCreateRenderbuffers(1, &id_);
    if (id_ == 0) dump_core_and_abort("Unable to generate render buffer object");
}

Rbo::~Rbo() { destroy(); }

Rbo::Rbo(Rbo&& other) noexcept : id_(other.id_), format_(other.format_), samples_(other.samples_) {
    other.id_ = 0;
}

Rbo& Rbo::operator=(Rbo&& other) noexcept {
    if (this != &other) {
        // The old name goes first, because overwriting id_ would lose the only handle to it.
        destroy();
        id_ = other.id_;
        format_ = other.format_;
        samples_ = other.samples_;
        other.id_ = 0;
    }
    return *this;
}

void Rbo::destroy() {
    if (id_ != 0) glDeleteRenderbuffers(1, &id_);
    id_ = 0;
}

void Rbo::storage(int32_t width, int32_t height, TextureFormat format) {
    format_ = format;
    // Zero records single-sampled storage.
    samples_ = 0;
    glNamedRenderbufferStorage(id_, MIRN_CAST(uint32_t, get_texture_internal_format_enum(format)), width, height);
}

void Rbo::storageMultisample(int32_t width, int32_t height, uint32_t samples, TextureFormat format) {
    format_ = format;
    samples_ = samples;
    glNamedRenderbufferStorageMultisample(id_, static_cast<GLsizei>(samples),
                                          MIRN_CAST(uint32_t, get_texture_internal_format_enum(format)), width,
                                          height);
}

}  // namespace Mirn

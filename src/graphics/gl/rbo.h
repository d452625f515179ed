#pragma once
// Mirn::Rbo owns one OpenGL renderbuffer object with the format and sample count of its storage.
// Used on one thread at a time with its context current.

#include <cstdint>

#include "graphics/gl/tex.h"

namespace Mirn {

class Rbo {
public:
    Rbo();  // creates the GL renderbuffer; no name is fatal
    ~Rbo();
    Rbo(Rbo&& other) noexcept;
    Rbo& operator=(Rbo&& other) noexcept;
    Rbo(const Rbo&) = delete;
    Rbo& operator=(const Rbo&) = delete;

    void destroy();
    void storage(int32_t width, int32_t height, TextureFormat format);
    void storageMultisample(int32_t width, int32_t height, uint32_t samples, TextureFormat format);

    uint32_t id() const { return id_; }
    TextureFormat format() const { return format_; }
    uint32_t samples() const { return samples_; }

private:
    uint32_t id_ = 0;
    TextureFormat format_ = TextureFormat::Invalid;
    uint32_t samples_ = 0;
};

}  // namespace Mirn

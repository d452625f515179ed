#pragma once
// Mirn::RenderbufferHandle: a shared renderbuffer (the storage of renderbuffer render targets).
// The GL renderbuffer is deleted with the last holder. Render thread only.

#include <cstdint>
#include <memory>

#include "graphics/gl/rbo.h"
#include "math/vec.h"

namespace Mirn {

class RenderbufferHandle {
public:
    struct Data {
        int32_t width = 0;
        int32_t height = 0;
        Rbo rbo;
    };

    RenderbufferHandle() = default;
    // samples 0: single-sampled storage; otherwise multisampled with that many samples.
    static RenderbufferHandle create(Vec2i size, TextureFormat format, int32_t samples);

    bool valid() const { return data_ != nullptr; }
    Vec2i size() const { return {data_->width, data_->height}; }
    int32_t width() const { return data_->width; }
    int32_t height() const { return data_->height; }
    TextureFormat format() const { return data_->rbo.format(); }
    int32_t samples() const { return static_cast<int32_t>(data_->rbo.samples()); }
    uint32_t id() const { return data_->rbo.id(); }
    Rbo* rbo() const { return &data_->rbo; }

private:
    std::shared_ptr<Data> data_;
};

// Its size, or (0, 0) when empty.
Vec2i renderbuffer_size(RenderbufferHandle renderbuffer);

}  // namespace Mirn

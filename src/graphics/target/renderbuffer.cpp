/*
 * Allocates renderbuffer storage once and hands it out through shared handles that carry its size
 * with it.
 */
#include "graphics/target/renderbuffer.h"

namespace Mirn {

RenderbufferHandle RenderbufferHandle::create(Vec2i size, TextureFormat format, int32_t samples) {
    RenderbufferHandle handle;
    handle.data_ = std::make_shared<Data>();
    handle.data_->width = size.x;
    handle.data_->height = size.y;
    // samples must not be negative: the cast would turn -1 into 4294967295.
    if (samples == 0) handle.data_->rbo.storage(size.x, size.y, format);
    else handle.data_->rbo.storageMultisample(size.x, size.y, static_cast<uint32_t>(samples), format);
    return handle;
}

Vec2i renderbuffer_size(RenderbufferHandle renderbuffer) {
    return renderbuffer.valid() ? renderbuffer.size() : Vec2i{0, 0};
}

}  // namespace Mirn

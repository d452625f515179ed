/*
 * Builds framebuffers whose colour part comes from the caller while the depth-stencil part is made
 * here to match it. Drawing goes between bind and unbind, which swap the viewport size along with
 * the framebuffer. The list of attached colour indices ties the rest together: attaching adds to
 * it, and clearing works from it. Textures and renderbuffers are two separate sets of members, and
 * one flag tells which set gives the size.
 */
#include "graphics/target/target.h"

#include <algorithm>

#include "graphics/gl/global.h"
#include "utils/checked_cast.h"
#include "utils/log.h"

namespace Mirn {

Target Target::fromTexture(Texture color, CubeFace face, TextureFormat depthFormat) {
    Target target;
    target.fbo_ = std::make_unique<Fbo>();
    target.depth_ = Texture::create(color.size(), TextureType::Tex2d, depthFormat, TextureFilter::Linear,
                                    TextureWrap::ClampToEdge);
    target.cubeFace_ = face;
    // Moved only now because the depth texture above still needed color.size().
    target.color_[0] = std::move(color);
    target.fbo_->attachTexture(TargetAttachment::Color, target.color_[0], face, 0);
    target.fbo_->attachTexture(TargetAttachment::DepthStencil, target.depth_, CubeFace::None, 0);
    target.recordAttached(0);
    return target;
}

Target Target::fromRenderbuffer(RenderbufferHandle color, TextureFormat depthFormat) {
    Target target;
    target.fbo_ = std::make_unique<Fbo>();
    target.colorRenderbuffer_ = std::move(color);
    // The depth part takes the colour's sample count because GL treats a framebuffer with mixed
    // counts as incomplete.
    target.depthRenderbuffer_ =
        RenderbufferHandle::create(target.colorRenderbuffer_.size(), depthFormat, target.colorRenderbuffer_.samples());
    target.usesRenderbuffers_ = true;
    target.fbo_->attachRenderbuffer(TargetAttachment::Color, target.colorRenderbuffer_);
    target.fbo_->attachRenderbuffer(TargetAttachment::DepthStencil, target.depthRenderbuffer_);
    target.recordAttached(0);
    return target;
}

// No colour is attached here, so the index list stays empty until attachColor is called.
Target Target::create(Vec2i size, TextureType type, CubeFace face, TextureFormat depthFormat) {
    Target target;
    target.fbo_ = std::make_unique<Fbo>();
    target.depth_ = Texture::create(size, type, depthFormat, TextureFilter::Linear, TextureWrap::ClampToEdge);
    target.cubeFace_ = face;
    if (target.depth_.valid()) {
        target.fbo_->attachTexture(TargetAttachment::DepthStencil, target.depth_, face, 0);
    }
    return target;
}

void Target::destroy() {
    depthRenderbuffer_ = {};
    colorRenderbuffer_ = {};
    attached_.clear();
    depth_ = {};
    color_[1] = {};
    color_[0] = {};
    fbo_.reset();
    usesRenderbuffers_ = false;
}

// Read from the depth part, which is made with the target and so is there even before a colour is
// attached.
Vec2i Target::size() const {
    if (usesRenderbuffers_) return depthRenderbuffer_.size();
    return texture_size(depth_);
}

uint32_t Target::framebufferId() const { return fbo_->id(); }

void Target::bind() {
    // One slot holds the saved size, so a second bind before unbind would overwrite the outer one.
    savedViewportSize_ = get_viewport_size();
    set_viewport_size(size());
    fbo_->bind(true);
}

void Target::unbind() {
    fbo_->unbind();
    set_viewport_size(savedViewportSize_);
}

void Target::clear(Vec4 color) {
    // A clear of draw buffer i reaches colour attachment i only while the framebuffer draws to
    // it, and attaching selects nothing (passes choose their own draw buffers). Select every
    // attached index for the clear and give the pass its selection back afterwards.
    const std::vector<uint32_t> selected = fbo_->drawBuffers();
    fbo_->selectColorAttachments(attached_);
    fbo_->clear(color, attached_);
    fbo_->setDrawBuffers(selected);
    fbo_->clearStencil();
}

void Target::clearDepth() { fbo_->clearDepth(); }

void Target::clearColorToZero(int32_t index) {
    const Texture& texture = colorTexture(index);
    if (texture.valid()) texture.tex()->clearToZero();
}

void Target::attachColor(Texture texture, int32_t index) {
    // color_ has two slots, so this check also keeps the write below inside the array.
    if (index != 0 && index != 1) {
        MIRN_LOG_ERROR("Could not attach color buffer: Maximum number of textures for a target are 2, index supplied %i",
                       index);
        return;
    }
    color_[index] = std::move(texture);
    recordAttached(index);
    fbo_->attachTexture(TargetAttachment::Color, color_[index], cubeFace_, index);
}

void Target::blitTo(uint32_t destination, Vec2i size, uint32_t index) {
    fbo_->setReadBuffer(MIRN_CAST(int32_t, index));
    fbo_->blitToName(destination, size, size);
}

void Target::blitFrom(uint32_t source, Vec2i offset, Vec2i size) { fbo_->blitFromName(source, offset, size, size); }

void Target::recordAttached(int32_t index) {
    // Attaching another texture at index 0 leaves the list as it was, so a clear names index 0
    // once.
    if (std::find(attached_.begin(), attached_.end(), index) == attached_.end()) attached_.push_back(index);
}

}  // namespace Mirn

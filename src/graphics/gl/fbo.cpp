#include "graphics/gl/fbo.h"

#include <glad/gl.h>

#include "graphics/gl/deferred_background.h"
#include "graphics/gl/rbo.h"
#include "graphics/target/renderbuffer.h"
#include "graphics/texture/texture.h"
#include "utils/checked_cast.h"
#include "utils/log.h"
#include "utils/mirn_assert.h"

namespace Mirn {

uint32_t get_target_attachment_enum(TargetAttachment kind, int32_t colorIndex) {
    switch (kind) {
        case TargetAttachment::None: MIRN_LOG_ERROR("Invalid target attachment"); return 0;
        case TargetAttachment::Color: return GL_COLOR_ATTACHMENT0 + MIRN_CAST(uint32_t, colorIndex);
        case TargetAttachment::Depth: return GL_DEPTH_ATTACHMENT;
        case TargetAttachment::Stencil: return GL_STENCIL_ATTACHMENT;
        case TargetAttachment::DepthStencil: return GL_DEPTH_STENCIL_ATTACHMENT;
        default: return 0;
    }
}

Fbo::Fbo() {
    glCreateFramebuffers(1, &id_);
    if (id_ == 0) dump_core_and_abort("Unable to generate frame buffer object");
    const GLenum drawBuffer = GL_COLOR_ATTACHMENT0;
    glNamedFramebufferDrawBuffers(id_, 1, &drawBuffer);
}

Fbo::~Fbo() { destroy(); }

Fbo::Fbo(Fbo&& other) noexcept : id_(other.id_), previous_(other.previous_) {
    other.id_ = 0;
    other.previous_ = 0;
}

Fbo& Fbo::operator=(Fbo&& other) noexcept {
    if (this != &other) {
        destroy();
        id_ = other.id_;
        previous_ = other.previous_;
        other.id_ = 0;
        other.previous_ = 0;
    }
    return *this;
}

void Fbo::destroy() {
    if (id_ != 0) glDeleteFramebuffers(1, &id_);
    id_ = 0;
}

void Fbo::bind(bool savePrevious) {
    if (savePrevious) {
        GLint bound = 0;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
        previous_ = static_cast<uint32_t>(bound);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, id_);
}

void Fbo::unbind() {
    glBindFramebuffer(GL_FRAMEBUFFER, previous_);
    previous_ = 0;
}

bool Fbo::isComplete() const {
    return glCheckNamedFramebufferStatus(id_, GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

void Fbo::attachTex(TargetAttachment kind, const Tex& tex, CubeFace face, int32_t colorIndex) {
    const GLenum point = get_target_attachment_enum(kind, colorIndex);
    if (tex.type() != TextureType::CubeMap) {
        glNamedFramebufferTexture(id_, point, tex.id(), 0);
        return;
    }
    MIRN_ASSERT(face != CubeFace::None);
    const int32_t layer = get_cube_face_layer(get_cube_face_target_enum(face));
    glNamedFramebufferTextureLayer(id_, point, tex.id(), 0, layer);
}

void Fbo::attachTexture(TargetAttachment kind, const Texture& texture, CubeFace face, int32_t colorIndex) {
    attachTex(kind, *texture.tex(), face, colorIndex);
}

void Fbo::attachTextureName(TargetAttachment kind, uint32_t textureName, int32_t colorIndex) {
    glNamedFramebufferTexture(id_, get_target_attachment_enum(kind, colorIndex), textureName, 0);
}

void Fbo::attachTextureLayer(TargetAttachment kind, const TextureHandle3d& texture, int32_t layer) {
    glNamedFramebufferTextureLayer(id_, get_target_attachment_enum(kind, 0), texture.tex()->id(), 0, layer);
}

void Fbo::attachRbo(TargetAttachment kind, const Rbo& rbo) {
    glNamedFramebufferRenderbuffer(id_, get_target_attachment_enum(kind, 0), GL_RENDERBUFFER, rbo.id());
}

void Fbo::attachRenderbuffer(TargetAttachment kind, const RenderbufferHandle& renderbuffer) {
    attachRbo(kind, *renderbuffer.rbo());
}

void Fbo::clear(Vec4 color, const std::optional<std::vector<int32_t>>& indices) {
    gl_before_clear_into(id_);
    const GLfloat rgba[4] = {color.x, color.y, color.z, color.w};
    if (indices) {
        for (int32_t index : *indices) glClearNamedFramebufferfv(id_, GL_COLOR, index, rgba);
    } else {
        glClearNamedFramebufferfv(id_, GL_COLOR, 0, rgba);
    }
    clearDepth();
}

void Fbo::clearUint(uint32_t value, const std::optional<std::vector<int32_t>>& indices) {
    gl_before_clear_into(id_);
    const GLint v[4] = {static_cast<GLint>(value), 0, 0, 0};
    if (indices) {
        for (int32_t index : *indices) glClearNamedFramebufferiv(id_, GL_COLOR, index, v);
    } else {
        glClearNamedFramebufferiv(id_, GL_COLOR, 0, v);
    }
    clearDepth();
}

void Fbo::clearDepth() {
    gl_before_clear_into(id_);
    const GLfloat depth = 0.0f;
    glClearNamedFramebufferfv(id_, GL_DEPTH, 0, &depth);
}

void Fbo::clearStencil() {
    gl_before_clear_into(id_);
    const GLint stencil = 0;
    glClearNamedFramebufferiv(id_, GL_STENCIL, 0, &stencil);
    gl_stencil_cleared(id_);
}

std::vector<uint32_t> Fbo::drawBuffers() const {
    // GL has no direct-state query of a framebuffer's draw buffers: bind it for the query.
    GLint bound = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, id_);
    GLint count = 0;
    glGetIntegerv(GL_MAX_DRAW_BUFFERS, &count);
    std::vector<uint32_t> buffers;
    for (GLint i = 0; i < count; ++i) {
        GLint buffer = GL_NONE;
        glGetIntegerv(GL_DRAW_BUFFER0 + i, &buffer);
        buffers.push_back(static_cast<uint32_t>(buffer));
    }
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(bound));
    while (!buffers.empty() && buffers.back() == GL_NONE) buffers.pop_back();
    return buffers;
}

void Fbo::setDrawBuffers(const std::vector<uint32_t>& buffers) {
    if (buffers.empty()) {
        const GLenum none = GL_NONE;
        glNamedFramebufferDrawBuffers(id_, 1, &none);
        return;
    }
    glNamedFramebufferDrawBuffers(id_, MIRN_CAST(int32_t, buffers.size()), buffers.data());
}

void Fbo::selectColorAttachments(const std::vector<int32_t>& indices) {
    std::vector<uint32_t> buffers;
    for (int32_t index : indices) {
        const auto slot = MIRN_CAST(size_t, index);
        if (buffers.size() <= slot) buffers.resize(slot + 1, GL_NONE);
        buffers[slot] = GL_COLOR_ATTACHMENT0 + static_cast<uint32_t>(index);
    }
    setDrawBuffers(buffers);
}

void Fbo::setReadBuffer(int32_t colorIndex) {
    glNamedFramebufferReadBuffer(id_, GL_COLOR_ATTACHMENT0 + MIRN_CAST(uint32_t, colorIndex));
}

void Fbo::blitTo(const Fbo& destination, Vec2i sourceSize, Vec2i destinationSize) const {
    blitToName(destination.id_, sourceSize, destinationSize);
}

void Fbo::blitToName(uint32_t destination, Vec2i sourceSize, Vec2i destinationSize) const {
    gl_before_read_from(id_);
    gl_before_write_into(destination);
    glBlitNamedFramebuffer(id_, destination, 0, 0, sourceSize.x, sourceSize.y, 0, 0, destinationSize.x,
                           destinationSize.y, GL_COLOR_BUFFER_BIT, GL_NEAREST);
}

void Fbo::blitFromName(uint32_t source, Vec2i sourceOffset, Vec2i sourceSize, Vec2i destinationSize) {
    gl_before_read_from(source);
    gl_before_write_into(id_);
    glNamedFramebufferReadBuffer(source, GL_COLOR_ATTACHMENT0);
    glBlitNamedFramebuffer(source, id_, sourceOffset.x, sourceOffset.y, sourceOffset.x + sourceSize.x,
                           sourceOffset.y + sourceSize.y, 0, 0, destinationSize.x, destinationSize.y,
                           GL_COLOR_BUFFER_BIT, GL_NEAREST);
}

void Fbo::blitToRect(uint32_t destination, Vec2i sourceSize, Vec4i destinationRect, bool linear) const {
    gl_before_read_from(id_);
    gl_before_write_into(destination);
    glNamedFramebufferReadBuffer(id_, GL_COLOR_ATTACHMENT0);
    glBlitNamedFramebuffer(id_, destination, 0, 0, sourceSize.x, sourceSize.y, destinationRect.x, destinationRect.y,
                           destinationRect.x + destinationRect.z, destinationRect.y + destinationRect.w,
                           GL_COLOR_BUFFER_BIT, linear ? GL_LINEAR : GL_NEAREST);
}

}  // namespace Mirn

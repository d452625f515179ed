#pragma once
// Mirn::Fbo owns one OpenGL framebuffer object: attach textures (whole, one cube-map face, one
// layer of a 3D texture) or renderbuffers, bind while drawing and restore the earlier binding,
// clear (depth always to 0.0: the program renders with a reversed depth range), blit colour.
// Framebuffers are not shared between contexts: create, use and destroy an Fbo on one context.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

#include "graphics/gl/tex.h"
#include "math/vec.h"

namespace Mirn {

class Rbo;
class Texture;
class TextureHandle3d;
class RenderbufferHandle;

enum class TargetAttachment : int32_t { None = 0, Color = 1, Depth = 2, Stencil = 3, DepthStencil = 4 };

// GL attachment point of a kind; None logs "Invalid target attachment" and gives 0, other
// unknown kinds give 0 silently. A negative colour index is fatal.
uint32_t get_target_attachment_enum(TargetAttachment kind, int32_t colorIndex);

class Fbo {
public:
    Fbo();  // creates the GL framebuffer with draw buffer {colour 0}; no name is fatal
    ~Fbo();
    Fbo(Fbo&& other) noexcept;
    Fbo& operator=(Fbo&& other) noexcept;
    Fbo(const Fbo&) = delete;
    Fbo& operator=(const Fbo&) = delete;

    void destroy();
    // With savePrevious the current binding is remembered and unbind() goes back to it;
    // otherwise unbind() binds the window's framebuffer 0.
    void bind(bool savePrevious);
    void unbind();
    bool isComplete() const;
    uint32_t id() const { return id_; }

    // Textures attach at mip level 0. A cube map needs a face (none is fatal).
    void attachTex(TargetAttachment kind, const Tex& tex, CubeFace face, int32_t colorIndex);
    void attachTexture(TargetAttachment kind, const Texture& texture, CubeFace face, int32_t colorIndex);
    void attachTextureName(TargetAttachment kind, uint32_t textureName, int32_t colorIndex);
    void attachTextureLayer(TargetAttachment kind, const TextureHandle3d& texture, int32_t layer);
    void attachRbo(TargetAttachment kind, const Rbo& rbo);
    void attachRenderbuffer(TargetAttachment kind, const RenderbufferHandle& renderbuffer);

    // Colour draw buffers `indices` (draw buffer 0 when not given) to the colour, then depth to 0.
    void clear(Vec4 color, const std::optional<std::vector<int32_t>>& indices = std::nullopt);
    void clearUint(uint32_t value, const std::optional<std::vector<int32_t>>& indices = std::nullopt);
    void clearDepth();
    void clearStencil();

    // The framebuffer's draw-buffer list (GL enums, GL_NONE for unused slots up to the last used).
    std::vector<uint32_t> drawBuffers() const;
    void setDrawBuffers(const std::vector<uint32_t>& buffers);
    // Draw buffer i writes colour attachment i for every listed i; the other slots write nothing.
    void selectColorAttachments(const std::vector<int32_t>& indices);

    void setReadBuffer(int32_t colorIndex);
    // Colour only, nearest filtering; destinations start at (0, 0).
    void blitTo(const Fbo& destination, Vec2i sourceSize, Vec2i destinationSize) const;
    void blitToName(uint32_t destination, Vec2i sourceSize, Vec2i destinationSize) const;
    void blitFromName(uint32_t source, Vec2i sourceOffset, Vec2i sourceSize, Vec2i destinationSize);
    // Colour attachment 0, all of (0, 0)-(sourceSize), into the destination rectangle (x, y, width,
    // height) of framebuffer `destination`, scaled with linear or nearest filtering; destination
    // pixels outside that framebuffer are left out (the mapping is kept).
    void blitToRect(uint32_t destination, Vec2i sourceSize, Vec4i destinationRect, bool linear) const;

private:
    uint32_t id_ = 0;
    uint32_t previous_ = 0;
};

}  // namespace Mirn

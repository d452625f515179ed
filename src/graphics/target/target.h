#pragma once
// Mirn::Target: an off-screen drawing surface. A framebuffer with up to two colour textures (or
// one colour renderbuffer) and a depth-stencil attachment of the same size that the target
// makes itself. Depth clears to 0.0 (reversed depth range, Greater test).
// Render thread only; not guarded.

#include <cstdint>
#include <memory>
#include <vector>

#include "graphics/gl/fbo.h"
#include "graphics/target/renderbuffer.h"
#include "graphics/texture/texture.h"
#include "math/vec.h"

namespace Mirn {

class Target {
public:
    Target() = default;  // empty: no framebuffer
    ~Target() = default;  // members go in reverse order: renderbuffers, textures, then the fbo
    Target(Target&&) noexcept = default;
    Target& operator=(Target&&) noexcept = default;
    Target(const Target&) = delete;
    Target& operator=(const Target&) = delete;

    // Draws into the texture (for a cube map, into `face`, 1..6); the depth texture is 2D of
    // the colour's size in `depthFormat` (DepthStencil or DepthStencil32F8).
    static Target fromTexture(Texture color, CubeFace face, TextureFormat depthFormat);
    // Draws into the renderbuffer; the depth renderbuffer has its size and sample count.
    static Target fromRenderbuffer(RenderbufferHandle color, TextureFormat depthFormat);
    // Only a depth texture of the type and format, attached as depth-stencil.
    static Target create(Vec2i size, TextureType type, CubeFace face, TextureFormat depthFormat);

    void destroy();
    bool valid() const { return fbo_ != nullptr; }
    Vec2i size() const;
    uint32_t framebufferId() const;

    // Saves the viewport size, covers the target with the viewport, binds it remembering the
    // earlier framebuffer. Binds do not nest.
    void bind();
    // Rebinds the remembered framebuffer and restores the saved viewport size at (0, 0).
    void unbind();
    // Every attached colour index to the colour, depth to 0.0, stencil to 0.
    void clear(Vec4 color);
    void clearDepth();
    // Colour texture `index` to zero in every component and sample, whatever its format (the
    // video-placement ids are unsigned integers); draw buffers, depth and stencil stay as they are.
    void clearColorToZero(int32_t index);
    // Index 0 or 1; any other logs "Could not attach color buffer: ..." and changes nothing.
    void attachColor(Texture texture, int32_t index);
    // Colour attachment `index` to the same rectangle (0, 0)-(size) of `destination`.
    void blitTo(uint32_t destination, Vec2i size, uint32_t index);
    // The source's colour 0 rectangle (offset, offset + size) to this target's (0, 0)-(size).
    void blitFrom(uint32_t source, Vec2i offset, Vec2i size);

    const Texture& colorTexture(int32_t index) const { return color_[index == 1 ? 1 : 0]; }
    const Texture& depthTexture() const { return depth_; }
    const std::vector<int32_t>& attachedIndices() const { return attached_; }

private:
    void recordAttached(int32_t index);

    std::unique_ptr<Fbo> fbo_;
    Texture color_[2];
    Texture depth_;
    CubeFace cubeFace_ = CubeFace::None;
    std::vector<int32_t> attached_;  // colour indices in use, each once
    RenderbufferHandle colorRenderbuffer_;
    RenderbufferHandle depthRenderbuffer_;
    Vec2i savedViewportSize_;
    bool usesRenderbuffers_ = false;
};

}  // namespace Mirn

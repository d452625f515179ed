#pragma once
// Mirn::ImDrawContext: what all draw lists share on the GPU: the two programs of immediate
// drawing (default and video placement) with their uniform locations, the three vertex buffers
// and the vertex array, the default font, and the texture, render target and image filter with
// which a list latches the back buffer for custom shaders. The scene manager owns one with a
// 64-pixel font for scene and gizmo lists and one with a 128-pixel font for overlays.
//
// The context also keeps the arrays of destroyed lists for the next lists made from it, so a list
// remade every frame fills memory it already has; lists must not outlive their context.
//
// An owning handle (empty = no context). Render thread only: its GL objects belong to the
// render thread's context. Our own shaders that fail to build end the program.

#include <cstdint>
#include <memory>

namespace Mirn {

class ImageFilter;
class ImDrawEnvironment;
class ImDrawFont;

class ImDrawContext {
public:
    struct Impl;

    ImDrawContext();
    ~ImDrawContext();
    ImDrawContext(ImDrawContext&&) noexcept;
    ImDrawContext& operator=(ImDrawContext&&) noexcept;  // frees the context held before

    // The image filter blurs latches (empty: latches are never blurred); the environment gives
    // the pointer and the video-packing switch (null: no pointer, packing off) and must outlive
    // the context. The default font is the embedded
    // "DejaVuSans-Bold.ttf" with Latin-1 (32-255) and Hebrew (1424-1535) at fontPixelSize.
    static ImDrawContext createWithFontSize(ImageFilter imageFilter, const ImDrawEnvironment* environment,
                                            float fontPixelSize);
    void destroy();
    bool valid() const { return impl_ != nullptr; }

    const ImDrawFont& defaultFont() const;
    const ImDrawEnvironment& environment() const;
    // How many times drawing has sent list vertices to the GPU (diagnostics and tests).
    int64_t vertexUploadCount() const;
    Impl* impl() const { return impl_.get(); }

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace Mirn

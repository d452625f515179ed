#pragma once
// Mirn::D3d11Context: a Direct3D 11 device with one texture shared with OpenGL, for the
// head-mounted-display runtimes that take images only as Direct3D textures. Direct3D is loaded
// at run time so the program starts without it; where the platform has none (here), create()
// gives an empty handle and every caller takes its OpenGL-only path.
// Render thread only.

#include <memory>

#include "math/vec.h"

namespace Mirn {

class Fbo;

class D3d11Context {
public:
    D3d11Context();
    ~D3d11Context();
    D3d11Context(D3d11Context&&) noexcept;
    D3d11Context& operator=(D3d11Context&&) noexcept;

    // A device and its immediate context, or empty ("Failed to load d3d11.dll" at info level
    // when the runtime is missing).
    static D3d11Context create();
    bool valid() const { return impl_ != nullptr; }
    // The ID3D11Device handed to the runtime; null for an empty context.
    void* device() const;
    // The shared texture, made once at the first size asked for; false when there is none.
    bool createSharedOpenglResource(Vec2i size);
    // Blits the framebuffer's colour into the shared texture and copies that into
    // `destination` (an ID3D11Texture2D); false when the image did not get there.
    bool renderAndBlit(const Fbo& source, Vec2i size, void* destination);
    void destroy();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace Mirn

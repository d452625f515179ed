#pragma once
// The neutral backdrop of every view: a procedural grey sky rendered once into a cube map when
// the render thread starts, then drawn every frame as a large cube around the viewer. Nothing
// is written to the depth buffer, so everything drawn afterwards covers it.
//
// Render thread only.

#include <memory>

#include "math/vec.h"

namespace Mirn {

class MeshFactory;
class ShaderFactory;
class Texture;

class CubemapBackground {
public:
    struct New {
        static CubemapBackground create();  // empty members until initRenderThread
    };
    static CubemapBackground create() { return New::create(); }

    CubemapBackground();
    ~CubemapBackground();
    CubemapBackground(CubemapBackground&&) noexcept;
    CubemapBackground& operator=(CubemapBackground&&) noexcept;
    bool valid() const { return impl_ != nullptr; }
    void destroy();

    // Renders the sky into the 1024 x 1024 RGBA cube map, face by face, with the "background"
    // program, and keeps the "cubemap_cube" program and the "cube" mesh for drawing.
    void initRenderThread(ShaderFactory& shaders, MeshFactory& meshes);

    // Draws the sky; `mvp` keeps the cube centred on the viewer (view-projection times the
    // translation to the eye). Depth writes are off while it draws and on afterwards.
    void draw(const Mat4& mvp);

    const Texture& cubeMap() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

void draw_cubemap_background(CubemapBackground& background, const Mat4& mvp);

// The matrix that carries the background quad onto cube face 1..6 (-Y, +Y, -X, +X, +Z, -Z).
Mat4 cubemap_face_matrix(int32_t face);

}  // namespace Mirn

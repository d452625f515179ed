#pragma once
// The GPU side behind Mirn::ImDrawContext, read by the drawing code. Render thread only.

#include "graphics/gl/prg.h"
#include "graphics/gl/shd.h"
#include "graphics/gl/vertex_array.h"
#include "graphics/im_draw/im_draw_context.h"
#include "graphics/im_draw/im_draw_font.h"
#include "graphics/im_draw/im_draw_types.h"
#include "graphics/target/target.h"
#include "graphics/texture/image_filter.h"

namespace Mirn {

struct ImDrawContext::Impl {
    Impl();
    ~Impl();
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    Engine* engine = nullptr;                         // not owned; may be null
    const ImDrawEnvironment* environment = nullptr;   // not owned; never null
    Shd vertexShader;
    Shd fragmentShader;
    Shd videoPlacementFragmentShader;
    Prg program;
    Prg videoPlacementProgram;
    ImDrawUniformLocations locations;
    ImDrawUniformLocations videoPlacementLocations;
    Vbo positionBuffer;
    Vbo uvBuffer;
    Vbo colorBuffer;
    Vao vertexArray;
    int32_t bufferVertexCount = 0;  // vertices the buffers were last sized for
    ImDrawFont defaultFont;
    // The list whose vertices the buffers hold; compared, never dereferenced.
    const void* lastUploaded = nullptr;
    int64_t vertexUploads = 0;
    Texture latchTexture;
    Target latchTarget;
    ImageFilter imageFilter;  // empty without an engine
};

}  // namespace Mirn

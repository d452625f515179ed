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
#include "utils/pod_vec.h"

#include <vector>

namespace Mirn {

// The growable arrays of a draw list, handed back to the context when the list goes and given to
// the next list made from it: scenes make a fresh list every frame, and a list that starts with
// last frame's capacity neither reallocates nor faults in fresh pages while it fills.
struct ImDrawBuffers {
    PodVec<Vec3> positions;
    PodVec<Vec2> uvs;
    PodVec<Vec4> colors;
    std::vector<ImDrawState> states;

    void free() {
        positions.free();
        uvs.free();
        colors.free();
        states = std::vector<ImDrawState>();
    }
};

struct ImDrawContext::Impl {
    Impl();
    ~Impl();
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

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
    ImageFilter imageFilter;  // may be empty: latches are not blurred
    // Arrays of destroyed lists, emptied, for the next lists (a scene's and a gizmo's per frame).
    std::vector<ImDrawBuffers> spareBuffers;

    ImDrawBuffers takeBuffers();
    void recycleBuffers(ImDrawBuffers&& buffers);
};

}  // namespace Mirn

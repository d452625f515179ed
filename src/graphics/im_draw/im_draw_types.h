#pragma once
// The records of the immediate-mode draw list (graphics/im_draw/im_draw.h): one draw command
// with its render state, the record of the last added item that hover tests look at, and the
// viewport and uniform-location records that drawing shares with custom shaders.
// Render thread only, like the lists that hold them.

#include <cstdint>
#include <vector>

#include "graphics/im_draw/im_draw_shader.h"
#include "graphics/texture/texture.h"
#include "math/vec.h"

namespace Mirn {

// Coordinate space of a command's vertices.
enum class ImDrawSpace : int32_t {
    World = 0,  // through the caller's view-projection
    View = 1,   // a fixed clip-space transform: x, y clip coordinates, z to depth 0.5 - 0.5 z
    Pixel = 2,  // pixels of the viewport, (0, 0) at its bottom-left corner
};

// One draw command: the complete render state and the range [firstVertex, endVertex) of the
// list's vertices drawn with it. Textures and the shader are shared references.
struct ImDrawState {
    bool depthTest = true;
    bool writeZ = true;
    ImDrawSpace space = ImDrawSpace::World;
    Mat4 matrix = mat4_identity();  // model matrix applied at draw time
    int32_t firstVertex = 0;
    int32_t endVertex = 0;
    bool strip = false;                // the range is one triangle strip (with restarts)
    std::vector<int32_t> stripRestarts;  // vertex indices at which a new strip begins
    bool continues = false;            // drawn with the program and uniforms of the command before
    Texture texture;                   // sampled by the program; may be empty
    bool opaque = false;               // opaque images (ImDrawImageAlpha::Opaque): no blending
    int32_t layer = -1;                // ascending draw order; recording order within a layer
    Vec4 tint{1, 1, 1, 1};
    int32_t videoPlacementId = -1;
    int32_t remoteStreamerId = 0;
    Texture videoPlacementTexture;
    ImDrawShader shader;      // custom fragment function, or empty
    bool latch = false;       // marker: capture the back buffer here (no vertices of its own)
    int32_t latchPasses = 0;  // blur passes of the captured image; inherited by later commands

    bool hasVertices() const { return firstVertex < endVertex; }
};

// How two states compare: `equal` covers every field that matters for drawing, including the
// primitive mode; `equalButStrip` everything except the primitive mode.
struct ImDrawStateComparison {
    bool equal = false;
    bool equalButStrip = false;
};

// The fields above except the vertex range, the restarts and `continues`, which start over.
ImDrawState copy_im_draw_state(const ImDrawState& state);
// Matrices within 0.00011920929 per entry, tints within 5.9604645e-7 per channel, textures by
// GL name (an empty texture counts as -1), the shader by identity.
ImDrawStateComparison compare_im_draw_states(const ImDrawState& a, const ImDrawState& b);

enum class ImDrawItemKind : int32_t { Parallelogram = 1, Triangles = 3 };

// The last shape a builder added, kept for hover and hit tests.
struct ImDrawItem {
    ImDrawItemKind kind = ImDrawItemKind::Triangles;
    // Parallelogram, in world space: origin + s * edgeU + t * edgeV, s and t in [0, 1].
    Vec3 origin;
    Vec3 edgeU;
    Vec3 edgeV;
    // Triangles: the matrix-stack top when the item was added, and its vertices, counted from
    // the first vertex of the state it belongs to.
    Mat4 matrix = mat4_identity();
    int32_t firstVertex = 0;
    int32_t vertexCount = 0;
};

// Where a list is drawn. Kind 0 is a rectangle of the bound framebuffer (a window); any other
// kind (a cube-map face of the cylindrical output, for instance) has no pixel rectangle, so
// pixel-space geometry and back-buffer latches are skipped there.
struct ImDrawViewport {
    int32_t kind = 0;
    int32_t x = 0, y = 0, width = 0, height = 0;
};

// Uniform locations of one program of immediate drawing, in this order; a program leaves the
// entries it has no use for at 0 and they are never set.
struct ImDrawUniformLocations {
    int32_t vp = 0;
    int32_t m = 0;
    int32_t tex = 0;
    int32_t useTex = 0;
    int32_t tint = 0;
    int32_t time = 0;
    int32_t remoteStreamerVpId = 0;
    int32_t remoteStreamerId = 0;
    int32_t videoPlacementTex = 0;
    int32_t useVideoPlacementTex = 0;
    int32_t backTex = 0;
    int32_t useBackTex = 0;
};

}  // namespace Mirn

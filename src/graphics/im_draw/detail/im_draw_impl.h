#pragma once
// The list object behind Mirn::ImDraw, shared by the files of the list (state handling, shape
// and text builders, hit tests, drawing). Render thread only.

#include <vector>

#include "graphics/im_draw/im_draw.h"
#include "graphics/im_draw/im_draw_context.h"
#include "graphics/im_draw/im_draw_text_layout.h"
#include "utils/pod_vec.h"

namespace Mirn {

struct ImDraw::Impl {
    Impl() = default;
    ~Impl();
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    ImDrawContext::Impl* context = nullptr;  // not owned; outlives the list
    Ray mouseRay;
    // Items added since the last state push (the builders leave one: the last item) and, one
    // entry each, how many vertices each added.
    PodVec<ImDrawItem> items;
    PodVec<int32_t> itemVertexCounts;
    std::vector<ImDrawState> states;
    PodVec<Vec3> positions;
    PodVec<Vec2> uvs;
    PodVec<Vec4> colors;
    PodVec<Mat4> matrixStack;
    bool dirty = true;
    bool latchUsed = false;
    PodVec<ImDrawGlyphQuad> glyphScratch;  // reused by every text call

    ImDrawState& lastState() { return states.back(); }
    int32_t vertexCount() const { return positions.len; }
    const ImDrawFont& fontOr(const ImDrawFont* font) const;
    // The table's defaults with the context's font texture.
    ImDrawState defaultState() const;

    // Appends the state unless it equals the last one; see im_draw.cpp.
    void pushState(ImDrawState&& state);
    // Copies the last state, lets `change` edit the copy, pushes it.
    template <typename Change>
    void pushChanged(Change&& change) {
        ImDrawState next = copy_im_draw_state(lastState());
        change(next);
        pushState(std::move(next));
    }

    // The builder protocol: open an item under a state with this texture and primitive mode,
    // append vertices, close the item as triangles or as a parallelogram.
    // `opaque`: the item is an opaque image (ImDrawImageAlpha::Opaque), drawn without blending.
    void beginItem(const Texture& texture, bool strip, bool opaque = false);
    void endTrianglesItem();
    void endParallelogramItem(Vec3 origin, Vec3 edgeU, Vec3 edgeV);

    // Vertex functions of the builders: each adds to the open item and to the last state.
    void ensureTriangleCapacity(int32_t triangles);
    // Appends `count` vertices with uninitialised contents and returns the index of the first.
    int32_t appendVertices(int32_t count);
    void addTriangle(Vec3 p0, Vec3 p1, Vec3 p2, Vec2 uv0, Vec2 uv1, Vec2 uv2, Vec4 c0, Vec4 c1, Vec4 c2);
    void addTriangle(Vec3 p0, Vec3 p1, Vec3 p2, Vec4 color) {
        addTriangle(p0, p1, p2, Vec2{}, Vec2{}, Vec2{}, color, color, color);
    }
    // Corners relative to `offset`; the uv of a corner k is k / size + 0.5.
    void addTriangleLocalUv(Vec3 offset, Vec2 size, Vec3 a, Vec3 b, Vec3 c, Vec4 color);
    void addQuadLocalUv(Vec2 min, Vec2 max, Vec3 offset, Vec2 size, Vec4 color);
};

}  // namespace Mirn

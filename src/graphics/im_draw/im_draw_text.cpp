// Text builders of the draw list: glyph quads laid out in font pixels (y down from the top of
// the first line, one line per font size F) and mapped into the plane of a position and two
// directions. The item of a text is the parallelogram of its extent.

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <string_view>

#include "graphics/im_draw/detail/im_draw_geometry.h"
#include "graphics/im_draw/detail/im_draw_impl.h"
#include "graphics/im_draw/im_draw.h"
#include "graphics/im_draw/im_draw_font.h"
#include "math/mat4.h"
#include "math/vec_ops.h"

namespace Mirn {

namespace {

std::string_view text_view(const char* text) { return text != nullptr ? std::string_view(text) : std::string_view(); }

// The extent of the mapped glyph corners in the text plane.
struct Extent {
    float minX = FLT_MAX, minY = FLT_MAX, maxX = -FLT_MAX, maxY = -FLT_MAX;
    void add(float x, float y) {
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    }
    bool empty() const { return minX > maxX; }
};

// Appends the glyph quads as triangles (top-left, top-right, bottom-right) and (top-left,
// bottom-right, bottom-left), each corner mapped to plane coordinates by `map` and placed at
// position + right * x + up * y. Returns the extent in plane coordinates.
template <typename Map>
Extent emit_glyphs(ImDraw::Impl& impl, Vec3 position, Vec3 right, Vec3 up, Vec4 color, Map&& map) {
    Extent extent;
    const PodVec<ImDrawGlyphQuad>& quads = impl.glyphScratch;
    impl.ensureTriangleCapacity(2 * quads.len);
    for (const ImDrawGlyphQuad& q : quads) {
        Vec3 corner[4];
        const float xs[4] = {q.x0, q.x1, q.x1, q.x0};
        const float ys[4] = {q.y0, q.y0, q.y1, q.y1};
        for (int k = 0; k < 4; ++k) {
            const Vec2 p = map(xs[k], ys[k]);
            extent.add(p.x, p.y);
            corner[k] = position + right * p.x + up * p.y;
        }
        const Vec2 uv[4] = {{q.u0, q.v0}, {q.u1, q.v0}, {q.u1, q.v1}, {q.u0, q.v1}};
        impl.addTriangle(corner[0], corner[1], corner[2], uv[0], uv[1], uv[2], color, color, color);
        impl.addTriangle(corner[0], corner[2], corner[3], uv[0], uv[2], uv[3], color, color, color);
    }
    return extent;
}

// The item covers the text's extent, placed through the matrix-stack top like the vertices.
void end_text_item(ImDraw::Impl& impl, Vec3 position, Vec3 right, Vec3 up, const Extent& extent) {
    const Extent e = extent.empty() ? Extent{0, 0, 0, 0} : extent;
    const Mat4& m = impl.matrixStack.back();
    impl.endParallelogramItem(mat4_transform_point(m, position + right * e.minX + up * e.minY),
                              mat4_transform_dir(m, right * (e.maxX - e.minX)),
                              mat4_transform_dir(m, up * (e.maxY - e.minY)));
}

}  // namespace

void ImDraw::addText(const char* text, Vec3 position, Vec3 up, Vec3 right, Vec4 color, const ImDrawFont* font) {
    Impl& impl = *impl_;
    const ImDrawFont& f = impl.fontOr(font);
    impl.beginItem(f.texture(), false);
    const float size = f.pixelSize();
    const float s = length(up);
    const Vec3 u = up / s;
    const Vec3 r = normalize(right);
    impl.glyphScratch.clear();
    layout_text(f, text_view(text), size, 0, impl.glyphScratch);
    // The first line occupies heights 0 to s above the position; further lines go below.
    const Extent extent = emit_glyphs(impl, position, r, u, color, [&](float vx, float vy) {
        return Vec2{vx / size * s, (1 - vy / size) * s};
    });
    end_text_item(impl, position, r, u, extent);
}

void ImDraw::addTextFacing(const char* text, Vec3 position, Vec3 normal, float height, Vec4 color,
                           const ImDrawFont* font) {
    const ImDrawPlaneBasis basis = im_draw_plane_basis(normal);
    addText(text, position, basis.b * height, basis.t, color, font);
}

void ImDraw::addTextAligned(const char* text, Vec3 position, Vec2 box, float height, Vec3 up, Vec3 right,
                            ImDrawTextAlign align, Vec4 color, const ImDrawFont* font) {
    Impl& impl = *impl_;
    const ImDrawFont& f = impl.fontOr(font);
    impl.beginItem(f.texture(), false);
    const std::string_view view = text_view(text);
    const float F = f.pixelSize();
    // Line height in world units, and the box width as a wrap width in font pixels.
    const float s = std::max(0.0f, std::min(height, box.y));
    const Vec3 u = normalize(up);
    const Vec3 r = normalize(right);
    if (!(s > 0)) {
        // No line height, nothing to show: an empty item, no vertices.
        end_text_item(impl, position, r, u, Extent{});
        return;
    }
    const float W = box.x * F / s;
    const Vec2 measured = measure_text(f, view, F, W);
    const float tw = measured.x, th = measured.y;
    // g: the lines that are both needed and fit in the box at line height s.
    int32_t g = 1;
    while (th > static_cast<float>(g) * F && static_cast<float>(g + 1) * F < box.y * F / s) ++g;
    const float gf = static_cast<float>(g);
    impl.glyphScratch.clear();
    layout_text(f, view, gf * F, gf * W, impl.glyphScratch);
    float shift = 0;
    if (align == ImDrawTextAlign::Left) shift = (W * th / F - gf * tw) / 2;
    if (align == ImDrawTextAlign::Right) shift = -(W * th / F - gf * tw) / 2;
    const float k = s / th;
    const float D = f.descent();
    const Extent extent = emit_glyphs(impl, position, r, u, color, [&](float vx, float vy) {
        return Vec2{(vx - shift - gf * tw / 2) * k, ((th - D) * gf / 2 - vy) * k};
    });
    end_text_item(impl, position, r, u, extent);
}

void ImDraw::addTextAlignedFacing(const char* text, Vec3 position, Vec2 box, float height, Vec3 normal,
                                  ImDrawTextAlign align, Vec4 color, const ImDrawFont* font) {
    const ImDrawPlaneBasis basis = im_draw_plane_basis(normal);
    addTextAligned(text, position, box, height, basis.b, basis.t, align, color, font);
}

Vec2 ImDraw::calcTextSize(const char* text, float height, float wrapWidth, const ImDrawFont* font) const {
    const ImDrawFont& f = impl_->fontOr(font);
    const float F = f.pixelSize();
    const Vec2 size = measure_text(f, text_view(text), F, wrapWidth);
    return Vec2{size.x * height / F, size.y * height / F};
}

}  // namespace Mirn

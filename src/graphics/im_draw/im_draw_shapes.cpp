// Shape builders of the draw list. Each follows the builder protocol of detail/im_draw_impl.h:
// open an item under a state with its texture and primitive mode, make room, append the
// triangles, close the item for hit tests.

#include <algorithm>
#include <cmath>

#include "graphics/im_draw/detail/im_draw_geometry.h"
#include "graphics/im_draw/detail/im_draw_impl.h"
#include "graphics/im_draw/im_draw.h"
#include "math/mat4.h"
#include "math/vec_ops.h"
#include "utils/mirn_assert.h"

namespace Mirn {

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kHalfPi = 1.5707964f;
constexpr float kFloatEpsilon = 1.1920929e-7f;

}  // namespace

// A flat strip centred on the segment. The cross product is not normalised again, so the strip is
// `width` wide when the normal has unit length and is perpendicular to the line; the two ends must
// differ, as the direction is divided by the length. From (0,0,0) to (2,0,0) with normal (0,0,1)
// and width 0.5, s is (0,-0.25,0) and the strip spans y from -0.25 to 0.25.
void ImDraw::addLine(Vec3 from, Vec3 to, Vec3 normal, float width, Vec4 color) {
    Impl& impl = *impl_;
    impl.beginItem(Texture(), false);
    impl.ensureTriangleCapacity(2);
    const Vec3 d = to - from;
    const float len = length(d);
    const Vec3 s = cross(d / len, normal) * (width / 2);
    impl.addTriangle(from + s, to + s, from - s, color);
    impl.addTriangle(from - s, to + s, to - s, color);
    const Mat4& m = impl.matrixStack.back();
    // The hit test meets a parallelogram with the mouse ray as it is, without the inverse matrix
    // used for triangle items, so the corner and both edges go through the matrix here. The second
    // edge is s * 2 because it leads from from - s to from + s.
    impl.endParallelogramItem(mat4_transform_point(m, from - s), mat4_transform_dir(m, to - from),
                              mat4_transform_dir(m, s * 2));
}

// One triangle strip with mitred inner and bevelled outer corners. Fewer than two points record no
// item, so the last-item queries go on answering for the item before; two points become a plain
// line, whose hit area is a parallelogram instead of strip triangles.
void ImDraw::addPolyline(Slice<const Vec3> points, Vec3 normal, float width, Vec4 color) {
    Impl& impl = *impl_;
    impl.dirty = true;
    const int32_t n = points.len;
    if (n < 2) return;
    if (n == 2) {
        addLine(points.data[0], points.data[1], normal, width, color);
        return;
    }
    impl.beginItem(Texture(), true);
    // Two vertices at each end and four at each of the n - 2 inner points: 4 + 4(n - 2). Three
    // points give 8. The writes below must add up to exactly this number.
    const int32_t count = 4 * n - 4;
    const int32_t first = impl.appendVertices(count);
    // Taken after the append, which may move the storage; nothing more is appended until the strip
    // is filled.
    Vec3* out = impl.positions.data + first;
    for (int32_t i = 0; i < count; ++i) {
        impl.uvs.data[first + i] = Vec2{};
        impl.colors.data[first + i] = color;
    }
    const auto point = [&](int32_t i) -> Vec3 {
        if (i < 0 || i >= n) dump_core_and_abort("Illegal index value");
        return points.data[i];
    };
    // Unit vector across segment k, in the plane of the line. It reads points k and k + 1, so k
    // may go up to n - 2.
    const auto side = [&](int32_t k) { return normalize(cross(point(k + 1) - point(k), normal)); };
    const float h = width / 2;
    int32_t v = 0;
    const Vec3 s0 = side(0);
    out[v++] = point(0) + s0 * h;
    out[v++] = point(0) - s0 * h;
    for (int32_t k = 1; k <= n - 2; ++k) {
        const Vec3 p = point(k);
        const Vec3 sp = side(k - 1);
        const Vec3 sn = side(k);
        const Vec3 dn = point(k + 1) - p;
        const float c = dot(sp, sn);
        // A segment turning back on itself has no usable mitre: offset by the full width along
        // the next segment instead.
        const Vec3 o = c < -0.999f ? normalize(dn) * width : (sp + sn) * h / (1 + c);
        // The sign tells which side is the inside of the bend. The inner corner is written twice
        // and the outer side gets one corner per segment, so the strip fills the bevel between
        // them. For (0,0), (1,0), (1,1) with normal +z and h = 0.1, o is (0.1,-0.1) and dn is
        // (0,1), so the first branch writes (1,-0.1), (0.9,0.1), (1.1,0), (0.9,0.1). Both branches
        // keep the order of +side before -side that the strip began with.
        if (dot(o, dn) < 0) {
            out[v++] = p + sp * h;
            out[v++] = p - o;
            out[v++] = p + sn * h;
            out[v++] = p - o;
        } else {
            out[v++] = p + o;
            out[v++] = p - sp * h;
            out[v++] = p + o;
            out[v++] = p - sn * h;
        }
    }
    const Vec3 sl = side(n - 2);
    out[v++] = point(n - 1) + sl * h;
    out[v++] = point(n - 1) - sl * h;
    impl.endTrianglesItem();
}

// A flat ring sector whose middle line has the given radius: radius 1 and width 0.2 cover 0.9 to
// 1.1. Each segment is a quad of two triangles between the inner and outer arcs.
void ImDraw::addArc(Vec3 center, float radius, float startAngle, float endAngle, float width, Vec3 normal,
                    Vec4 color, int32_t segments) {
    Impl& impl = *impl_;
    impl.beginItem(Texture(), false);
    impl.ensureTriangleCapacity(2 * segments);
    const ImDrawPlaneBasis basis = im_draw_plane_basis(normal);
    const float inner = radius - width / 2;
    const float outer = radius + width / 2;
    // At most one full turn in either direction, so a longer sweep does not cover itself and blend
    // twice; the sign keeps the direction of travel.
    const float sweep = std::clamp(endAngle - startAngle, -kTwoPi, kTwoPi);
    const auto at = [&](float theta, float r) {
        return center + basis.b * (std::cos(theta) * r) + basis.t * (std::sin(theta) * r);
    };
    // Distances from the centre in x and y, unscaled, with the centre at (0.5, 0.5): an outer
    // radius of 0.5 in the xy plane just fills 0..1. The z offset plays no part.
    const auto uv = [&](Vec3 p) { return Vec2{p.x - center.x + 0.5f, p.y - center.y + 0.5f}; };
    for (int32_t k = 0; k < segments; ++k) {
        const float t0 = -(startAngle + (static_cast<float>(k) / segments) * sweep);
        // The same expression as t0 of the next segment, so neighbours share their edge exactly.
        const float t1 = -(startAngle + (static_cast<float>(k + 1) / segments) * sweep);
        const Vec3 o0 = at(t0, outer), o1 = at(t1, outer), i0 = at(t0, inner), i1 = at(t1, inner);
        impl.addTriangle(o0, o1, i0, uv(o0), uv(o1), uv(i0), color, color, color);
        impl.addTriangle(i0, o1, i1, uv(i0), uv(o1), uv(i1), color, color, color);
    }
    impl.endTrianglesItem();
}

// The width straddles the radius, so this is a ring; with width = 2 * radius the inner radius
// becomes 0 and it closes to a disc of twice the radius.
void ImDraw::addCircle(Vec3 center, float radius, float width, Vec3 normal, Vec4 color, int32_t segments) {
    addArc(center, radius, 0, kTwoPi, width, normal, color, segments);
}

// Each segment adds one side triangle and one triangle of the base disc, so the cone is closed and
// a ray from below hits it too. The axis gives only the direction; the height alone sets how far
// the tip lies from the base.
void ImDraw::addCone(Vec3 baseCenter, Vec3 axis, float radius, float height, Vec4 color, int32_t segments) {
    Impl& impl = *impl_;
    impl.beginItem(Texture(), false);
    impl.ensureTriangleCapacity(2 * segments);
    const ImDrawPlaneBasis basis = im_draw_plane_basis(axis, Vec3{0, 0, 1});
    const Vec3 tip = baseCenter + normalize(axis) * height;
    const auto base = [&](int32_t i) {
        const float theta = static_cast<float>(i) * kTwoPi / segments;
        return baseCenter + (basis.t * std::cos(theta) + basis.b * std::sin(theta)) * radius;
    };
    for (int32_t i = 0; i < segments; ++i) {
        const Vec3 b0 = base(i), b1 = base(i + 1);
        // The two triangles run along their common edge b0-b1 in opposite directions, which gives
        // side and base a consistent winding.
        impl.addTriangle(b0, tip, b1, color);
        impl.addTriangle(b1, baseCenter, b0, color);
    }
    impl.endTrianglesItem();
}

// Index i goes round the tube and j round the ring, with one quad for each pair. If either count
// is zero or negative, the loops add nothing and the item stays empty.
void ImDraw::addTorus(Vec3 center, Vec3 axis, float ringRadius, float tubeRadius, Vec4 color, int32_t tubeSegments,
                      int32_t ringSegments) {
    Impl& impl = *impl_;
    impl.beginItem(Texture(), false);
    // The counts are tested separately because the product of two negative counts would be
    // positive.
    if (tubeSegments > 0 && ringSegments > 0) impl.ensureTriangleCapacity(2 * tubeSegments * ringSegments);
    const ImDrawPlaneBasis basis = im_draw_plane_basis(axis);
    const Vec3 n = normalize(axis);
    const auto point = [&](int32_t i, int32_t j) {
        const float theta = static_cast<float>(i) * kTwoPi / tubeSegments;
        const float phi = static_cast<float>(j) * kTwoPi / ringSegments;
        // The bracket points from the centre to the tube's middle line. With ring radius 1 and
        // tube radius 0.25, theta = 0 lies 1.25 from the axis, half a turn lies 0.75 from it, and
        // a quarter turn lies 0.25 above the ring's plane.
        return center + (basis.t * std::sin(phi) + basis.b * std::cos(phi)) * (ringRadius + tubeRadius * std::cos(theta)) +
               n * (tubeRadius * std::sin(theta));
    };
    for (int32_t i = 0; i < tubeSegments; ++i) {
        for (int32_t j = 0; j < ringSegments; ++j) {
            const Vec3 a = point(i, j), b = point(i + 1, j), c = point(i + 1, j + 1), d = point(i, j + 1);
            impl.addTriangle(a, b, c, color);
            impl.addTriangle(a, c, d, color);
        }
    }
    impl.endTrianglesItem();
}

void ImDraw::addBox(Vec3 center, Vec3 size, Vec4 color) {
    Impl& impl = *impl_;
    impl.beginItem(Texture(), false);
    impl.ensureTriangleCapacity(12);
    const Vec3 h = size * 0.5f;
    // Picks a corner by 0 or 1 per axis: for size (2,4,6) about the origin, corner(1,0,1) is
    // (1,-2,3).
    const auto corner = [&](int32_t x, int32_t y, int32_t z) {
        return center + Vec3{x ? h.x : -h.x, y ? h.y : -h.y, z ? h.z : -h.z};
    };
    // Each face as its four corners in counter-clockwise order seen from outside.
    const int32_t faces[6][4][3] = {
        {{1, 0, 0}, {1, 1, 0}, {1, 1, 1}, {1, 0, 1}},  // +x
        {{0, 0, 1}, {0, 1, 1}, {0, 1, 0}, {0, 0, 0}},  // -x
        {{0, 1, 1}, {1, 1, 1}, {1, 1, 0}, {0, 1, 0}},  // +y
        {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}},  // -y
        {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}},  // +z
        {{1, 0, 0}, {0, 0, 0}, {0, 1, 0}, {1, 1, 0}},  // -z
    };
    for (const auto& f : faces) {
        const Vec3 a = corner(f[0][0], f[0][1], f[0][2]), b = corner(f[1][0], f[1][1], f[1][2]);
        const Vec3 c = corner(f[2][0], f[2][1], f[2][2]), d = corner(f[3][0], f[3][1], f[3][2]);
        // Both triangles start at a and share the diagonal a-c, so they keep the winding of the
        // face.
        impl.addTriangle(a, b, c, color);
        impl.addTriangle(a, c, d, color);
    }
    impl.endTrianglesItem();
}

// Each box becomes an item of its own, so hover tests and removeLastItem concern only the last
// box. Room for the whole set is made once, at 12 triangles a box, ahead of the smaller requests
// in addBox.
void ImDraw::addBoxes(Slice<const Vec3> centers, Slice<const Vec4> colors, Vec3 size) {
    MIRN_ASSERT(centers.len == colors.len);
    impl_->dirty = true;
    impl_->ensureTriangleCapacity(12 * centers.len);
    for (int32_t i = 0; i < centers.len; ++i) addBox(centers.data[i], size, colors.data[i]);
}

// Three consecutive vertices form a triangle, each with its own colour, and the whole list is a
// single item for hit tests and removal. The texture coordinates are zero.
void ImDraw::addTriangles(Slice<const Vec3> positions, Slice<const Vec4> colors) {
    MIRN_ASSERT(positions.len == colors.len);
    MIRN_ASSERT(positions.len % 3 == 0);
    Impl& impl = *impl_;
    impl.beginItem(Texture(), false);
    impl.ensureTriangleCapacity(positions.len / 3);
    for (int32_t i = 0; i + 2 < positions.len; i += 3) {
        impl.addTriangle(positions.data[i], positions.data[i + 1], positions.data[i + 2], Vec2{}, Vec2{}, Vec2{},
                         colors.data[i], colors.data[i + 1], colors.data[i + 2]);
    }
    impl.endTrianglesItem();
}

// Like addTriangles, but the caller's texture coordinates are passed on per vertex. The three
// lists run in parallel and must be equally long.
void ImDraw::addTrianglesWithUvs(Slice<const Vec3> positions, Slice<const Vec2> uvs, Slice<const Vec4> colors) {
    MIRN_ASSERT(positions.len == colors.len);
    MIRN_ASSERT(positions.len == uvs.len);
    MIRN_ASSERT(positions.len % 3 == 0);
    Impl& impl = *impl_;
    impl.beginItem(Texture(), false);
    impl.ensureTriangleCapacity(positions.len / 3);
    for (int32_t i = 0; i + 2 < positions.len; i += 3) {
        impl.addTriangle(positions.data[i], positions.data[i + 1], positions.data[i + 2], uvs.data[i],
                         uvs.data[i + 1], uvs.data[i + 2], colors.data[i], colors.data[i + 1], colors.data[i + 2]);
    }
    impl.endTrianglesItem();
}

// An upright image in the xy plane. uv0 belongs to the top-left corner and uv1 to the bottom-right
// one, so swapping their y values flips the image. The vertex colour is white to leave the
// texture's own colours unchanged.
void ImDraw::addImage(Vec3 center, Vec2 size, const Texture& texture, Vec2 uv0, Vec2 uv1, ImDrawImageAlpha alpha) {
    Impl& impl = *impl_;
    impl.beginItem(texture, false, alpha == ImDrawImageAlpha::Opaque);
    impl.ensureTriangleCapacity(2);
    const float hw = size.x / 2, hh = size.y / 2;
    const Vec3 tl{center.x - hw, center.y + hh, center.z}, tr{center.x + hw, center.y + hh, center.z};
    const Vec3 bl{center.x - hw, center.y - hh, center.z}, br{center.x + hw, center.y - hh, center.z};
    const Vec2 uvTl{uv0.x, uv0.y}, uvTr{uv1.x, uv0.y}, uvBl{uv0.x, uv1.y}, uvBr{uv1.x, uv1.y};
    const Vec4 white{1, 1, 1, 1};
    // The order of these six vertices matters beyond winding: covers_viewport in the renderer
    // recognises a quad by its second vertex equalling the fourth and its third the sixth, and
    // reads the bottom-right corner from the fifth.
    impl.addTriangle(tl, tr, bl, uvTl, uvTr, uvBl, white, white, white);
    impl.addTriangle(tr, br, bl, uvTr, uvBr, uvBl, white, white, white);
    impl.endTrianglesItem();
}

void ImDraw::addRectangle(Vec3 center, Vec2 size, Vec4 color) {
    Impl& impl = *impl_;
    impl.beginItem(Texture(), false);
    impl.ensureTriangleCapacity(2);
    const float hw = size.x / 2, hh = size.y / 2;
    // Corners relative to the centre, which is handed to the helper separately.
    const Vec3 tl{-hw, hh, 0}, tr{hw, hh, 0}, bl{-hw, -hh, 0}, br{hw, -hh, 0};
    impl.addTriangleLocalUv(center, size, tl, tr, bl, color);
    impl.addTriangleLocalUv(center, size, tr, br, bl, color);
    impl.endTrianglesItem();
}

// The frame straddles the rectangle's edge, half its width outside and half inside. Size 4 x 2
// with width 0.2 gives outer half extents of 2.1 x 1.1 and inner ones of 1.9 x 0.9.
void ImDraw::addRectangleBorder(Vec3 center, Vec2 size, float width, Vec4 color) {
    Impl& impl = *impl_;
    impl.beginItem(Texture(), false);
    impl.ensureTriangleCapacity(8);
    const Vec2 outer{size.x / 2 + width / 2, size.y / 2 + width / 2};
    const Vec2 inner{size.x / 2 - width / 2, size.y / 2 - width / 2};
    const Vec2 uvSize{size.x - width, size.y - width};
    // Top and bottom span the full outer width and own the corners; left and right fill only the
    // height between them. No area is covered twice, which would show with a translucent colour.
    impl.addQuadLocalUv(Vec2{-outer.x, inner.y}, Vec2{outer.x, outer.y}, center, uvSize, color);    // top
    impl.addQuadLocalUv(Vec2{-outer.x, -outer.y}, Vec2{outer.x, -inner.y}, center, uvSize, color);  // bottom
    impl.addQuadLocalUv(Vec2{-outer.x, -inner.y}, Vec2{-inner.x, inner.y}, center, uvSize, color);  // left
    impl.addQuadLocalUv(Vec2{inner.x, -inner.y}, Vec2{outer.x, inner.y}, center, uvSize, color);    // right
    const Mat4& m = impl.matrixStack.back();
    const float w = size.x + width, h = size.y + width;
    // The hit area is the whole outer rectangle, so the opening inside the frame answers as well.
    impl.endParallelogramItem(mat4_transform_point(m, center + Vec3{-w / 2, -h / 2, 0}),
                              mat4_transform_dir(m, Vec3{w, 0, 0}), mat4_transform_dir(m, Vec3{0, h, 0}));
}

// Three quads and four corner fans that meet without overlapping. The shape keeps to `size` as
// long as the radius is at most half the shorter side.
void ImDraw::addRectangleRounded(Vec3 center, Vec2 size, float radius, Vec4 color) {
    Impl& impl = *impl_;
    impl.beginItem(Texture(), false);
    // Three quads make 6 triangles, and four corners of five steps make 20.
    impl.ensureTriangleCapacity(26);
    const float w = size.x, h = size.y, r = radius;
    // Lengths of the straight parts. For size 4 x 2 and radius 0.5, a is 3 and c is 1: the middle
    // quad spans the full width for y from -0.5 to 0.5, the upper one x from -1.5 to 1.5 for y
    // from 0.5 to 1, and the fans centre on (±1.5, ±0.5).
    const float a = std::max(0.0f, w - 2 * r);
    const float c = std::max(0.0f, h - 2 * r);
    impl.addQuadLocalUv(Vec2{-w / 2, -c / 2}, Vec2{w / 2, c / 2}, center, size, color);
    impl.addQuadLocalUv(Vec2{-a / 2, c / 2}, Vec2{a / 2, c / 2 + r}, center, size, color);
    impl.addQuadLocalUv(Vec2{-a / 2, -c / 2 - r}, Vec2{a / 2, -c / 2}, center, size, color);
    const Vec2 corners[4] = {{-a / 2, c / 2}, {a / 2, c / 2}, {-a / 2, -c / 2}, {a / 2, -c / 2}};
    // Mirrors the quarter circle of the first quadrant into each corner. A mirror in one axis
    // reverses the winding, so two of the fans run the other way round.
    const Vec2 signs[4] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
    for (int k = 0; k < 4; ++k) {
        const Vec3 o{corners[k].x, corners[k].y, 0};
        for (int j = 0; j < 5; ++j) {
            const float t0 = static_cast<float>(j) * kHalfPi / 5, t1 = static_cast<float>(j + 1) * kHalfPi / 5;
            const Vec3 p0 = o + Vec3{std::cos(t0) * r * signs[k].x, std::sin(t0) * r * signs[k].y, 0};
            const Vec3 p1 = o + Vec3{std::cos(t1) * r * signs[k].x, std::sin(t1) * r * signs[k].y, 0};
            impl.addTriangleLocalUv(center, size, o, p0, p1, color);
        }
    }
    impl.endTrianglesItem();
}

// Unlike addRectangleBorder, this frame lies wholly inside `size`, and only its triangles answer
// hit tests, not the opening.
void ImDraw::addRectangleBorderRounded(Vec3 center, Vec2 size, float width, float radius, int32_t cornerSegments,
                                       Vec4 color) {
    Impl& impl = *impl_;
    impl.beginItem(Texture(), false);
    const int32_t k = std::max(cornerSegments, 1);
    const float w = size.x, h = size.y, om = width;
    float r = radius;
    // The radius is that of the inner edge. A negative one selects a quarter of the frame's width,
    // with a small tolerance so that rounding just below zero still means square inner corners. A
    // radius too large for the opening is cut to half its shorter side: size 10 x 6 with width 1
    // leaves 8 x 4, so radius 3 becomes 2.
    if (r < -kFloatEpsilon) {
        r = om * 0.25f;
    } else if (w - 2 * om < 2 * r || h - 2 * om < 2 * r) {
        r = std::min((w - 2 * om) / 2, (h - 2 * om) / 2);
    }
    // The outer radius shares its centre with the inner one, which keeps the frame equally wide
    // round the corners. Size 10 x 6, width 1 and radius 1 give g = 2, m = 6 and l = 2, so the
    // left bar runs from x = -5 to -4.
    const float g = om + r;
    const float m = std::max(0.0f, w - 2 * g);
    const float l = std::max(0.0f, h - 2 * g);
    const Vec2 uvSize{w - 2 * om, h - 2 * om};
    // Four bars of 2 triangles, and four corners of k double steps with 3 triangles each.
    impl.ensureTriangleCapacity(12 * k + 8);
    impl.addQuadLocalUv(Vec2{-(m / 2 + g), -l / 2}, Vec2{-(m / 2 + r), l / 2}, center, uvSize, color);  // left
    impl.addQuadLocalUv(Vec2{m / 2 + r, -l / 2}, Vec2{m / 2 + g, l / 2}, center, uvSize, color);        // right
    impl.addQuadLocalUv(Vec2{-m / 2, l / 2 + r}, Vec2{m / 2, l / 2 + g}, center, uvSize, color);        // top
    impl.addQuadLocalUv(Vec2{-m / 2, -(l / 2 + g)}, Vec2{m / 2, -(l / 2 + r)}, center, uvSize, color);  // bottom
    const Vec2 corners[4] = {{-m / 2, l / 2}, {m / 2, l / 2}, {-m / 2, -l / 2}, {m / 2, -l / 2}};
    const Vec2 signs[4] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
    const int32_t n = 2 * k;
    // The outer arc gets 2k steps and the inner one k. With k = 2, f is 22.5 degrees and the
    // double steps run through 0, 22.5, 45 and 45, 67.5, 90.
    const float f = kHalfPi / static_cast<float>(n);
    for (int c = 0; c < 4; ++c) {
        const auto at = [&](float theta, float rho) {
            return Vec3{corners[c].x + std::cos(theta) * rho * signs[c].x,
                        corners[c].y + std::sin(theta) * rho * signs[c].y, 0};
        };
        // Each double step from angle B to D: two outer steps and one inner step, three
        // triangles that close on the step's end, so the last step reaches the quarter turn.
        for (int32_t q = 0; q < n; q += 2) {
            const float B = static_cast<float>(q) * f;
            // The limit keeps rounding from carrying the last step past the quarter turn, where
            // the straight bar begins.
            const float C = std::min(static_cast<float>(q + 1) * f, kHalfPi);
            const float D = std::min(static_cast<float>(q + 2) * f, kHalfPi);
            impl.addTriangleLocalUv(center, uvSize, at(B, r), at(B, g), at(C, g), color);
            impl.addTriangleLocalUv(center, uvSize, at(B, r), at(C, g), at(D, r), color);
            impl.addTriangleLocalUv(center, uvSize, at(D, r), at(C, g), at(D, g), color);
        }
    }
    impl.endTrianglesItem();
}

namespace {

// Runs a flat rectangle builder in the plane of `right` and `up` through the centre: a state
// whose matrix rotates about the centre, the builder, then a state with the matrix before.
template <typename Build>
void build_oriented(ImDraw::Impl& impl, Vec3 center, Vec3 up, Vec3 right, Build&& build) {
    // `up` is kept exactly and `right` is only a hint: x is rebuilt perpendicular to up, so up
    // (0,1,0) with right (1,0.5,0) gives x = (1,0,0). The two must not be parallel, or there is no
    // plane to span.
    const Vec3 z = normalize(cross(right, up));
    const Vec3 x = normalize(cross(up, z));
    const Vec3 y = normalize(up);
    Mat4 rotation = mat4_identity();
    for (int i = 0; i < 3; ++i) {
        // The axes become the columns, so the builder's x, y and z offsets turn into x, y and z
        // here.
        rotation.at(i, 0) = (&x.x)[i];
        rotation.at(i, 1) = (&y.x)[i];
        rotation.at(i, 2) = (&z.x)[i];
    }
    // A copy, because the pushes below change which state is last.
    const Mat4 before = impl.lastState().matrix;
    // Applied from right to left: the centre moves to the origin, the shape turns there and moves
    // back, and the earlier matrix follows. The centre itself stays fixed, so the builder can be
    // given the same centre as without rotation.
    const Mat4 oriented = mat4_mul(mat4_mul(mat4_mul(before, mat4_translation(center)), rotation), mat4_translation(-center));
    impl.pushChanged([&](ImDrawState& s) { s.matrix = oriented; });
    build();
    // Items added later go on under the earlier matrix.
    impl.pushChanged([&](ImDrawState& s) { s.matrix = before; });
}

}  // namespace

// size.x runs along `right` and size.y along `up`.
void ImDraw::addRectangleOriented(Vec3 center, Vec3 up, Vec3 right, Vec2 size, Vec4 color) {
    build_oriented(*impl_, center, up, right, [&] { addRectangle(center, size, color); });
}

void ImDraw::addRectangleBorderOriented(Vec3 center, Vec3 up, Vec3 right, Vec2 size, float width, Vec4 color) {
    build_oriented(*impl_, center, up, right, [&] { addRectangleBorder(center, size, width, color); });
}

void ImDraw::addRectangleRoundedOriented(Vec3 center, Vec3 up, Vec3 right, Vec2 size, float radius, Vec4 color) {
    build_oriented(*impl_, center, up, right, [&] { addRectangleRounded(center, size, radius, color); });
}

void ImDraw::addRectangleBorderRoundedOriented(Vec3 center, Vec3 up, Vec3 right, Vec2 size, float width,
                                               float radius, int32_t cornerSegments, Vec4 color) {
    // The inset frame and the radius rules of addRectangleBorderRounded hold unchanged, measured
    // in the rotated plane.
    build_oriented(*impl_, center, up, right,
                   [&] { addRectangleBorderRounded(center, size, width, radius, cornerSegments, color); });
}

}  // namespace Mirn

// Hover and hit tests of the last item, and taking it back.

#include "graphics/im_draw/detail/im_draw_impl.h"
#include "graphics/im_draw/im_draw.h"
#include "graphics/im_draw/detail/im_draw_context_impl.h"
#include "graphics/im_draw/im_draw_environment.h"
#include "math/mat4.h"
#include "math/vec_ops.h"
#include "utils/mirn_assert.h"

namespace Mirn {

namespace {

RayHit test_parallelogram(const Ray& ray, const ImDrawItem& item) {
    return intersect_ray_rectangle(ray, Rect3{item.origin, item.edgeU, item.edgeV});
}

// The pointer as a ray into pixel space: straight down the z axis through the cursor, with y
// turned upwards and x counted from the left edge of the 3D view.
Ray pixel_space_ray(const ImDrawEnvironment& env) {
    const Vec2i cursor = env.cursorPosition();
    const Vec2i framebuffer = env.framebufferSize();
    const float x = static_cast<float>(cursor.x - env.viewLeftOffset());
    const float y = static_cast<float>(framebuffer.y - cursor.y);
    return Ray{Vec3{x, y, 100}, Vec3{0, 0, -1}};
}

// The triangles of a triangle item: a list, or for a polyline (a strip state) every three
// consecutive vertices, so that each of its segments and joins answers.
int32_t item_triangle_count(const ImDraw::Impl& impl, const ImDrawItem& item) {
    if (impl.states.back().strip) return item.vertexCount >= 3 ? item.vertexCount - 2 : 0;
    return item.vertexCount / 3;
}

Triangle item_triangle(const ImDraw::Impl& impl, const ImDrawItem& item, int32_t i) {
    const int32_t step = impl.states.back().strip ? 1 : 3;
    const int32_t base = impl.states.back().firstVertex + item.firstVertex + step * i;
    return Triangle{impl.positions[base], impl.positions[base + 1], impl.positions[base + 2]};
}

}  // namespace

bool ImDraw::isLastItemHovered() {
    Impl& impl = *impl_;
    impl.dirty = true;
    if (impl.items.empty()) return false;
    const ImDrawItem& item = impl.items.back();
    if (item.kind == ImDrawItemKind::Parallelogram) return test_parallelogram(impl.mouseRay, item).hit();
    const ImDrawSpace space = impl.states.back().space;
    if (space == ImDrawSpace::View) return false;
    // A singular matrix gives a non-finite ray, which hits nothing.
    const Ray ray = space == ImDrawSpace::Pixel ? pixel_space_ray(*impl.context->environment)
                                                : impl.mouseRay.transform(mat4_inverse(item.matrix));
    for (int32_t i = 0; i < item_triangle_count(impl, item); ++i) {
        if (intersect_ray_triangle(ray, item_triangle(impl, item, i)).hit()) return true;
    }
    return false;
}

bool ImDraw::isLastItemClicked() {
    return isLastItemHovered() && impl_->context->environment->wasMouseButtonPressed(0);
}

bool ImDraw::isLastItemHeld() { return isLastItemHovered() && impl_->context->environment->isMouseButtonDown(0); }

RayHit ImDraw::lastItemHit() const {
    const Impl& impl = *impl_;
    if (impl.items.empty()) return RayHit{};
    const ImDrawItem& item = impl.items.back();
    if (item.kind == ImDrawItemKind::Parallelogram) return test_parallelogram(impl.mouseRay, item);
    if (item.vertexCount < 3) return RayHit{};
    // The nearest triangle the ray meets: where it enters the item, whatever the order in which
    // the builder laid out its faces. Without a hit, the record of the last triangle tested.
    const Ray ray = impl.mouseRay.transform(mat4_inverse(item.matrix));
    RayHit nearest;
    RayHit last;
    for (int32_t i = 0; i < item_triangle_count(impl, item); ++i) {
        last = intersect_ray_triangle(ray, item_triangle(impl, item, i));
        if (last.hit() && (!nearest.hit() || length(last.segment.direction) < length(nearest.segment.direction))) {
            nearest = last;
        }
    }
    return nearest.hit() ? nearest : last;
}

void ImDraw::removeLastItem() {
    Impl& impl = *impl_;
    if (impl.items.empty()) return;
    impl.items.pop();
    const int32_t count = impl.itemVertexCounts.back();
    impl.positions.shrink_by(count);
    impl.uvs.shrink_by(count);
    impl.colors.shrink_by(count);
    ImDrawState& last = impl.lastState();
    last.endVertex -= count;
    MIRN_ASSERT(last.endVertex >= last.firstVertex);
    // Restart points inside the removed range go with it.
    while (!last.stripRestarts.empty() && last.stripRestarts.back() >= last.endVertex) last.stripRestarts.pop_back();
    impl.itemVertexCounts.pop();
    impl.dirty = true;
}

}  // namespace Mirn

#include "graphics/gl/sample_uniform_view.h"

#include <glad/gl.h>

#include <cmath>

#include "math/mat4.h"
#include "math/vec_ops.h"

namespace Mirn {

namespace {

// The innermost watched view of this thread (the render thread; workers never hold one).
thread_local SampleUniformView* t_view = nullptr;
// How many SampleUniformDraws this thread holds.
thread_local int32_t t_marked = 0;

uint32_t bound_draw_framebuffer() {
    GLint framebuffer = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer);
    return static_cast<uint32_t>(framebuffer);
}

}  // namespace

SampleUniformView::SampleUniformView() : outer_(t_view), framebuffer_(bound_draw_framebuffer()) { t_view = this; }

SampleUniformView::~SampleUniformView() {
    if (t_view == this) t_view = outer_;
}

void SampleUniformView::noteDraw(uint32_t framebuffer, bool marked) {
    if (framebuffer == framebuffer_ && !marked) uniform_ = false;
}

SampleUniformDraws::SampleUniformDraws() { ++t_marked; }
SampleUniformDraws::~SampleUniformDraws() { --t_marked; }

void sample_uniform_before_draw() {
    if (t_view == nullptr) return;
    const uint32_t framebuffer = bound_draw_framebuffer();
    // An off-screen view inside a watched one watches its own framebuffer; the outer views see
    // the draw too (it cannot land in theirs unless they share the framebuffer).
    for (SampleUniformView* view = t_view; view != nullptr; view = view->outer()) view->noteDraw(framebuffer, t_marked > 0);
}

void sample_uniform_before_write_into(uint32_t framebuffer) {
    for (SampleUniformView* view = t_view; view != nullptr; view = view->outer()) view->noteDraw(framebuffer, false);
}

void sample_uniform_before_foreign_draws() {
    for (SampleUniformView* view = t_view; view != nullptr; view = view->outer()) view->noteUnseenWrite();
}

bool seen_from_inside(const Mat4& meshToWorld, Vec3 eye) {
    if (!is_finite(meshToWorld) || !is_finite(eye)) return false;
    // The smallest stretch of the linear part, from below: s1 s2 s3 = |det| and s1, s2 are at
    // most the Frobenius norm.
    const Mat4& m = meshToWorld;
    const double det = static_cast<double>(m[0]) * (static_cast<double>(m[5]) * m[10] - static_cast<double>(m[9]) * m[6]) -
                       static_cast<double>(m[4]) * (static_cast<double>(m[1]) * m[10] - static_cast<double>(m[9]) * m[2]) +
                       static_cast<double>(m[8]) * (static_cast<double>(m[1]) * m[6] - static_cast<double>(m[5]) * m[2]);
    double frobenius2 = 0;
    for (int32_t column = 0; column < 3; ++column) {
        for (int32_t row = 0; row < 3; ++row) frobenius2 += static_cast<double>(m[column * 4 + row]) * m[column * 4 + row];
    }
    if (!(std::abs(det) > 0.0) || !(frobenius2 > 0.0) || m[3] != 0.0f || m[7] != 0.0f || m[11] != 0.0f || m[15] != 1.0f) {
        return false;
    }
    const double smallestStretch = std::abs(det) / frobenius2;
    const Vec3 p = mat4_transform_point(mat4_inverse(meshToWorld), eye);
    const double fromCentre = std::sqrt(static_cast<double>(p.x) * p.x + static_cast<double>(p.y) * p.y +
                                        static_cast<double>(p.z) * p.z);
    constexpr double kWithin = 0.9, kInradius = 0.99, kClearanceMetres = 0.01;
    return fromCentre <= kWithin && (kInradius - fromCentre) * smallestStretch >= kClearanceMetres;
}

}  // namespace Mirn

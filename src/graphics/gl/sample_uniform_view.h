#pragma once
// Whether the drawing of a view left every sample of each pixel with the same value, so that the
// view drawn single-sampled is the multisampled view's picture. A multisampled target costs its
// sample count in every write, clear and resolve on a software rasteriser; a view whose picture
// has no edge inside it (a panorama around the viewer, the sky around it) gains nothing from it.
//
// Samples of a pixel differ only where an edge of a primitive crosses the pixel: the fragment
// shader runs once per pixel (no per-sample shading, no sample-rate inputs), so a pixel covered
// by one primitive gets one value in all its samples, and a discarded fragment writes none. While
// a SampleUniformView is held, every draw into its framebuffer that is not marked by a
// SampleUniformDraws, every blit into it and every stretch of GL calls that pass the draw hooks
// (gl_before_foreign_draws: a plug-in's draw) makes the view not uniform. The marked draws are the
// caller's promise: their primitives leave no edge inside the viewport (a closed convex surface
// drawn from inside, as one layer over whatever is behind it; a fragment shaded per pixel where
// two of its triangles meet gives both sides the same value).
//
// The draw wrappers (vertex_array.cpp) and the blits (Fbo) report through the gl_before_* hooks
// of deferred_background.h. Render thread only; views nest (an off-screen view drawn inside one
// watches its own framebuffer).

#include <cstdint>

#include "math/vec.h"

namespace Mirn {

class SampleUniformView {
public:
    SampleUniformView();  // watches the framebuffer bound for drawing now
    ~SampleUniformView();
    SampleUniformView(const SampleUniformView&) = delete;
    SampleUniformView& operator=(const SampleUniformView&) = delete;

    // Every draw into the framebuffer so far was marked uniform.
    bool uniform() const { return uniform_; }

    // The hooks' checks: a draw into `framebuffer` (marked or not), a write past the draws.
    void noteDraw(uint32_t framebuffer, bool marked);
    void noteUnseenWrite() { uniform_ = false; }
    SampleUniformView* outer() const { return outer_; }

private:
    SampleUniformView* outer_ = nullptr;
    uint32_t framebuffer_ = 0;
    bool uniform_ = true;
};

// Marks the draws made while it is held as leaving no edge inside the viewport (see above).
// Render thread only; nests.
class SampleUniformDraws {
public:
    SampleUniformDraws();
    ~SampleUniformDraws();
    SampleUniformDraws(const SampleUniformDraws&) = delete;
    SampleUniformDraws& operator=(const SampleUniformDraws&) = delete;
};

// Whether a viewer at `eye` (world) sees a closed convex mesh whose faces lie between 0.99 and 1
// from its origin (the generated spheres of 20 rings and 40 segments, the unit cube's faces at
// 1) from inside, as `meshToWorld` places it: within 0.9 of its radius, and at least 1 cm from
// it in the world, so that no near plane cuts it. Such a mesh drawn as one layer leaves no edge
// inside any view (each line of sight meets it once). A singular or non-finite transform: false.
bool seen_from_inside(const Mat4& meshToWorld, Vec3 eye);

// Hooks for the watched views (called from the gl_before_* hooks): a draw into the bound draw
// framebuffer, a blit into `framebuffer`, GL calls of someone else's that may draw into the bound
// one.
void sample_uniform_before_draw();
void sample_uniform_before_write_into(uint32_t framebuffer);
void sample_uniform_before_foreign_draws();

}  // namespace Mirn

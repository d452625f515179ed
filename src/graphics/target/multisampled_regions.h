#pragma once
// A frame drawn single-sampled into the window, with chosen regions drawn multisampled over it:
// within the regions the window's picture is copied into every sample of a multisampled target
// (each sample of a pixel the pixel's value, as a multisampled drawing of a picture without edges
// holds it), drawn over there, and resolved back into the window; outside them the window keeps
// its pixels. Over a picture whose samples were all equal, that is the frame drawn multisampled
// throughout, sample for sample, at the cost of the regions alone.
//
// The render thread draws the interface this way over a view that left no edge
// (sample_uniform_view.h). Render thread only; begin and end pair and do not nest.

#include <cstdint>
#include <memory>
#include <vector>

#include "math/vec.h"

namespace Mirn {

class ShaderFactory;
class Target;

class MultisampledRegions {
public:
    struct New {
        // Empty without a shader factory or when the copy program does not build (logged).
        static MultisampledRegions create(ShaderFactory& shaders);
    };
    MultisampledRegions();
    ~MultisampledRegions();
    MultisampledRegions(MultisampledRegions&&) noexcept;
    MultisampledRegions& operator=(MultisampledRegions&&) noexcept;
    explicit operator bool() const { return impl_ != nullptr; }

    // What the window holds outside the rectangle its picture was drawn in: one colour (the
    // frame's clear colour), which is cleared into the target instead of copied.
    struct Picture {
        Vec2i windowSize;     // of framebuffer 0
        Vec4i drawn;          // x, y, width, height in GL pixels from the lower left
        Vec4 elsewhere;       // the colour of every other pixel of the window
    };
    // Copies the window's (framebuffer 0) picture inside `regions` (x, y, width, height in GL
    // pixels from the lower left, clipped to the window) into every sample of `target`
    // (multisampled colour attachment 0, the window's size), then binds `target` for drawing
    // with the viewport over all of it and no scissor test.
    void begin(Target& target, const Picture& picture, const std::vector<Vec4i>& regions);
    // Resolves the regions of the target's colour into the window and binds the window again,
    // with the viewport over it.
    void end();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace Mirn

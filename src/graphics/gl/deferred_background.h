#pragma once
// A background (the sky around the desktop camera) drawn behind the scene's opaque geometry
// instead of under it. A camera draws its background first and the entities over it; where an
// opaque video covers the whole view, the background is a full-screen pass that nothing shows,
// and on a software rasteriser that pass costs as much as the video itself.
//
// While a DeferredBackground is held, every draw into its framebuffer that writes colour and
// depth opaquely (no blending or logic op, depth test "greater" with depth writes, colour 0
// unmasked) leaves the background pending: such a draw replaces whatever was under it, so it
// does not matter whether the background was there. Before the first write that could show
// what is under it (a blended or depth-less draw, a clear, a blit into the framebuffer, another
// deferral starting) and at the end, the background is drawn in the state it was held back in,
// only where the depth buffer still holds its cleared value (depth range 0..0, depth test
// "equal"): exactly the samples that still showed it. The picture is the same sample for sample.
//
// A draw that covers every sample of the view opaquely (made while a CoveringDraws is held,
// with blending, depth and stencil tests off, into the same draw buffers, viewport and scissor
// box) hides all of the background: a pending one is dropped, never drawn. A page or picture
// that fills the view then costs no background at all.
//
// The draw wrappers (vertex_array.cpp), the clears (global.cpp, Fbo) and the blits (Fbo) call the
// gl_before_* hooks; a blit out of the framebuffer reads it, so it counts as a write that shows
// the background. Render thread only; objects nest (the inner one draws the outer's first).

#include <cstdint>
#include <functional>

namespace Mirn {

class DeferredBackground {
public:
    // Holds `draw` back when the current state is the one a background is drawn in (blending
    // off, depth test "greater" on a cleared depth buffer of reversed depth); otherwise, or
    // when `allowed` is false, draws it at once. `draw` must not write depth and lies in front
    // of the cleared depth (it passes "greater" wherever it is drawn first). On a software
    // rasteriser a multisampled target takes the background at once, without the depth test it
    // would pass everywhere: there a depth-tested multisampled pass costs more than the
    // background it would hide. There it waits only for the first draw or write into its
    // framebuffer: nothing was drawn yet, so it is drawn without the depth test then, unless
    // that draw covers the view and drops it.
    DeferredBackground(std::function<void()> draw, bool allowed);
    ~DeferredBackground();  // draws the background if it is still pending
    DeferredBackground(const DeferredBackground&) = delete;
    DeferredBackground& operator=(const DeferredBackground&) = delete;

    bool pending() const { return pending_; }
    // Draws the pending background now, behind what was drawn so far (not at all when a
    // covering layer was seen to write every sample of the view).
    void drawBehind();
    // The hooks' checks: a draw in the current state; a clear or blit into `framebuffer`.
    void beforeDraw();
    void beforeWriteInto(uint32_t framebuffer);
    // A CoveringLayer begins or ends (see there).
    void beginLayer();
    void endLayer();

    struct State;  // the GL state the background was held back in

private:
    int64_t layerCount() const;

    std::function<void()> draw_;
    DeferredBackground* outer_ = nullptr;
    State* state_ = nullptr;
    bool pending_ = false;
};

// Marks the draws made while it is held as covering their viewport: each one's primitives
// cover every sample of the viewport and its program writes colour 0 for each (no discard).
// A pending background of the framebuffer drawn into is dropped when the draw's state makes it
// opaque (see above). Render thread only; nests.
class CoveringDraws {
public:
    CoveringDraws();
    ~CoveringDraws();
    CoveringDraws(const CoveringDraws&) = delete;
    CoveringDraws& operator=(const CoveringDraws&) = delete;
};

// Marks the draws made while it is held as one opaque layer around the viewer that may cover the
// whole view (a stitched panorama on its sphere seen from inside): each writes colour 0 opaquely
// (no blending, all channels), into the held framebuffer and viewport. On a software rasteriser,
// while a background of that framebuffer is pending, the layer's samples are counted: a stencil
// test lets only the first fragment of each sample pass (it sets stencil bit 7, which the frame's
// clear cleared; no test of the program's own uses the stencil; not measured on a framebuffer
// whose stencil holds marks or a plug-in's drawing since its last clear, as the next eye or
// projection of a frame finds it) and a samples-passed query counts
// them. When the background is due, a count of every sample of the viewport means the layer wrote
// each one opaquely: the background is certain to be covered and is dropped, never drawn. Any
// other count draws it behind as usual. On a multisampled target the background, which waits
// there only for the first write, waits through the layer when the last layer measured on this
// thread covered its view, and is drawn with the depth test behind it if it did not; a GPU, whose
// held background costs little, would stall on the count and is not measured. Only the first
// layer of a background is measured. Render thread only.
class CoveringLayer {
public:
    CoveringLayer();
    ~CoveringLayer();
    CoveringLayer(const CoveringLayer&) = delete;
    CoveringLayer& operator=(const CoveringLayer&) = delete;

private:
    DeferredBackground* background_;
};

// Hooks of the writes into framebuffers: a draw into the bound draw framebuffer, a clear of the
// bound one, a clear of `framebuffer`, a blit into `framebuffer`, a blit out of `framebuffer`.
// They also tell the watched views of sample_uniform_view.h (a clear writes one value into every
// sample, so it keeps a view uniform; a blit into it does not).
void gl_before_draw();
void gl_before_clear();
void gl_before_clear_into(uint32_t framebuffer);
void gl_before_write_into(uint32_t framebuffer);
void gl_before_read_from(uint32_t framebuffer);
// A clear of `framebuffer`'s stencil (after it): a covering layer may mark it again.
void gl_stencil_cleared(uint32_t framebuffer);
// Before GL calls of someone else's (a plug-in's draw callback) that may draw into the bound draw
// framebuffer in any state, test and write its stencil, and pass no hook: a background held back
// there is drawn now, behind what was drawn so far; a covering layer's marks in its stencil are
// cleared again (the calls find the stencil as the frame's clear left it), and no layer is counted
// there until its next stencil clear; the watched views are not uniform.
void gl_before_foreign_draws();

}  // namespace Mirn

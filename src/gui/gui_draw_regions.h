#pragma once
// Which pixels a frame's interface can draw: the renderer draws each command of the draw data
// inside its clip rectangle, and only the command's triangles, so a pixel outside every
// command's clip rectangle and triangles keeps what the scene put there. A frame that draws the
// scene single-sampled draws the interface multisampled inside these regions only.
//
// GuiDrawRegions is told them by GuiContext::renderDrawData, before the draw data is drawn, and
// again when it is drawn (a frame drawn with it bound draws the interface where it chooses).
// Render thread only.

#include <cstdint>
#include <vector>

#include "math/vec.h"

struct ImDrawData;

namespace Mirn {

// Rectangles (x, y, width, height) in framebuffer pixels with the origin at the lower left, as
// GL counts them, of a framebuffer of `framebufferSize`: together they hold every pixel the draw
// data can touch, multisampled too (a pixel more around each triangle for the samples of its
// edges, and left of and below each clip box), and the cells of a coarse grid they fall in. Disjoint, at most `maxRegions` of them (else one rectangle around
// all); a command with a callback of its own (it may draw anywhere) gives the whole framebuffer.
std::vector<Vec4i> gui_draw_regions(const ImDrawData& data, Vec2i framebufferSize, int32_t maxRegions = 64);

class GuiDrawRegions {
public:
    virtual ~GuiDrawRegions() = default;
    // Before the draw data is drawn: where it can draw (see gui_draw_regions).
    virtual void beginGui(const std::vector<Vec4i>& regions) = 0;
    // After it was drawn.
    virtual void endGui() = 0;
};

}  // namespace Mirn

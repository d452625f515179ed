#pragma once
// Geometry of separate projections: the output split into viewports (one per monitor or
// projector, side by side, stacked, on an arc or placed freely), the planar screen that each
// viewport shows under each layout, and the off-axis perspective projection that maps a screen
// seen from an eye point to clip space. The render-thread frame loop calls these once per
// frame and viewport; they are pure functions (any thread).
//
// Built into mirn_math (the math routines it needs live there); see src/CMakeLists.txt.

#include <cstdint>

#include "math/vec.h"
#include "utils/pod_vec.h"

namespace Mirn {

// Window pixels, y growing downward (row 0 at the top).
struct Viewport {
    int32_t x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Viewport&) const = default;
};

// max_x is the largest x + width, max_y the largest y + height.
struct ViewportBounds {
    int32_t min_x = 0, max_x = 0, min_y = 0, max_y = 0;
    bool operator==(const ViewportBounds&) const = default;
};

// Three corners of a planar rectangle in view space (the fourth is implied).
struct ProjectionScreen {
    Vec3 lower_left;
    Vec3 lower_right;
    Vec3 upper_left;
};

// count.x columns by count.y rows over size: cells of (width / columns) x (height / rows),
// truncated, listed column by column (all rows of the first column first); pixels left over
// stay uncovered at the right and bottom. Zero columns or rows are fatal (the checked cast).
// The caller owns (frees) the list.
PodVec<Viewport> split_viewport(Vec2i count, Vec2i size);

// Bounding rectangle of the list, which is taken over: it is freed and left empty. An empty
// list gives min 2147483647 and max -2147483648. Pass list.clone() to keep it.
ViewportBounds viewports_bounds(PodVec<Viewport>&& list);

// Viewports side by side on an arc about the vertical axis covering fovDeg over the whole
// width; gapRad narrows each screen by that angle on both sides (bezel compensation, in
// radians) without changing the pixel scale. The first column looks left.
ProjectionScreen screen_horizontal_layout(const Viewport& viewport, const ViewportBounds& bounds, float fovDeg,
                                          float gapRad);

// Viewports stacked on an arc about the horizontal axis covering fovDeg over the whole height.
// The first row looks up.
ProjectionScreen screen_vertical_layout(const Viewport& viewport, const ViewportBounds& bounds, float fovDeg);

// A centred screen of horizontal field of view fovDeg with the viewport's aspect ratio.
ProjectionScreen screen_from_fov(const Viewport& viewport, float fovDeg);

// The screen for a layout value the program does not know.
ProjectionScreen fallback_projection_screen();

// Off-axis perspective projection of screen seen from eye, near plane at nearDist, without a
// far plane and with reversed depth (1 at the near plane, falling toward 0 at infinity). The
// eye's translation is not part of the result: the camera's view matrix supplies it.
// Degenerate screens (coincident corners) give NaN matrices.
Mat4 off_axis_projection(const ProjectionScreen& screen, Vec3 eye, float nearDist);

// Perspective projection through the rectangle (left, right, bottom, top) of the near plane at
// nearDist in front of the eye (-z), without a far plane and with reversed depth. Headsets give
// their views as tangents: pass each tangent times nearDist.
Mat4 reversed_frustum(float left, float right, float bottom, float top, float nearDist);

}  // namespace Mirn

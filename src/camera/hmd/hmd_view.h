#pragma once
// What every head-mounted-display camera computes the same way for an eye: its projection (the
// program's reversed depth with no far plane), the head offset plug-ins ask for, and the cube-map
// background kept centred on the viewer. Render thread only.

#include "math/vec.h"

namespace Mirn {

class Camera;
class Engine;
struct DrawContext;

// Right-handed eye projection from the tangents of the half angles to each edge (positive for a
// view that contains its axis): depth 1 at `nearPlane`, towards 0 at infinity, clip range 0..1.
// Column-major.
Mat4 hmd_projection(float leftTan, float rightTan, float upTan, float downTan, float nearPlane);

// The plug-ins' head offset of this frame (identity without camera requests); the eye's world
// pose is offset * eye pose.
Mat4 hmd_offset(Engine* engine);

// With `hmd_draw_background`: the cube-map background with the eye's view-projection moved to
// the camera's current position (the eye's camera, or `camera` when the context names none).
void draw_hmd_background(const Camera& camera, const DrawContext& context, const Mat4& viewProjection);

}  // namespace Mirn

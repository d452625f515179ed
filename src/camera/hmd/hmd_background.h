#pragma once
// The cube-map background of the headset cameras (`hmd_draw_background`): drawn with the eye's
// view-projection moved to the eye's position, so it stays centred on the viewer. Render thread
// only.

#include "math/vec.h"

namespace Mirn {

class Camera;
class Engine;

// `eye` is the camera whose transform holds the eye's world pose.
void draw_hmd_background(Engine* engine, const Camera& eye, const Mat4& viewProjection);

}  // namespace Mirn

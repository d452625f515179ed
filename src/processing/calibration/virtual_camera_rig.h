#pragma once
// Rig views of a stitched video's virtual cameras: a stream of capture type `clone` whose source
// is a virtual camera entity needs no board calibration, its pose and lens come from the
// entity's settings. The calibration panel offers "Calculate From Virtual Cameras" while the rig
// has such a camera. Render thread (reads the scenes and the entity register).

namespace Mirn {

class Engine;
class Entity;
namespace Config {
struct PanoramaVideoSettings;
}

// The first virtual camera entity a rig view's clone stream takes its picture from, or null.
Entity* find_virtual_camera_stream(Engine* engine, const Config::PanoramaVideoSettings& settings);

// For every rig view whose first stream of its number clones a virtual camera: position and
// rotation (as a quaternion) from the entity's position and pre-rotation, offset 0, max_theta 3,
// neutral colour gain, and the lens of a rectilinear camera of the entity's field of view and
// aspect ratio. Other views are left as they are.
void calculate_rig_from_virtual_cameras(Engine* engine, Config::PanoramaVideoSettings& settings);

}  // namespace Mirn

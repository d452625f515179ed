#pragma once
// The camera-view slot of the plug-in global table: a perspective picture of what one fisheye
// camera of the rig saw, rendered on the CPU into the caller's RGB buffer. Each output pixel is
// unprojected to the world and projected through the camera's lens into its frame; pixels the
// camera cannot see stay black. Runs on the calling thread, any thread; eight pixels per step on
// processors with AVX2, with the same image as the one-at-a-time path.

#include <cstdint>
#include <vector>

#include "math/fisheye_projection.h"
#include "plugin_api/mirn_plugin_api.h"

namespace Mirn {

void plugin_render_camera_view(const MirnPluginCameraCalibration* camera, const MirnPluginCrop* crop,
                               const MirnPluginFrame* frame, const MirnPluginMat4* world, const MirnPluginVec3* target,
                               const MirnPluginVec3* up, float fov, int32_t width, int32_t height, uint8_t* out,
                               int32_t outLen);

// One call's work once the source is packed RGB: the two paths behind the slot, public so that
// they can be compared.
struct CameraViewJob {
    FisheyeProjector lens;
    float unproject[16] = {};  // screen (x, y, 0, 1) to world, column-major
    int32_t width = 0, height = 0;
    const uint8_t* source = nullptr;  // packed RGB of the lens's width and height
    int64_t sourceLen = 0;
    uint8_t* out = nullptr;           // width x height x 3, already black
};
void render_camera_view_scalar(const CameraViewJob& job);
// False when the processor has no AVX2 (nothing drawn).
bool render_camera_view_avx2(const CameraViewJob& job);

}  // namespace Mirn

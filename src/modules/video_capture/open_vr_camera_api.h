#pragma once
// What the OpenVR camera source needs of the headset layer's front-facing ("passthrough")
// camera. The headset layer implements both interfaces and registers the request face with the
// engine's camera requests (CameraRequests::setHmdDevice) while a headset is active; the camera
// streams while at least one request is held.
//
// Render thread only (the camera's frames are GL textures of the render thread's context).

#include <cstdint>

namespace Mirn {

// The newest camera frame: status 0 with the camera's GL texture and its size, or status 1 (no
// frame; every other field 0). The texture belongs to the headset layer.
struct OpenVrCameraFrame {
    int32_t status = 1;
    uint32_t glTexture = 0;
    int32_t width = 0;
    int32_t height = 0;
};

class OpenVrFrontFacingCameraInternalApi {
public:
    virtual ~OpenVrFrontFacingCameraInternalApi() = default;
    virtual void addRequest() = 0;
    virtual void releaseRequest() = 0;  // lowers the request count
    virtual OpenVrCameraFrame latestFrame() = 0;
};

class OpenVrFrontFacingCameraRequestApi {
public:
    virtual ~OpenVrFrontFacingCameraRequestApi() = default;
    // Raises the camera's request count and returns the camera's interface for the request.
    virtual OpenVrFrontFacingCameraInternalApi* requestCamera() = 0;
};

}  // namespace Mirn

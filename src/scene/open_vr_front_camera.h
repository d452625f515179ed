#pragma once
// The headset's front-facing ("passthrough") camera as its consumers see it: the capture layer's
// OpenVR source and the follow-HMD entity. The headset layer registers the camera's request face
// with the engine's camera requests (CameraRequests::setHmdDevice) while an OpenVR headset is
// active; a consumer asks it for a request and holds that request as long as it wants frames;
// the camera streams while at least one request exists.
//
// The trap: the headset camera is destroyed and re-created whenever the headset is lost, while a
// consumer may keep its request for the whole run. A request therefore holds only a weak handle
// to its camera: once the camera is gone its frames report status 1 and its destruction touches
// nothing.
//
// Render thread only (the frames are GL textures of the render thread's context).

#include <cstdint>
#include <memory>

#include "math/vec.h"

namespace Mirn {

// The newest camera frame: status 0 with the runtime's GL texture (distorted image, lent until
// the camera's next update), its size and the pose it was taken at; status 1 (no stream) with
// every other field zero.
struct OpenVrCameraFrame {
    int32_t status = 1;
    uint32_t glTexture = 0;
    int32_t width = 0;
    int32_t height = 0;
    Mat4 pose;
};

struct OpenVrCameraPose {
    int32_t status = 1;
    Mat4 pose;
};

// The face a request holds.
class OpenVrFrontFacingCameraInternalApi {
public:
    virtual ~OpenVrFrontFacingCameraInternalApi() = default;
    virtual void addRequest() = 0;
    virtual void removeRequest() = 0;
    virtual OpenVrCameraFrame getFrame() = 0;
};

// A consumer's hold on the camera: created through the camera's request face, counted by the
// camera while both exist.
class OpenVrFrontFacingCameraRequest {
public:
    explicit OpenVrFrontFacingCameraRequest(std::weak_ptr<OpenVrFrontFacingCameraInternalApi> camera);
    ~OpenVrFrontFacingCameraRequest();
    OpenVrFrontFacingCameraRequest(const OpenVrFrontFacingCameraRequest&) = delete;
    OpenVrFrontFacingCameraRequest& operator=(const OpenVrFrontFacingCameraRequest&) = delete;

    // The camera's newest frame; status 1 once the camera is gone.
    OpenVrCameraFrame getFrame() const;
    bool cameraAlive() const { return !camera_.expired(); }

private:
    std::weak_ptr<OpenVrFrontFacingCameraInternalApi> camera_;
};

class OpenVrFrontFacingCameraRequestApi {
public:
    virtual ~OpenVrFrontFacingCameraRequestApi() = default;
    virtual std::unique_ptr<OpenVrFrontFacingCameraRequest> createRequest() = 0;
    // Status 0 and the last frame's pose while streaming.
    virtual OpenVrCameraPose getPose() = 0;
};

}  // namespace Mirn

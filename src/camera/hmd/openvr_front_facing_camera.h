#pragma once
// Mirn::OpenVrFrontFacingCamera: the OpenVR headset's front-facing camera. It streams while at
// least one consumer holds a request (scene/open_vr_front_camera.h) and lends the newest frame,
// the runtime's own GL texture of the distorted image, with the pose it was taken at. The OpenVR
// camera owns it and updates it every frame; it registers itself as the engine's HMD device in
// the camera requests from its first update until it is destroyed.
//
// Requests hold the camera weakly: the camera is re-created with its headset, while a consumer
// may keep a request for the whole run, and a request of a camera that is gone gets no frames.
//
// The runtime's tracked-camera interface is reached through OpenVrTrackedCameraApi (device 0, the
// distorted frame type), so the stream's rules run the same against the runtime or a stand-in.
// Render thread only.

#include <cstdint>
#include <memory>
#include <string>

#include "camera/hmd/hmd_controller_state.h"
#include "math/vec.h"

namespace Mirn {

class Engine;

// The runtime's frame header (CameraVideoStreamFrameHeader_t), 112 bytes.
struct OpenVrCameraFrameHeader {
    int32_t frameType = 0;
    uint32_t width = 0, height = 0, bytesPerPixel = 0, frameSequence = 0;
    OpenVrTrackedDevicePose trackedDevicePose;
    uint64_t frameExposureTime = 0;
};

// The calls of IVRTrackedCamera that the stream makes; each returns the runtime's error code (0
// none).
class OpenVrTrackedCameraApi {
public:
    virtual ~OpenVrTrackedCameraApi() = default;
    virtual int32_t hasCamera(bool* has) = 0;
    virtual int32_t frameSize(uint32_t* width, uint32_t* height, uint32_t* bufferSize) = 0;
    virtual int32_t acquireStreamingService(uint64_t* stream) = 0;
    virtual int32_t releaseStreamingService(uint64_t stream) = 0;
    virtual int32_t getStreamTextureGl(uint64_t stream, uint32_t* texture, OpenVrCameraFrameHeader* header) = 0;
    virtual int32_t releaseStreamTextureGl(uint64_t stream, uint32_t texture) = 0;
};

class OpenVrFrontFacingCamera {
public:
    // `api` is not owned and may be null (a runtime too old for tracked cameras); the first
    // acquisition is tried `retrySeconds` after creation, then every `retrySeconds` while it fails.
    static std::unique_ptr<OpenVrFrontFacingCamera> create(Engine* engine, OpenVrTrackedCameraApi* api,
                                                           double retrySeconds = 2.0);
    ~OpenVrFrontFacingCamera();

    // Once per frame: registration, starting and stopping the stream, the next frame. navigation
    // is the headset's world-to-tracking transform (the frame pose is given in the world).
    void update(const Mat4& navigation);
    void drawGui();

    int32_t requestCount() const;
    bool streaming() const;
    const std::string& errorText() const;

    struct Impl;

private:
    explicit OpenVrFrontFacingCamera(std::shared_ptr<Impl> impl);
    std::shared_ptr<Impl> impl_;
};

}  // namespace Mirn

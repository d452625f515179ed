#pragma once
// Mirn::CameraRequests: how everything that is not a camera (plug-ins, shortcuts, menus,
// entities) reads and steers the two viewing cameras of the render thread. A write is a request:
// a flag and a value, applied to the camera by the render loop at a fixed point of the next
// frame; a read returns what the render loop published from the camera at that point. One field
// holds both, so a read right after a write returns the requested value until the loop ran.
//
// The frame order: desktop navigation, applyToDesktopCamera, the head-mounted camera's update,
// apply (while one exists), Engine::update (beginFrame first; plug-ins request), drawing (the
// head-mounted cameras read the offset).
//
// Render thread only.

#include <cstdint>
#include <memory>

#include "math/vec.h"

namespace Mirn {

class Engine;
class OpenVrFrontFacingCameraRequestApi;
namespace Config {
struct CameraState;
}

// What the requests need of the desktop camera (first-person mode 0, orbit mode 1); the desktop
// camera implements it.
class DesktopCameraControl {
public:
    virtual ~DesktopCameraControl() = default;
    // First-person yaw and pitch, or orbit theta and phi, by the active mode.
    virtual Vec2 getModeAngles() const = 0;
    virtual void setModeAngles(Vec2 angles) = 0;
    virtual float getFov() const = 0;  // degrees: first-person fov or orbit_fov
    virtual void setFov(float degrees) = 0;
    // First-person position; in orbit mode the focus point read as (x, 0, y) and set from x, z.
    virtual Vec3 getModePair() const = 0;
    virtual void setPosition(Vec3 position) = 0;
    virtual int32_t getMode() const = 0;
    virtual void setMode(int32_t mode) = 0;
    virtual Config::CameraState getCameraState() const = 0;
    virtual void setCameraState(const Config::CameraState& state) = 0;
};

// What the requests need of a head-mounted-display camera; those cameras implement it.
class HmdCameraControl {
public:
    virtual ~HmdCameraControl() = default;
    virtual void setFovFactor(float factor) = 0;
    virtual void setTrackingMode(uint8_t mode) = 0;
    virtual Mat4 getHeadPose() const = 0;
    virtual Mat4 getTransform() const = 0;  // the camera's world transform
};

class CameraRequests {
public:
    struct Impl;
    struct New {
        static CameraRequests create();
    };

    CameraRequests();
    explicit CameraRequests(std::unique_ptr<Impl> impl);
    ~CameraRequests();
    CameraRequests(CameraRequests&&) noexcept;
    CameraRequests& operator=(CameraRequests&&) noexcept;
    explicit operator bool() const { return impl_ != nullptr; }

    void setEngine(Engine* engine);  // the application settings' window record is read through it
    // Start of the engine's frame work: the HMD offset becomes the identity.
    void beginFrame();
    // Applies the pending desktop requests in the order angles, field of view, position, mode,
    // whole state (so a whole state wins), then publishes the camera's values.
    void applyToDesktopCamera(DesktopCameraControl& camera);
    // Applies the pending HMD requests and publishes the HMD's transform and head pose. A
    // null camera (not a head-mounted one) drops the HMD requests and publishes nothing.
    void apply(HmdCameraControl* camera);

    Vec2 getYawPitch() const;
    void setYawPitch(float yaw, float pitch);
    float getFieldOfView() const;
    // Clamped to 1 ... 360 degrees; a value that is not a number is ignored.
    void setFieldOfView(float degrees);
    Vec3 getPosition() const;
    void setPosition(Vec3 position);
    int32_t getCameraMode() const;
    // Where getCameraMode's value lives, for as long as this service: for a reader that cannot
    // afford a call per read (a plug-in's trivial getter, called thousands of times a frame).
    const int32_t* cameraModeAddress() const;
    void setCameraMode(int32_t mode);
    Config::CameraState getCameraState() const;
    void setCameraState(const Config::CameraState& state);
    Mat4 getCameraMatrix() const;
    // The render loop publishes the desktop camera's transform once it is final for the frame;
    // a head-mounted camera's (apply) replaces it later in the same frame.
    void publishCameraMatrix(const Mat4& transform);
    Mat4 getHmdPose() const;
    void requestHmdFlag(uint8_t flag);
    void requestHmdValue(float value);
    // offset = m x offset: after M1 then M2 in one frame, M2 x M1.
    void setHmdOffset(const Mat4& m);
    Mat4 getHmdOffset() const;
    OpenVrFrontFacingCameraRequestApi* getHmdDevice() const;
    void setHmdDevice(OpenVrFrontFacingCameraRequestApi* device);

    static constexpr float kMinFieldOfView = 1.0f;
    static constexpr float kMaxFieldOfView = 360.0f;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace Mirn

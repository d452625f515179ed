#pragma once
// Mirn::CameraHmd: the second base of every head-mounted-display camera (OpenXR, OpenVR, Oculus),
// next to Mirn::Camera. Through it the render thread supervises the headset without knowing the
// runtime: whether the runtime asked the program to leave it (delete the camera), whether the
// camera can still render (replace it when lost), the field-of-view factor and the alignment
// pattern that plug-ins request, and the head pose last rendered. It is also the face the
// engine's camera requests see (HmdCameraControl).
//
// Every HMD camera rewrites the Camera transform for each eye it renders, so after a frame it
// holds the pose of the last eye drawn. Render thread only, with the OpenGL context current: the
// runtimes are called from that thread alone.

#include <cstdint>

#include "math/vec.h"
#include "scene/camera_requests.h"

namespace Mirn {

// What the render thread expects to drive, with the values of the `hmd_selection` setting.
// "any" (0) is never a kind: it only orders the search at start.
enum class HmdKind : int32_t { oculus = 1, openVr = 2, openXr = 3, none = 4 };

class CameraHmd : public HmdCameraControl {
public:
    ~CameraHmd() override = default;
    // The runtime asked the program to leave it: the owner deletes the camera.
    virtual bool isExitRequested() const = 0;
    // The camera can no longer render (runtime, session or headset gone): the owner replaces it.
    virtual bool isLost() const = 0;
    // Scale of the field of view of the eye projections (1 = the runtime's own).
    void setFovFactor(float factor) override = 0;
    // While set, each eye shows the head-locked alignment pattern instead of the scene.
    virtual void setShowAlignmentPattern(bool show) = 0;
    Mat4 getHeadPose() const override = 0;
    // The plug-ins' flag request is the alignment pattern's switch.
    void setTrackingMode(uint8_t mode) override { setShowAlignmentPattern(mode != 0); }
};

}  // namespace Mirn

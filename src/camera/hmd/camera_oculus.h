#pragma once
// Mirn::CameraOculus: the head-mounted display of the Oculus PC runtime (oculus_runtime.h). The
// runtime is started by the engine only when `hmd_selection` is "oculus"; otherwise, and when
// no headset is connected, create() returns nothing without a message (the render thread says
// "Could not open Oculus HMD" when Oculus was the one runtime asked for). Render thread only.

#include <memory>

#include "camera/camera.h"
#include "camera/hmd/camera_hmd.h"

namespace Mirn {

class CameraOculus : public Camera, public CameraHmd {
public:
    static std::unique_ptr<Camera> create(Engine* engine);
    using Camera::Camera;
    Mat4 getTransform() const override { return Camera::getTransform(); }
    // The Oculus runtime never asks the program to leave.
    bool isExitRequested() const override { return false; }
};

}  // namespace Mirn

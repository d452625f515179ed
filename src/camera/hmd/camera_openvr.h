#pragma once
// Mirn::CameraOpenVr: the head-mounted display of a SteamVR installation, through OpenVR's client
// library loaded at run time (openvr_runtime.h). Besides the HMD camera faces it reports whether
// its frames are degraded (dropped by the compositor, or not yet settled after start), which
// the render thread raises as fault 0. The camera that drives the runtime is
// CameraOpenVrHeadset (camera_openvr_headset.h); this face is what the render thread supervises.
//
// create() reports a missing installation ("Please install SteamVR to use OpenVR based HMDs")
// and returns nothing quietly when no headset is connected or the runtime refuses to start.
// Render thread only.

#include <memory>

#include "camera/camera.h"
#include "camera/hmd/camera_hmd.h"

namespace Mirn {

class CameraOpenVr : public Camera, public CameraHmd {
public:
    static std::unique_ptr<Camera> create(Engine* engine);
    using Camera::Camera;
    // Rendering with dropped frames, not yet settled, or lost.
    virtual bool isDegraded() const = 0;
    Mat4 getTransform() const override { return Camera::getTransform(); }
};

}  // namespace Mirn

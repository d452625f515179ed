#pragma once
// Mirn::CameraOculus: the head-mounted display of the Oculus PC runtime (oculus_runtime.h). Both
// eyes are drawn side by side into one framebuffer (4 samples with `msaa`), copied into the
// runtime's OpenGL texture swap chain and submitted as one eye-field-of-view layer per frame,
// with the runtime's pacing: the wait for frame n+1 happens at the end of frame n.
//
// The runtime is started by the engine only when `hmd_selection` is "oculus"; otherwise, and when
// no headset is connected, create() returns nothing without a message (the render thread says
// "Could not open Oculus HMD" when Oculus was the one runtime asked for). A failed wait, begin or
// end of frame ("Oculus Rift disconnected") makes the camera lost for good; the render thread
// replaces it at its next check. The runtime's should-quit and should-recenter flags are not
// acted on: the runtime never asks this camera to leave.
//
// Render thread only, with the window's GL context current.

#include <memory>

#include "camera/camera.h"
#include "camera/hmd/camera_hmd.h"
#include "utils/pod_ringbuf.h"

namespace Mirn {

// The runtime's performance statistics as the GUI shows them: the newest frame's dropped-frame
// counts and a history (1024 values, milliseconds or percent) of each time.
struct OculusStatistics {
    static constexpr int32_t kHistory = 1024;
    int32_t appDroppedFrames = 0;
    int32_t compositorDroppedFrames = 0;
    PodRingbuf<float> appMotionToPhotonLatency, appCpuTime, appGpuTime, headroom;
    PodRingbuf<float> compositorLatency, compositorCpuTime, compositorGpuTime;
    // Read from the runtime after each frame only while the GUI shows them.
    bool visible = false;
};

class CameraOculus final : public Camera, public CameraHmd {
public:
    static std::unique_ptr<Camera> create(Engine* engine);
    ~CameraOculus() override;

    // Re-centres (the "reset view" event, and once after creation); reads the session status and
    // raises "headset not in use" unless the application is visible, worn and focused.
    void update(const CameraUpdateArgs& args) override;
    // "FoV Factor" and the "Oculus Stats" tree.
    void drawGui() override;
    // Renders both eyes and submits the frame.
    void drawToScreen(ImDrawContext& imDraw, Scene& scene, Vec4 clearColour) override;
    void drawBackground(ImDrawContext& imDraw, Scene& scene, const DrawContext& context,
                        const Mat4& viewProjection) override;

    bool isExitRequested() const override { return false; }
    bool isLost() const override;
    void setFovFactor(float factor) override;
    void setShowAlignmentPattern(bool show) override;
    Mat4 getHeadPose() const override;
    Mat4 getTransform() const override { return Camera::getTransform(); }

    const OculusStatistics& statistics() const;
    // The runtime's statistics start again; every history is back to zeros.
    void resetStatistics();

    struct Impl;

private:
    CameraOculus(Engine* engine, std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace Mirn

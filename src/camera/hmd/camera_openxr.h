#pragma once
// Mirn::CameraOpenXr: the scene in a head-mounted display through whatever OpenXR runtime the
// loader finds (the runtime manifest, or XR_RUNTIME_JSON). Each eye is drawn with OpenGL into a
// framebuffer of its own and copied into the runtime's swapchain image for that view through the
// graphics binding (XR_KHR_opengl_enable on this platform).
//
// Life cycle as the render thread sees it: created (the runtime normally reports READY at the
// first update, which begins the session), running, then lost (the session is not running at
// the end of an update: before READY, after STOPPING, session or instance loss; final, the
// camera only waits to be replaced) or exit requested (EXITING, or event polling failed).
// Frames: waitFrame (after the camera requests were applied), then drawToScreen begins, renders
// when the runtime says so, and ends the frame.
//
// Render thread only, with the window's GL context current; all OpenXR calls happen there.

#include <memory>
#include <string>

#include "camera/camera.h"
#include "camera/hmd/camera_hmd.h"

namespace Mirn {

class CameraOpenXr final : public Camera, public CameraHmd {
public:
    // The camera, or null when the runtime, its system or the session cannot be had (each reason
    // logged, then "Failed to init OpenXR").
    static std::unique_ptr<Camera> create(Engine* engine);
    ~CameraOpenXr() override;

    // Polls the runtime's events (session state, loss), re-centres on the "reset view" event.
    void update(const CameraUpdateArgs& args) override;
    void drawGui() override;
    // One OpenXR frame: begin, both views when the runtime wants them rendered, end.
    void drawToScreen(ImDrawContext& imDraw, Scene& scene, Vec4 clearColour) override;
    // The cube-map background around the viewer, with `hmd_draw_background`.
    void drawBackground(ImDrawContext& imDraw, Scene& scene, const DrawContext& context,
                        const Mat4& viewProjection) override;

    bool isExitRequested() const override;
    bool isLost() const override;
    void setFovFactor(float factor) override;
    void setShowAlignmentPattern(bool show) override;
    Mat4 getHeadPose() const override;
    Mat4 getTransform() const override { return Camera::getTransform(); }

    // The runtime's frame pacing: waits for the next frame and keeps its predicted display time.
    void waitFrame();
    // Ends the waited frame without views (no scene to show this frame): the runtime gets its
    // begin and end, so the next wait does not stall.
    void submitEmptyFrame();
    // The runtime's name and version, and the per-view sizes (for the GUI and the log).
    const std::string& runtimeText() const;
    const std::string& viewConfigurationText() const;

    struct Impl;

private:
    CameraOpenXr(Engine* engine, std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace Mirn

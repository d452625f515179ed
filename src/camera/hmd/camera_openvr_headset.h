#pragma once
// Mirn::CameraOpenVrHeadset: the OpenVR camera that drives the runtime through its flat function
// tables (openvr_interfaces.h). Each frame it waits for the compositor's poses, draws both eyes
// into framebuffers of its own (4 samples with `msaa`), resolves each into an SRGBA texture at the
// runtime's recommended size and submits both to the compositor as OpenGL textures.
//
// The hand controllers point (the right trigger is the pointer's button), navigate the world
// (openvr_navigation.h, with `hmd_transform_world`), mark the magic window's corners
// (magic_window.h), appear as joysticks 14 and 15 (hmd_controller_state.h) and are drawn with
// their render models (hmd_controller_openvr.h). The headset's front-facing camera
// (openvr_front_facing_camera.h) streams while a consumer holds a request.
//
// Health: lost after a failed pose wait or a disconnected headset (final), and while more than 5
// frames in a row each dropped frames; degraded until 5 clean frames in a row. Created only by
// CameraOpenVr::create. Render thread only, with the window's GL context current.

#include <memory>
#include <string>

#include "camera/hmd/camera_openvr.h"

namespace Mirn {

class HmdControllerOpenVr;
class OpenVrFrontFacingCamera;

class CameraOpenVrHeadset final : public CameraOpenVr {
public:
    struct Impl;
    CameraOpenVrHeadset(Engine* engine, std::unique_ptr<Impl> impl);
    ~CameraOpenVrHeadset() override;

    // Re-centring, corner marking, controllers and their joysticks, the front camera, the
    // runtime's events, and fault 1 while the headset is not worn.
    void update(const CameraUpdateArgs& args) override;
    void drawGui() override;
    // One compositor frame: poses, both eyes, the magic window, submission.
    void drawToScreen(ImDrawContext& imDraw, Scene& scene, Vec4 clearColour) override;
    // The first tracked controller's pointing ray (else the headset's view direction).
    Ray screenPointToRay(Vec2 pixelOffset) override;
    // Pressed in the frame the right trigger went down, held while it is down.
    PointerButtons getPointerButtons() override;
    void drawBackground(ImDrawContext& imDraw, Scene& scene, const DrawContext& context,
                        const Mat4& viewProjection) override;
    // The controllers' models, with `hmd_draw_controllers`.
    void drawOverlays(ImDrawContext& imDraw, Scene& scene, const DrawContext& context,
                      const Mat4& viewProjection) override;

    bool isExitRequested() const override;
    bool isLost() const override;
    void setFovFactor(float factor) override;
    void setShowAlignmentPattern(bool show) override;
    Mat4 getHeadPose() const override;
    bool isDegraded() const override;

    HmdControllerOpenVr* controller(int32_t hand) const;  // 0 left, 1 right
    OpenVrFrontFacingCamera* frontFacingCamera() const;
    Vec2i renderSize() const;
    const std::string& renderingInfo() const;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace Mirn

#pragma once
// Mirn::CameraFps: the desktop camera. The operator flies it through the scene in first-person
// mode (0) or swings it around a point on the ground in orbit mode (1), with the mouse (left
// button: look; right or middle button in orbit mode: pan the orbit point), the W A S D Q E keys
// while looking, the scroll wheel or trackpad, touch gestures and a 3D mouse. Its navigation
// values are a Config::CameraState that the project keeps as its default view, as saved views
// and, in memory, per scene. It draws the cube-map background, a ground grid and, in orbit mode,
// a focus indicator at the orbit point.
//
// The render thread owns one and updates and draws it every frame; the engine's camera requests
// steer it through DesktopCameraControl. Off-screen passes also make instances of their own to
// carry a transform (then update is never called). Render thread only.
//
// Values from project files, peers and plug-ins (fields of view, distances, angles) are clamped
// into their ranges before use: no such value can make the projection singular or end the
// program.

#include <memory>
#include <vector>

#include "camera/camera.h"
#include "math/projection.h"
#include "scene/camera_requests.h"

namespace Mirn {

class CadPuckMotionSource;
class Window;
struct MonitorRect;
namespace Config {
struct CameraState;
struct MirnSettingsWindow;
}

class CameraFps : public Camera, public DesktopCameraControl {
public:
    explicit CameraFps(Engine* engine);
    ~CameraFps() override;

    void update(const CameraUpdateArgs& args) override;
    void drawGui() override;
    void drawBackground(ImDrawContext& imDraw, Scene& scene, const DrawContext& context,
                        const Mat4& viewProjection) override;
    void drawOverlays(ImDrawContext& imDraw, Scene& scene, const DrawContext& context,
                      const Mat4& viewProjection) override;

    // DesktopCameraControl: what the engine's camera requests read and set.
    int32_t getMode() const override;
    void setMode(int32_t mode) override;  // 0 first-person, 1 orbit; other values are ignored
    // (yaw, pitch) in first-person mode, (theta, phi) in orbit mode.
    Vec2 getModeAngles() const override;
    void setModeAngles(Vec2 angles) override { setRotation(angles.x, angles.y); }
    float getFov() const override;
    void setFov(float degrees) override;
    Vec3 getModePair() const override { return getPosition(); }
    void setPosition(Vec3 position) override;
    Config::CameraState getCameraState() const override;
    void setCameraState(const Config::CameraState& state) override;

    // Sets the rotation columns of the transform from the angle pair and stores the pair as the
    // mode's angles (pitch clamped, yaw wrapped).
    void setRotation(float yaw, float pitch);
    // First-person: the position; orbit: (focus x, 0, focus z).
    Vec3 getPosition() const;
    // Writes the state into the project's default view (and its startup mode).
    void storeCameraState();
    // Takes view i's touch-navigated yaw, pitch and fov, with the translation at the origin (one
    // view per monitor with individual separate projections); an index past the views does
    // nothing.
    void applyView(int32_t index);
    // The 3D mouse whose motion flies the first-person camera; null for none. Not owned.
    void setCadPuck(const CadPuckMotionSource* cadPuck);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The views of separate projections, in window pixels: one per connected monitor, or the cells of
// the configured grid over the monitors' bounds (`per_monitor_projections_override_monitors`);
// the whole window when no monitor is known.
std::vector<Viewport> separate_projection_viewports(const Window& window, const Config::MirnSettingsWindow& ws);
// The same from a monitor list and the window's framebuffer size.
std::vector<Viewport> separate_projection_viewports(const std::vector<MonitorRect>& monitors, Vec2i windowSize,
                                                    const Config::MirnSettingsWindow& ws);
// The bounding rectangle of the list (which is kept).
ViewportBounds viewport_list_bounds(const std::vector<Viewport>& rects);
// The screen one view gets from a computed layout: the horizontal or vertical arc over the
// monitors' `bounds`, or the identical layout's centred screen of `fovDeg` (the camera's field of
// view). The custom and individual layouts are not computed here: they give the fallback screen.
ProjectionScreen layout_projection_screen(const Config::MirnSettingsWindow& ws, const Viewport& rect,
                                          const ViewportBounds& bounds, float fovDeg);

// Angle helpers of the desktop camera: pitch and phi stay within +-(pi/2 - 0.01); yaw and theta
// are wrapped into (-2 pi, 2 pi) keeping their sign.
float clamp_camera_pitch(float pitch);
float wrap_camera_yaw(float yaw);

// The camera's axes for a (yaw, pitch) pair: at (0, 0) it looks along -z with right +x, up +y.
struct CameraAxes {
    Vec3 right, up, forward;
};
CameraAxes camera_axes(float yaw, float pitch);

// Reversed-depth projection without a far plane, near plane 1 mm, horizontal field of view
// fovDeg for a view of width x height pixels.
Mat4 desktop_camera_projection(float fovDeg, int32_t width, int32_t height);

}  // namespace Mirn

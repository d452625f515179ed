/*
 * Keeps one value and one pending flag per camera property, so that writers at any point of the
 * frame and the render loop meet in a single record, Impl. Setters store a value and raise its
 * flag; applyToDesktopCamera and apply hand flagged values to a camera, lower the flags and then
 * refresh the readable values from that camera. Several writes to one property before it is
 * applied therefore leave only the last, while HMD offsets multiply up until beginFrame resets
 * them.
 */
#include "scene/camera_requests.h"

#include <algorithm>
#include <cmath>

#include "engine/engine.h"
#include "generated_settings/mirn_settings.h"
#include "generated_settings/project_settings.h"
#include "math/mat4.h"

namespace Mirn {

namespace {

// The application setting that holds the output's field of view instead of the camera, or null.
float* separate_projection_fov(Engine* engine) {
    if (engine == nullptr) return nullptr;
    Config::MirnSettingsWindow& w = engine->settings().window;
    if (w.rendering_mode != Config::RenderingMode::separate_projections) return nullptr;
    if (w.per_monitor_projection_layout == Config::SeparateProjectionLayout::horizontal) {
        return &w.separate_projection_horizontal_fov_deg;
    }
    if (w.per_monitor_projection_layout == Config::SeparateProjectionLayout::vertical) {
        return &w.separate_projection_vertical_fov_deg;
    }
    // Other layouts yield null, so requests go to the camera's own field of view.
    return nullptr;
}

}  // namespace

struct CameraRequests::Impl {
    Engine* engine = nullptr;
    bool yawPitchRequested = false;
    Vec2 yawPitch;
    bool fieldOfViewRequested = false;
    float fieldOfView = 100;
    bool positionRequested = false;
    Vec3 position;
    bool cameraModeRequested = false;
    int32_t cameraMode = 0;
    bool cameraStateRequested = false;
    Config::CameraState cameraState;  // the record's defaults are the initial request
    bool hmdFlagRequested = false;
    uint8_t hmdFlag = 0;
    bool hmdValueRequested = false;
    float hmdValue = 1;
    Mat4 cameraMatrix = mat4_identity();
    Mat4 hmdPose = mat4_identity();
    Mat4 hmdOffset = mat4_identity();
    // Only the pointer is kept; nothing here deletes the device.
    OpenVrFrontFacingCameraRequestApi* hmdDevice = nullptr;
};

CameraRequests::CameraRequests() = default;
CameraRequests::CameraRequests(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defaulted here, where Impl is a complete type: unique_ptr needs that to delete it, and the
// header only declares Impl.
CameraRequests::~CameraRequests() = default;
CameraRequests::CameraRequests(CameraRequests&&) noexcept = default;
CameraRequests& CameraRequests::operator=(CameraRequests&&) noexcept = default;

// The default constructor leaves impl_ null, and the other members dereference it unchecked, so a
// usable object starts here; operator bool tells the two apart.
CameraRequests CameraRequests::New::create() { return CameraRequests(std::make_unique<Impl>()); }

void CameraRequests::setEngine(Engine* engine) { impl_->engine = engine; }

// setHmdOffset multiplies onto the stored matrix, so without this reset a shift of 0.1 requested
// each frame would stand at 1.0 after ten frames.
void CameraRequests::beginFrame() { impl_->hmdOffset = mat4_identity(); }

void CameraRequests::applyToDesktopCamera(DesktopCameraControl& camera) {
    Impl& m = *impl_;
    if (m.yawPitchRequested) {
        camera.setModeAngles(m.yawPitch);
        m.yawPitchRequested = false;
    }
    if (m.fieldOfViewRequested) {
        m.fieldOfViewRequested = false;
        if (float* setting = separate_projection_fov(m.engine)) {
            *setting = m.fieldOfView;  // saved with the application settings
        } else {
            camera.setFov(m.fieldOfView);
        }
    }
    if (m.positionRequested) {
        camera.setPosition(m.position);
        m.positionRequested = false;
    }
    // The mode changes after angles, field of view and position, so those went to the mode that
    // was active before; the read-back below already sees the new mode.
    if (m.cameraModeRequested) {
        camera.setMode(m.cameraMode);
        m.cameraModeRequested = false;
    }
    if (m.cameraStateRequested) {
        camera.setCameraState(m.cameraState);
        m.cameraStateRequested = false;
    }
    // Read back even when nothing was requested, so that movement by navigation reaches the
    // readers too.
    m.yawPitch = camera.getModeAngles();
    m.fieldOfView = camera.getFov();
    m.position = camera.getModePair();
    m.cameraMode = camera.getMode();
    m.cameraState = camera.getCameraState();
    // Readers see the field of view in effect for the output.
    if (const float* setting = separate_projection_fov(m.engine)) {
        // With the camera at 100 and the setting at 60, getFieldOfView and getCameraState both
        // report 60.
        m.fieldOfView = *setting;
        m.cameraState.fov = *setting;
    }
}

void CameraRequests::apply(HmdCameraControl* camera) {
    Impl& m = *impl_;
    if (m.hmdFlagRequested) {
        if (camera != nullptr) camera->setTrackingMode(m.hmdFlag);
        // The flag drops without a camera too, so an old request does not hit a head-mounted
        // camera that appears later.
        m.hmdFlagRequested = false;
    }
    if (m.hmdValueRequested) {
        if (camera != nullptr) camera->setFovFactor(m.hmdValue);
        m.hmdValueRequested = false;
    }
    // Without a camera, cameraMatrix keeps what publishCameraMatrix last stored, and hmdPose the
    // last head pose read.
    if (camera != nullptr) {
        m.cameraMatrix = camera->getTransform();
        m.hmdPose = camera->getHeadPose();
    }
}

Vec2 CameraRequests::getYawPitch() const { return impl_->yawPitch; }

void CameraRequests::setYawPitch(float yaw, float pitch) {
    impl_->yawPitch = Vec2{yaw, pitch};
    impl_->yawPitchRequested = true;
}

float CameraRequests::getFieldOfView() const { return impl_->fieldOfView; }

void CameraRequests::setFieldOfView(float degrees) {
    // Every caller gets the clamp, not only the plug-in host: a camera never sees 0 or 1000.
    if (std::isnan(degrees)) return;
    // Infinity ends at 360 and 0 at 1; the clamped value is what gets stored, so getFieldOfView
    // shows it before the camera has it.
    impl_->fieldOfView = std::clamp(degrees, kMinFieldOfView, kMaxFieldOfView);
    impl_->fieldOfViewRequested = true;
}

Vec3 CameraRequests::getPosition() const { return impl_->position; }

void CameraRequests::setPosition(Vec3 position) {
    impl_->position = position;
    impl_->positionRequested = true;
}

int32_t CameraRequests::getCameraMode() const { return impl_->cameraMode; }
// Impl lives on the heap, so moving this object to another CameraRequests leaves the address good;
// it ends with the Impl itself.
const int32_t* CameraRequests::cameraModeAddress() const { return &impl_->cameraMode; }

void CameraRequests::setCameraMode(int32_t mode) {
    impl_->cameraMode = mode;
    impl_->cameraModeRequested = true;
}

Config::CameraState CameraRequests::getCameraState() const { return impl_->cameraState; }

void CameraRequests::setCameraState(const Config::CameraState& state) {
    impl_->cameraState = state;
    impl_->cameraStateRequested = true;
}

Mat4 CameraRequests::getCameraMatrix() const { return impl_->cameraMatrix; }
void CameraRequests::publishCameraMatrix(const Mat4& transform) { impl_->cameraMatrix = transform; }
Mat4 CameraRequests::getHmdPose() const { return impl_->hmdPose; }

void CameraRequests::requestHmdFlag(uint8_t flag) {
    impl_->hmdFlag = flag;
    impl_->hmdFlagRequested = true;
}

void CameraRequests::requestHmdValue(float value) {
    impl_->hmdValue = value;
    impl_->hmdValueRequested = true;
}

void CameraRequests::setHmdOffset(const Mat4& m) { impl_->hmdOffset = mat4_mul(m, impl_->hmdOffset); }
Mat4 CameraRequests::getHmdOffset() const { return impl_->hmdOffset; }
OpenVrFrontFacingCameraRequestApi* CameraRequests::getHmdDevice() const { return impl_->hmdDevice; }
void CameraRequests::setHmdDevice(OpenVrFrontFacingCameraRequestApi* device) { impl_->hmdDevice = device; }

}  // namespace Mirn

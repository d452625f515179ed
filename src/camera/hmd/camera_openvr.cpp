/*
 * Opens a headset through the OpenVR runtime and draws the scene into one framebuffer per eye,
 * each resolved into a texture that goes to the compositor. create() starts the runtime and fills
 * an Impl with the function tables, device lists, poses and targets that the other methods share.
 * update() handles controllers, corner calibration and runtime events with the poses of the last
 * frame; drawToScreen() waits for new poses, evaluates navigation, draws and submits. The
 * navigation matrix maps world space to tracking space: views are multiplied by it, camera and
 * controller positions by its inverse.
 */
#include "camera/hmd/camera_openvr.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <glad/gl.h>
#include <imgui.h>

#include "camera/hmd/camera_openvr_headset.h"
#include "camera/hmd/hmd_alignment_pattern.h"
#include "camera/hmd/hmd_view.h"
#include "camera/hmd/hmd_controller_openvr.h"
#include "camera/hmd/magic_window.h"
#include "camera/hmd/openvr_front_facing_camera.h"
#include "camera/hmd/openvr_interfaces.h"
#include "camera/hmd/openvr_navigation.h"
#include "camera/hmd/openvr_runtime.h"
#include "common/scene_events.h"
#include "entity/entity_context.h"
#include "generated_settings/mirn_settings.h"
#include "graphics/gl/fbo.h"
#include "graphics/gl/global.h"
#include "graphics/gl/rbo.h"
#include "graphics/im_draw/im_draw.h"
#include "graphics/im_draw/im_draw_context.h"
#include "graphics/texture/texture.h"
#include "gui/imgui_user.h"
#include "math/mat4.h"
#include "math/projection.h"
#include "math/vec_ops.h"
#include "scene/camera_requests.h"
#include "services/fault_handler.h"
#include "services/sdl_manager.h"
#include "utils/checked_cast.h"
#include "utils/log.h"
#include "utils/mirn_assert.h"
#include "window/window.h"

namespace Mirn {

namespace {

// Checked with the runtime before the system table is fetched, because the order of the function
// pointers in the table belongs to this one interface version.
constexpr const char* kSystemInterface = "IVRSystem_022";
constexpr float kOpenVrNearPlane = 0.2f;  // metres
// Used in both directions: isDegraded() holds until 5 frames in a row bring no new drops, and
// isLost() needs more than 5 bad frames in a row, so the sixth one tips it.
constexpr int64_t kSettledFrames = 5;
constexpr const char* kSettingsPage = "scenes.md#head-mounted-displays";

}  // namespace
namespace camera_openvr_detail {
// The tracked-camera calls of the front-facing camera on the runtime's table (headset, distorted
// frames).
class TrackedCameraTable final : public OpenVrTrackedCameraApi {
public:
    // Borrows the runtime's table without owning it, so this object has to go before the runtime
    // is shut down; ~Impl keeps that order.
    explicit TrackedCameraTable(const OpenVrTrackedCameraTable* t) : t_(t) {}
    int32_t hasCamera(bool* has) override { return t_->hasCamera(kOpenVrHmdDevice, has); }
    int32_t frameSize(uint32_t* width, uint32_t* height, uint32_t* bufferSize) override {
        // The frame type has to match the one in getStreamTextureGl, or the size asked for here
        // would belong to a different image than the texture.
        return t_->getCameraFrameSize(kOpenVrHmdDevice, kOpenVrCameraFrameDistorted, width, height, bufferSize);
    }
    int32_t acquireStreamingService(uint64_t* stream) override {
        return t_->acquireVideoStreamingService(kOpenVrHmdDevice, stream);
    }
    int32_t releaseStreamingService(uint64_t stream) override { return t_->releaseVideoStreamingService(stream); }
    int32_t getStreamTextureGl(uint64_t stream, uint32_t* texture, OpenVrCameraFrameHeader* header) override {
        // The header's size travels with the call so that the runtime knows how much it may write.
        return t_->getVideoStreamTextureGl(stream, kOpenVrCameraFrameDistorted, texture, header,
                                           MIRN_CAST(uint32_t, sizeof(OpenVrCameraFrameHeader)));
    }
    int32_t releaseStreamTextureGl(uint64_t stream, uint32_t texture) override {
        return t_->releaseVideoStreamTextureGl(stream, texture);
    }

private:
    const OpenVrTrackedCameraTable* t_;
};
}  // namespace camera_openvr_detail
using camera_openvr_detail::TrackedCameraTable;
namespace {

// Reads one text property of a device. The buffer starts as zeros and the text is cut at the first
// zero, so the result carries no padding. The error code is not passed on: a length of 0 gives an
// empty string, which matches neither "controller" nor "tracker" in enumerateDevices().
std::string device_string(const OpenVrSystemTable& system, uint32_t device, int32_t property) {
    std::vector<char> text(32768, '\0');
    int32_t error = 0;
    const uint32_t length = system.getStringTrackedDeviceProperty(device, property, text.data(),
                                                                  MIRN_CAST(uint32_t, text.size()), &error);
    return length == 0 ? std::string() : std::string(text.data());
}

// Matrices are stored column by column, so elements 12 to 14 are the fourth column, the position.
Vec3 translation(const Mat4& m) { return Vec3{m[12], m[13], m[14]}; }

// Reversed depth, no far plane, from the runtime's tangents (which count downwards: flipped).
Mat4 eye_projection(const OpenVrSystemTable& system, int32_t eye) {
    float l = 0, r = 0, t = 0, b = 0;
    system.getProjectionRaw(eye, &l, &r, &t, &b);
    // Left and top arrive as negative tangents for an ordinary view; negating them turns raw
    // values l = -1.2, r = 1.0, t = -1.1, b = 1.1 into the four extents 1.2, 1.0, 1.1, 1.1.
    return hmd_projection(-l, r, -t, b, kOpenVrNearPlane);
}

// The calibration works on a copy of the three corners; callers fetch it here, let the calibration
// change it and write it back with store_corners(), which keeps the settings as the one lasting
// place for them.
MagicWindowCorners corners_of(const Config::MagicWindowSettings& s) {
    return MagicWindowCorners{s.lower_left_corner, s.lower_right_corner, s.upper_left_corner};
}
void store_corners(const MagicWindowCorners& c, Config::MagicWindowSettings& s) {
    s.lower_left_corner = c.lowerLeft;
    s.lower_right_corner = c.lowerRight;
    s.upper_left_corner = c.upperLeft;
}

}  // namespace

// State of an open headset. The engine may be null, and window() is then null too, so code that
// reads settings has to test it first. Once api is set, destroying this object shuts the runtime
// down, which also cleans up after a create() that gives up halfway.
struct CameraOpenVrHeadset::Impl {
    Engine* engine = nullptr;
    const OpenVrApi* api = nullptr;
    const OpenVrSystemTable* system = nullptr;
    const OpenVrCompositorTable* compositor = nullptr;
    Texture eyeTexture[2];
    Rbo colour[2];
    Rbo depth[2];
    // The scene is drawn into render, whose renderbuffers may be multisampled; resolve wraps the
    // plain eye texture that the blit fills and the compositor receives.
    Fbo render[2];
    Fbo resolve[2];
    // Filled by waitGetPoses() in drawToScreen(). update() and screenPointToRay() therefore see
    // the poses of the last frame, and before the first frame no pose is valid.
    OpenVrTrackedDevicePose poses[kOpenVrMaxDevices] = {};
    Vec2i renderSize{1, 1};
    std::vector<std::string> controllerNames;
    // Device indices in rising order, parallel to controllerNames. Where one controller has to be
    // picked, the first with a valid pose wins.
    std::vector<uint32_t> controllerIndices;
    // -1 while there is no tracker; the magic window then takes its eye position from the headset.
    int32_t trackerIndex = -1;
    Mat4 trackerPose = mat4_identity();
    Mat4 headsetPose = mat4_identity();  // device 0, before the fixed-position zeroing
    OpenVrNavigation navigation;
    // Head position that was taken out of the head pose in fixed-position mode, zero otherwise.
    // Controllers need it to be shifted by the same amount as the view.
    Vec3 fixedHeadPosition{};
    CornerCalibration calibration;
    bool alignmentPattern = false;
    PointerButtons pointer;
    bool exitRequested = false;
    // Never cleared once set: drawToScreen() returns at once from then on, so a headset that comes
    // back needs a new camera.
    bool lost = false;
    Mat4 headPose = mat4_identity();
    std::unique_ptr<HmdControllerOpenVr> controllers[2];
    std::unique_ptr<TrackedCameraTable> trackedCameraTable;
    std::unique_ptr<OpenVrFrontFacingCamera> frontCamera;
    std::string trackingSystemName, modelNumber, serialNumber, renderingInfo;
    std::string versionText = "1.16.8";
    // Counters as of the previous frame; drawToScreen() compares the new ones with these to find
    // fresh drops.
    OpenVrCumulativeStats stats;
    // Lengths of the current runs of frames without and with new drops. Each frame extends one of
    // them and sets the other to 0.
    int64_t goodFrames = 0;
    int64_t badFrames = 0;

    ~Impl() {
        // The front camera's stream goes back to the runtime before the runtime is shut down.
        frontCamera.reset();
        trackedCameraTable.reset();
        if (api != nullptr) api->shutdownInternal();
    }

    Config::MirnSettingsWindow* window() const { return engine != nullptr ? &engine->settings().window : nullptr; }
    // Without settings the standing origin is used.
    int32_t origin() const {
        return openvr_universe_origin(window() != nullptr ? window()->hmd_tracking_universe_origin
                                                          : Config::HmdTrackingUniverseOrigin::standing);
    }
    Mat4 devicePose(uint32_t device) const {
        // The range test also catches the out-of-range index the runtime returns for a hand with
        // no controller. An invalid pose yields identity, the tracking origin, so callers that
        // must tell the two apart test poseIsValid themselves.
        if (device >= kOpenVrMaxDevices || !poses[device].poseIsValid) return mat4_identity();
        return openvr_matrix(poses[device].deviceToAbsoluteTracking);
    }
    Mat4 navigationTransform() const {
        // With navigation switched off this is identity, yet the navigation object keeps its state
        // and takes effect again when the setting is turned back on.
        return window() != nullptr && window()->hmd_transform_world ? navigation.transform() : mat4_identity();
    }
    Vec3 worldPosition(uint32_t device) const {
        // The pose is in tracking space, so the inverse of navigation brings it to the world,
        // where the magic window's corners are stored.
        return translation(mat4_mul(mat4_inverse(navigationTransform()), devicePose(device)));
    }
    void enumerateDevices(const OpenVrRenderModelsTable* models);
    void prepareTargets(bool msaa);
    void press(uint32_t device, uint32_t button);
    void release(uint32_t device, uint32_t button);
    void raiseFault(int32_t id) const {
        if (engine != nullptr && engine->faultHandler()) engine->faultHandler().raise(id);
    }
    bool worn() const {
        const int32_t level = system->getTrackedDeviceActivityLevel(kOpenVrHmdDevice);
        // The timeout level still counts as worn, so a short spell without movement neither raises
        // the fault nor stops drawing.
        return level == kOpenVrActivityUserInteraction || level == kOpenVrActivityUserInteractionTimeout;
    }
    void drawEye(CameraOpenVrHeadset& camera, ImDrawContext& imDraw, Scene& scene, Vec4 clearColour, int32_t eye,
                 const Mat4& head, const Mat4& navigation);
    void drawMagicWindow(CameraOpenVrHeadset& camera, ImDrawContext& imDraw, Scene& scene, Vec4 clearColour,
                         const Mat4& navigation);
};

// Rebuilds the device lists from the render model names, at creation and again whenever a device
// comes or goes. The old lists are emptied first, so a device that has left does not linger and
// none is entered twice.
void CameraOpenVrHeadset::Impl::enumerateDevices(const OpenVrRenderModelsTable* models) {
    controllerNames.clear();
    controllerIndices.clear();
    trackerIndex = -1;
    for (uint32_t device = 0; device < kOpenVrMaxDevices; ++device) {
        const std::string name = device_string(*system, device, kOpenVrPropRenderModelName);
        if (name.find("controller") != std::string::npos) {
            controllerNames.push_back(name);
            controllerIndices.push_back(device);
            // Only a head start for the runtime: the controller models load their pieces themselves.
            if (models != nullptr) {
                OpenVrRenderModel* model = nullptr;
                if (models->loadRenderModelAsync(name.c_str(), &model) == 0 && model != nullptr) {
                    models->freeRenderModel(model);  // already there: nothing to wait for
                }
            }
        }
        // With several trackers the one with the highest index wins, since each match overwrites
        // the last.
        if (name.find("tracker") != std::string::npos) trackerIndex = MIRN_CAST(int32_t, device);
    }
}

// Allocates both eyes' targets at renderSize, which must be set beforehand. The scene goes to
// renderbuffers even without msaa, so drawEye() can end in the same blit either way.
void CameraOpenVrHeadset::Impl::prepareTargets(bool msaa) {
    for (int32_t eye = 0; eye < 2; ++eye) {
        eyeTexture[eye] = Texture::create(renderSize, TextureType::Tex2d, TextureFormat::SRGBA, TextureFilter::Linear,
                                          TextureWrap::ClampToEdge);
        if (msaa) {
            colour[eye].storageMultisample(renderSize.x, renderSize.y, 4, TextureFormat::SRGBA);
            depth[eye].storageMultisample(renderSize.x, renderSize.y, 4, TextureFormat::Depth);
        } else {
            colour[eye].storage(renderSize.x, renderSize.y, TextureFormat::SRGBA);
            depth[eye].storage(renderSize.x, renderSize.y, TextureFormat::Depth);
        }
        render[eye].attachRbo(TargetAttachment::Color, colour[eye]);
        render[eye].attachRbo(TargetAttachment::Depth, depth[eye]);
        MIRN_ASSERT(render[eye].isComplete());
    }
}

// Returns null on every failure. Up to the successful init there is nothing to undo; after it,
// dropping impl on an early return is what shuts the runtime down.
std::unique_ptr<Camera> CameraOpenVr::create(Engine* engine) {
    const OpenVrApi* vr = openvr_api();
    if (vr == nullptr || !vr->isRuntimeInstalled()) {
        MIRN_LOG_ERROR("Please install SteamVR to use OpenVR based HMDs");
        return nullptr;
    }
    if (!vr->isHmdPresent()) return nullptr;
    int32_t error = 0;
    vr->initInternal2(&error, kOpenVrApplicationScene, nullptr);
    if (error != 0) return nullptr;
    auto impl = std::make_unique<CameraOpenVrHeadset::Impl>();
    impl->engine = engine;
    impl->api = vr;  // from here on the implementation shuts the runtime down again
    OpenVrInterfaces& tables = openvr_interfaces();
    // The table is assigned inside the condition: the version is tested first, and a null table
    // ends creation before anything calls through it.
    if (!vr->isInterfaceVersionValid(kSystemInterface) || (impl->system = tables.system()) == nullptr) return nullptr;
    const OpenVrSystemTable& system = *impl->system;
    // Needs impl->system, which was set just above; the render models table may be null and then
    // no model is requested ahead of time.
    impl->enumerateDevices(tables.renderModels());
    uint32_t width = 0, height = 0;
    system.getRecommendedRenderTargetSize(&width, &height);
    impl->compositor = tables.compositor();
    if (impl->compositor == nullptr) {
        MIRN_LOG_WARN("Failed to open SteamVR - is the version too old?");
        return nullptr;
    }
    // Set before the first poses are fetched, so that they arrive relative to the origin chosen in
    // the settings.
    impl->compositor->setTrackingSpace(impl->origin());
    // A recommended size of 0 x 0 becomes 1 x 1, so the textures and framebuffers can still be
    // created.
    impl->renderSize = Vec2i{std::max(1, MIRN_CAST(int32_t, width)), std::max(1, MIRN_CAST(int32_t, height))};
    impl->prepareTargets(engine != nullptr && engine->settings().window.msaa);
    impl->controllers[0] = HmdControllerOpenVr::create(engine, HmdControllerHand::left);
    impl->controllers[1] = HmdControllerOpenVr::create(engine, HmdControllerHand::right);
    if (const OpenVrTrackedCameraTable* t = tables.trackedCamera()) {
        impl->trackedCameraTable = std::make_unique<TrackedCameraTable>(t);
    }
    // The argument is null when the runtime offers no tracked camera table. The front camera
    // object is created all the same, and update() and drawGui() call it without a test.
    impl->frontCamera = OpenVrFrontFacingCamera::create(engine, impl->trackedCameraTable.get());
    impl->trackingSystemName = device_string(system, kOpenVrHmdDevice, kOpenVrPropTrackingSystemName);
    impl->modelNumber = device_string(system, kOpenVrHmdDevice, kOpenVrPropModelNumber);
    impl->serialNumber = device_string(system, kOpenVrHmdDevice, kOpenVrPropSerialNumber);
    int32_t propertyError = 0;
    const float frequency = system.getFloatTrackedDeviceProperty(kOpenVrHmdDevice, kOpenVrPropDisplayFrequency,
                                                                 &propertyError);
    char info[96];
    // %g drops trailing zeros: a 2016 x 2240 target at 90.0 Hz reads "2016 x 2240 @ 90 Hz".
    std::snprintf(info, sizeof(info), "%d x %d @ %g Hz", impl->renderSize.x, impl->renderSize.y,
                  static_cast<double>(frequency));
    impl->renderingInfo = info;
    // Takes the starting counters. If 12 drops are already on the count, the first frame compares
    // against 12 and not against 0, and so does not begin as a bad one.
    if (impl->compositor->getCumulativeStats != nullptr) {
        impl->compositor->getCumulativeStats(&impl->stats, MIRN_CAST(uint32_t, sizeof(OpenVrCumulativeStats)));
    }
    MIRN_LOG_INFO("OpenVR headset opened: %s %s, %s", impl->trackingSystemName.c_str(), impl->modelNumber.c_str(),
                  impl->renderingInfo.c_str());
    return std::make_unique<CameraOpenVrHeadset>(engine, std::move(impl));
}

CameraOpenVrHeadset::CameraOpenVrHeadset(Engine* engine, std::unique_ptr<Impl> impl)
    : CameraOpenVr(engine), impl_(std::move(impl)) {}

// Defined here because Impl is an incomplete type in the header and unique_ptr needs the whole
// type to delete it.
CameraOpenVrHeadset::~CameraOpenVrHeadset() = default;

bool CameraOpenVrHeadset::isExitRequested() const { return impl_->exitRequested; }
// Besides the lasting flag, a run of drops counts as lost: with new drops in six frames running
// badFrames reaches 6, and 6 > 5. One frame without drops sets it back to 0.
bool CameraOpenVrHeadset::isLost() const { return impl_->lost || impl_->badFrames > kSettledFrames; }
// A new camera starts degraded, because goodFrames has to climb from 0 to 5 first.
bool CameraOpenVrHeadset::isDegraded() const { return impl_->lost || impl_->goodFrames < kSettledFrames; }
void CameraOpenVrHeadset::setFovFactor(float) { MIRN_LOG_WARN("HMD FoV factor not supported by OpenVR implementation"); }
void CameraOpenVrHeadset::setShowAlignmentPattern(bool show) { impl_->alignmentPattern = show; }
Mat4 CameraOpenVrHeadset::getHeadPose() const { return impl_->headPose; }
HmdControllerOpenVr* CameraOpenVrHeadset::controller(int32_t hand) const {
    // Any hand other than 0 (left) or 1 (right) gives null instead of reading past the array.
    return hand == 0 || hand == 1 ? impl_->controllers[hand].get() : nullptr;
}
OpenVrFrontFacingCamera* CameraOpenVrHeadset::frontFacingCamera() const { return impl_->frontCamera.get(); }
Vec2i CameraOpenVrHeadset::renderSize() const { return impl_->renderSize; }
const std::string& CameraOpenVrHeadset::renderingInfo() const { return impl_->renderingInfo; }

// Turns a button press into navigation and pointer state. The hands are looked up for each event,
// because the runtime can change which device has which role; a device with neither role has no
// effect on touchpad or trigger.
void CameraOpenVrHeadset::Impl::press(uint32_t device, uint32_t button) {
    const uint32_t left = system->getTrackedDeviceIndexForControllerRole(kOpenVrRoleLeftHand);
    const uint32_t right = system->getTrackedDeviceIndexForControllerRole(kOpenVrRoleRightHand);
    if (button == kOpenVrButtonApplicationMenu) {
        // No hand is tested here, so the menu button of any device brings navigation back to its
        // start.
        navigation.reset();
    } else if (button == kOpenVrButtonTouchpad) {
        if (device == left) {
            navigation.pressTouchpad(OpenVrHand::left);
        } else if (device == right) {
            navigation.pressTouchpad(OpenVrHand::right);
        }
    } else if (button == kOpenVrButtonTrigger) {
        if (device == left) {
            navigation.pressTrigger(OpenVrHand::left);
        } else if (device == right) {
            // The two values differ in how long they last: b[0] marks the press itself and is
            // cleared by the next update(), while b[1] stays 1 until the trigger is let go.
            pointer.b[0] = 1;
            pointer.b[1] = 1;
            navigation.pressTrigger(OpenVrHand::right);
        }
    }
}

// Counterpart of press(): ends the touchpad or trigger action of the hand concerned, then finishes
// a corner calibration if one is running.
void CameraOpenVrHeadset::Impl::release(uint32_t device, uint32_t button) {
    const uint32_t left = system->getTrackedDeviceIndexForControllerRole(kOpenVrRoleLeftHand);
    const uint32_t right = system->getTrackedDeviceIndexForControllerRole(kOpenVrRoleRightHand);
    if (button == kOpenVrButtonTouchpad) {
        if (device == left) navigation.releaseTouchpad(OpenVrHand::left);
        if (device == right) navigation.releaseTouchpad(OpenVrHand::right);
    } else if (button == kOpenVrButtonTrigger) {
        if (device == left) navigation.releaseTrigger(OpenVrHand::left);
        if (device == right) {
            navigation.releaseTrigger(OpenVrHand::right);
            pointer.b[1] = 0;
        }
    }
    // Any button released while a corner is being marked fixes it where that device is.
    if (calibration.mode() != 0 && window() != nullptr) {
        MagicWindowCorners corners = corners_of(window()->magic_window_settings);
        calibration.release(worldPosition(device), corners);
        store_corners(corners, window()->magic_window_settings);
    }
}

// Runs on last frame's poses. The order matters: the pointer's press mark is cleared before the
// events are polled, so that a press found in this call survives until the next one.
void CameraOpenVrHeadset::update(const CameraUpdateArgs& args) {
    Impl& m = *impl_;
    OpenVrInterfaces& tables = openvr_interfaces();
    if (args.events != nullptr && args.events->has(0)) {
        // Re-centres the origin currently chosen in the settings, seated or standing; without a
        // chaperone table the event has no effect.
        if (const OpenVrChaperoneTable* chaperone = tables.chaperone()) chaperone->resetZeroPose(m.origin());
    }
    // While a corner is being marked it follows a controller from call to call, and the settings
    // are written each time, so the magic window shows the change live.
    if (m.calibration.mode() != 0 && m.window() != nullptr) {
        for (const uint32_t device : m.controllerIndices) {
            if (device >= kOpenVrMaxDevices || !m.poses[device].poseIsValid) continue;
            MagicWindowCorners corners = corners_of(m.window()->magic_window_settings);
            m.calibration.track(m.worldPosition(device), corners);
            store_corners(corners, m.window()->magic_window_settings);
            // Only the first controller with a valid pose moves the corner; with two tracked, the
            // second would otherwise overwrite it. The final position comes from the device whose
            // button is released.
            break;
        }
    }
    m.pointer.b[0] = 0;
    JoystickState joysticks[2];
    for (int32_t hand = 0; hand < 2; ++hand) {
        m.controllers[hand]->update();
        // fixedHeadPosition still has the value of the last drawn frame, the same frame the poses
        // belong to.
        joysticks[hand] = hmd_controller_joystick(m.controllers[hand]->inputState(), hand == 1, m.fixedHeadPosition);
    }
    if (m.engine != nullptr && m.engine->sdlManager()) {
        if (SdlManagerThreadedApi* sdl = m.engine->sdlManager().threadedApi()) {
            sdl->setHmdControllerStates(joysticks[0], joysticks[1]);
        }
    }
    m.frontCamera->update(m.navigationTransform());
    OpenVrEvent event;
    // Empties the whole queue in each call. Re-enumerating in here may change controllerIndices,
    // which is fine because the loop over that list has already ended.
    while (m.system->pollNextEvent(&event, MIRN_CAST(uint32_t, sizeof(event)))) {
        switch (event.eventType) {
            case kOpenVrEventDeviceActivated:
            case kOpenVrEventDeviceDeactivated: m.enumerateDevices(tables.renderModels()); break;
            case kOpenVrEventButtonPress: m.press(event.trackedDeviceIndex, event.data.button); break;
            case kOpenVrEventButtonUnpress: m.release(event.trackedDeviceIndex, event.data.button); break;
            case kOpenVrEventDriverRequestedQuit:
            case kOpenVrEventRestartRequested:
                // The message appears once even if the runtime repeats its request; the flag
                // itself stays set.
                if (!m.exitRequested) MIRN_LOG_INFO("OpenVR runtime asked to leave: headset closed");
                m.exitRequested = true;
                break;
            default: break;
        }
        event = OpenVrEvent{};
    }
    // Raised anew in every update() for as long as the headset is not worn.
    if (!m.worn()) m.raiseFault(kFaultHmdInactive);
}

// Draws one eye and resolves it into its texture. The eye's pose is offset * head * eyeToHead in
// tracking space; the view is its inverse times navigation, and the camera's transform is the
// inverse of that view. Changing one of the two without the other would put the camera somewhere
// else than the image shows.
void CameraOpenVrHeadset::Impl::drawEye(CameraOpenVrHeadset& camera, ImDrawContext& imDraw, Scene& scene,
                                        Vec4 clearColour, int32_t eye, const Mat4& head, const Mat4& navigation) {
    set_viewport(0, 0, renderSize.x, renderSize.y);
    render[eye].bind(true);
    render[eye].clear(clearColour);
    DrawContext context;
    context.targetSize = renderSize;
    context.viewport = Vec4i{0, 0, renderSize.x, renderSize.y};
    context.stereoMode = StereoPass::oneEye;
    context.eye = eye == 0 ? StereoEye::left : StereoEye::right;
    context.camera = &camera;
    context.offscreenView = false;
    const Mat4 eyeToHead = openvr_matrix(system->getEyeToHeadTransform(eye));
    const Mat4 projection = eye_projection(*system, eye);
    const Mat4 offset = hmd_offset(engine);
    const Mat4 inverseNavigation = mat4_inverse(navigation);
    const Mat4 eyePose = mat4_mul(offset, mat4_mul(head, eyeToHead));
    camera.setTransform(mat4_mul(inverseNavigation, eyePose));
    // Same as the camera transform but without hmd_offset. The right eye is drawn second, so its
    // value is the one that remains after the frame.
    headPose = mat4_mul(inverseNavigation, mat4_mul(head, eyeToHead));
    if (alignmentPattern) {
        if (imDraw.valid()) {
            ImDraw list = ImDraw::create(imDraw, Ray());
            if (list.isValid()) {
                const float w = static_cast<float>(renderSize.x), h = static_cast<float>(renderSize.y);
                // The line sizes shrink as the target grows: at 2000 pixels across, 40 / w is 0.02
                // and 8 / w is 0.004.
                add_alignment_pattern(list, AlignmentPatternLines{0.2f, 40.0f / w, 40.0f / h, 8.0f / w, 8.0f / h});
                // The head pose is left out on purpose of the matrix: with only eyeToHead and the
                // projection the pattern stays fixed in front of the face when the head turns.
                list.draw(imDraw, mat4_mul(projection, mat4_inverse(eyeToHead)),
                          ImDrawViewport{0, 0, 0, renderSize.x, renderSize.y});
            }
            list.destroy();
        }
    } else {
        set_view_and_projection(context, mat4_mul(mat4_inverse(eyePose), navigation), projection);
        // The same product of projection and view that the context was given in two parts on the
        // line before.
        camera.drawScene(imDraw, scene, context, mat4_mul(mat4_mul(projection, mat4_inverse(eyePose)), navigation));
    }
    render[eye].unbind();
    // The drawing target is unbound and the eye texture attached before the blit, which averages
    // the samples when msaa is on. Both sizes are renderSize, as a multisample blit may not scale.
    resolve[eye].attachTexture(TargetAttachment::Color, eyeTexture[eye], CubeFace::None, 0);
    MIRN_ASSERT(resolve[eye].isComplete());
    render[eye].blitTo(resolve[eye], renderSize, renderSize);
}

// Draws the scene once more into the application's window, seen from the tracked eye through the
// screen whose corners were calibrated. Reads the window settings and the engine without a test,
// so the caller has to make sure that both exist.
void CameraOpenVrHeadset::Impl::drawMagicWindow(CameraOpenVrHeadset& camera, ImDrawContext& imDraw, Scene& scene,
                                                Vec4 clearColour, const Mat4& navigation) {
    const Config::MagicWindowSettings& s = window()->magic_window_settings;
    const Vec2i size = engine->window().valid() ? engine->window().size() : Vec2i{1, 1};
    set_viewport(0, 0, size.x, size.y);
    set_clear_color(clearColour);
    clear_buffers();
    DrawContext context;
    context.targetSize = renderSize;
    context.viewport = Vec4i{0, 0, size.x, size.y};
    context.stereoMode = StereoPass::everyEye;
    context.eye = StereoEye::both;
    context.camera = &camera;
    // A tracker takes precedence over the headset. headsetPose is used because it keeps the real
    // position; the head pose given to the eyes is zeroed in fixed-position mode and would pin the
    // viewer to the origin.
    const Vec3 eye = trackerIndex != -1 ? magic_window_tracker_eye(trackerPose) : translation(headsetPose);
    const MagicWindowView view = magic_window_view(corners_of(s), eye, s.screen_is_origin);
    // Replaces the transform left by the right eye, so after a frame with the magic window on the
    // camera stands at the window's viewpoint.
    camera.setTransform(mat4_mul(mat4_inverse(navigation), view.transform));
    camera.drawScene(imDraw, scene, context, mat4_mul(view.viewProjection, navigation));
}

// One frame: count drops, wait for poses, draw both eyes, then the magic window, then submit. The
// early returns submit nothing, and those for missing poses or a disconnected headset mark the
// camera lost.
void CameraOpenVrHeadset::drawToScreen(ImDrawContext& imDraw, Scene& scene, Vec4 clearColour) {
    Impl& m = *impl_;
    if (m.lost) return;
    OpenVrCumulativeStats stats;
    m.compositor->getCumulativeStats(&stats, MIRN_CAST(uint32_t, sizeof(stats)));
    // Compares for any change, not for the amount: three drops since the last frame still add 1 to
    // badFrames.
    if (stats.numDroppedFrames != m.stats.numDroppedFrames) {
        m.goodFrames = 0;
        ++m.badFrames;
    } else {
        ++m.goodFrames;
        m.badFrames = 0;
    }
    m.stats = stats;
    // Blocks until the compositor wants the next frame, which sets the pace of the render loop. It
    // stays ahead of the worn test so that the poses keep being refreshed while nothing is drawn.
    if (m.compositor->waitGetPoses(m.poses, kOpenVrMaxDevices, nullptr, 0) != 0) {
        MIRN_LOG_WARN("OpenVR compositor gave no poses: headset lost");
        m.lost = true;
        return;
    }
    if (!m.poses[kOpenVrHmdDevice].deviceIsConnected) {
        MIRN_LOG_WARN("OpenVR headset disconnected");
        m.lost = true;
        return;
    }
    const Config::MirnSettingsWindow* ws = m.window();
    // A headset lying on the table is not drawn unless the setting asks for it.
    if ((ws == nullptr || !ws->hmd_draw_while_inactive) && !m.worn()) return;
    m.headsetPose = m.devicePose(kOpenVrHmdDevice);
    Mat4 head = m.headsetPose;
    if (ws == nullptr || ws->hmd_fixed_position) {
        m.fixedHeadPosition = translation(head);
        // Clears the position and keeps the rotation, so looking around works while the viewpoint
        // stays put. The removed position was saved just before for the controllers.
        head[12] = head[13] = head[14] = 0.0f;
    } else {
        m.fixedHeadPosition = Vec3{};
    }
    const uint32_t left = m.system->getTrackedDeviceIndexForControllerRole(kOpenVrRoleLeftHand);
    const uint32_t right = m.system->getTrackedDeviceIndexForControllerRole(kOpenVrRoleRightHand);
    for (const uint32_t device : m.controllerIndices) {
        if (device == left) m.navigation.setPose(OpenVrHand::left, m.devicePose(device));
        if (device == right) m.navigation.setPose(OpenVrHand::right, m.devicePose(device));
    }
    // Index 0 is the headset and -1 means no tracker, so 1 is the lowest index a tracker can have.
    if (m.trackerIndex >= 1) m.trackerPose = m.devicePose(MIRN_CAST(uint32_t, m.trackerIndex));
    // Comes after both hands' poses are set, because the new navigation is worked out from them.
    if (ws != nullptr && ws->hmd_transform_world) m.navigation.evaluate();
    // Fetched once, so that both eyes and the magic window use the same matrix.
    const Mat4 navigation = m.navigationTransform();
    for (int32_t eye = 0; eye < 2; ++eye) m.drawEye(*this, imDraw, scene, clearColour, eye, head, navigation);
    if (ws != nullptr && ws->magic_window_settings.magic_window && m.engine != nullptr) {
        m.drawMagicWindow(*this, imDraw, scene, clearColour, navigation);
    }
    int32_t errors[2] = {};
    for (int32_t eye = 0; eye < 2; ++eye) {
        OpenVrTexture texture;
        // The runtime takes the OpenGL texture name in a pointer-sized field; going through
        // uintptr_t widens the integer before it is turned into a pointer.
        texture.handle = reinterpret_cast<void*>(static_cast<uintptr_t>(m.eyeTexture[eye].id()));
        errors[eye] = m.compositor->submit(eye, &texture, nullptr, 0);
    }
    // Logged only when both eyes were refused; the camera is not marked lost for it.
    if (errors[0] != 0 && errors[1] != 0) {
        MIRN_LOG_ERROR("EVRCompositorError: Left = %i, Right = %i", errors[0], errors[1]);
    }
    // Sends the queued GL commands on their way before the handoff tells the compositor that it
    // may start on the frame.
    glFlush();
    m.compositor->postPresentHandoff();
}

// Ignores the screen point, since the controller does the pointing. The ray starts at the first
// controller with a valid pose, else at the headset; with neither, origin and direction are both
// zero, which callers can take as no ray.
Ray CameraOpenVrHeadset::screenPointToRay(Vec2) {
    const Impl& m = *impl_;
    for (const uint32_t device : m.controllerIndices) {
        if (device >= kOpenVrMaxDevices || !m.poses[device].poseIsValid) continue;
        const Mat4 w = mat4_mul(mat4_inverse(m.navigationTransform()), m.devicePose(device));
        // Elements 8 to 10 are the pose's z axis and forward is -z: an unrotated controller has
        // (0, 0, 1) there and points along (0, 0, -1). Normalizing removes any scale that
        // navigation brings in.
        return Ray{translation(w), normalize(Vec3{-w[8], -w[9], -w[10]})};
    }
    if (m.poses[kOpenVrHmdDevice].poseIsValid) {
        const Mat4 h = m.devicePose(kOpenVrHmdDevice);
        return Ray{translation(h), Vec3{-h[8], -h[9], -h[10]}};
    }
    return Ray{Vec3{}, Vec3{}};
}

PointerButtons CameraOpenVrHeadset::getPointerButtons() { return impl_->pointer; }

void CameraOpenVrHeadset::drawBackground(ImDrawContext&, Scene&, const DrawContext& context,
                                         const Mat4& viewProjection) {
    draw_hmd_background(*this, context, viewProjection);
}

void CameraOpenVrHeadset::drawOverlays(ImDrawContext&, Scene&, const DrawContext&, const Mat4& viewProjection) {
    const Impl& m = *impl_;
    // Controllers are drawn by default; only settings that exist and say no turn them off.
    if (m.window() != nullptr && !m.window()->hmd_draw_controllers) return;
    for (const auto& c : m.controllers) c->draw(viewProjection, m.fixedHeadPosition);
}

void CameraOpenVrHeadset::drawGui() {
    Impl& m = *impl_;
    Config::MirnSettingsWindow* ws = m.window();
    if (ImGui::TreeNode("Info")) {
        ImGui::Text("Model number: %s", m.modelNumber.c_str());
        ImGui::Text("Tracking system name: %s", m.trackingSystemName.c_str());
        ImGui::Text("Serial number: %s", m.serialNumber.c_str());
        ImGui::Text("Rendering info: %s", m.renderingInfo.c_str());
        ImGui::Text("Compiled against OpenVR version: %s", m.versionText.c_str());
        ImGui::TreePop();
    }
    // Everything below edits settings and uses the engine; a non-null window implies a non-null
    // engine, so one test covers both.
    if (ws == nullptr) return;
    const char* universes[] = {"Standing", "Seated"};
    int universe = ws->hmd_tracking_universe_origin == Config::HmdTrackingUniverseOrigin::seated ? 1 : 0;
    if (ImGui::Combo("Tracking Universe", &universe, universes, 2)) {
        ws->hmd_tracking_universe_origin =
            universe == 1 ? Config::HmdTrackingUniverseOrigin::seated : Config::HmdTrackingUniverseOrigin::standing;
        // Passed to the runtime at once, so the poses of the next frame already use the new
        // origin.
        m.compositor->setTrackingSpace(m.origin());
    }
    ImGui::Checkbox("HMD Navigation", &ws->hmd_transform_world);
    MirnHelpMarker(m.engine->widgetServices(), kSettingsPage, "Navigate in 3D using the HMD controllers");
    Config::MagicWindowSettings& s = ws->magic_window_settings;
    ImGui::Checkbox("Magic Window", &s.magic_window);
    if (s.magic_window) {
        ImGui::TextUnformatted("Use controller to set screen corner postion:");
        const char* buttons[3] = {"Lower left corner", "Lower right corner", "Upper left corner"};
        // Corners count from 1 because calibration mode 0 means that none is being marked; corner
        // 3 therefore uses buttons[2].
        for (int32_t corner = 1; corner <= 3; ++corner) {
            if (corner > 1) ImGui::SameLine();
            // Kept in a variable because pressButton() may change the mode in between; testing the
            // mode again for the pop could leave ImGui's style stack unbalanced.
            const bool active = m.calibration.mode() == corner;
            if (active) ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyleColorVec4(ImGuiCol_ButtonActive));
            if (ImGui::Button(buttons[corner - 1])) {
                MagicWindowCorners corners = corners_of(s);
                m.calibration.pressButton(corner, corners);
                store_corners(corners, s);
            }
            if (active) ImGui::PopStyleColor();
        }
        if (m.calibration.mode() != 0) ImGui::TextUnformatted("Tap any button on the controller to set position");
        // Copied after the buttons were handled, so the rows show any change a click has just
        // made.
        const std::pair<const char*, Vec3> rows[3] = {{"Lower left:", s.lower_left_corner},
                                                      {"Lower right:", s.lower_right_corner},
                                                      {"Upper left:", s.upper_left_corner}};
        for (const auto& [label, corner] : rows) {
            ImGui::TextUnformatted(label);
            // The column moves with the font scale: 140 pixels at scale 1, 280 at scale 2, which
            // keeps the values clear of the labels.
            ImGui::SameLine(140.0f * ImGui::GetIO().FontGlobalScale);
            ImGui::TextUnformatted(magic_window_corner_text(corner).c_str());
        }
        ImGui::Checkbox("Screen is origin", &s.screen_is_origin);
    }
    ImGui::Checkbox("Draw To Screen", &ws->hmd_draw_to_screen);
    MirnHelpMarker(m.engine->widgetServices(), kSettingsPage, "Enable/disable the rendering to the screen");
    for (const auto& c : m.controllers) c->drawGui();
    m.frontCamera->drawGui();
}

}  // namespace Mirn

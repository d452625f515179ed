/*
 * Drives an OpenXR headset from opening the runtime to submitting stereo frames. `init` fills
 * `OpenXrState` step by step, and a failure at any step makes `create` return nothing while the
 * destructor releases what was already opened. At run time `update` drains the runtime's events
 * and settles whether the session runs, `waitFrame` obtains the predicted display time, and
 * `frame` brackets the drawing of both eyes between `xrBeginFrame` and `xrEndFrame`. Each eye is
 * drawn into a framebuffer of its own and then copied by the graphics binding into a swapchain
 * image. Once `lost` is set, waiting and drawing return at once, and nothing here clears it again.
 */
#include "camera/hmd/camera_openxr.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include <imgui.h>

#include "camera/hmd/hmd_alignment_pattern.h"
#include "camera/hmd/hmd_view.h"
#include "camera/hmd/xr_graphics_binding.h"
#include "camera/hmd/xr_utils.h"
#include "common/scene_events.h"
#include "entity/entity_context.h"
#include "generated_settings/mirn_settings.h"
#include "graphics/gl/fbo.h"
#include "graphics/gl/global.h"
#include "graphics/gl/rbo.h"
#include "graphics/im_draw/im_draw.h"
#include "graphics/im_draw/im_draw_context.h"
#include "math/mat4.h"
#include "math/quat.h"
#include "math/vec_ops.h"
#include "services/fault_handler.h"
#include "utils/checked_cast.h"
#include "utils/log.h"
#include "utils/mirn_assert.h"

namespace Mirn {

namespace {

constexpr uint32_t kViewCount = 2;  // stereo: left, right
constexpr float kOpenXrNearPlane = 0.01f;  // metres

}  // namespace
namespace camera_openxr_detail {
// Everything the camera holds of the runtime. Moving transfers the handles; destruction
// releases them in reverse order of creation, each only when set.
struct OpenXrState {
    XrInstance instance = XR_NULL_HANDLE;
    XrSystemId systemId = XR_NULL_SYSTEM_ID;
    XrSession session = XR_NULL_HANDLE;
    // Fixed reference for recentring: `recenter` replaces `playSpace` but leaves this one alone,
    // so each new play space is measured from the same origin and repeated recentres do not add
    // up.
    XrSpace originSpace = XR_NULL_HANDLE;
    XrSpace playSpace = XR_NULL_HANDLE;
    XrSpace viewSpace = XR_NULL_HANDLE;
    Vec3 eyePosition[kViewCount];  // in the play space, at the last recentre
    // Supplies the OpenGL side: the extension to enable, the structure chained into the session,
    // the swapchain format and the copy into swapchain images.
    std::unique_ptr<MirnXrGraphicsBinding> binding;
    std::unique_ptr<XrSwapchainSet> swapchains;
    std::vector<XrViewConfigurationView> viewConfigViews;
    std::vector<XrView> views;
    std::string runtimeText;
    std::string viewConfigurationText;
    // Set by `init` and by `update`, consumed by `renderViews`, because recentring needs the
    // display time of a frame.
    bool recenterRequested = false;
    // True only between a successful `xrBeginSession` and the session stopping or a pending loss;
    // `update` turns a false value into a lost camera.
    bool sessionRunning = false;
    bool exitRequested = false;
    int32_t sessionState = XR_SESSION_STATE_UNKNOWN;

    OpenXrState() = default;
    // With copying deleted and no move declared, the handles have exactly one owner and are
    // destroyed once. `Impl` holds the state by value and is itself handed over by pointer.
    OpenXrState(const OpenXrState&) = delete;
    OpenXrState& operator=(const OpenXrState&) = delete;
    ~OpenXrState() {
        runtimeText.clear();
        viewConfigurationText.clear();
        views.clear();
        viewConfigViews.clear();
        // Swapchains are children of the session, so they have to go while the session still
        // exists; the spaces below follow the same rule, and the instance goes last.
        swapchains.reset();
        binding.reset();
        // The null tests let the same destructor serve an `init` that stopped half way, where the
        // later handles were never created.
        if (viewSpace != XR_NULL_HANDLE) xrDestroySpace(viewSpace);
        if (playSpace != XR_NULL_HANDLE) xrDestroySpace(playSpace);
        if (originSpace != XR_NULL_HANDLE) xrDestroySpace(originSpace);
        if (session != XR_NULL_HANDLE) xrDestroySession(session);
        if (instance != XR_NULL_HANDLE) xrDestroyInstance(instance);
    }
};
}  // namespace camera_openxr_detail
using camera_openxr_detail::OpenXrState;
namespace {

XrPosef identity_pose() {
    // Value initialisation leaves the quaternion all zero, which is no rotation at all and not a
    // valid pose; setting w to 1 makes it the identity.
    XrPosef pose{};
    pose.orientation.w = 1.0f;
    return pose;
}

std::string runtime_text(XrInstance instance) {
    auto properties = xr_struct<XrInstanceProperties>(XR_TYPE_INSTANCE_PROPERTIES);
    // A failure here only yields an empty text; `init` carries on, as the text is just for the log
    // and the GUI.
    if (!xr_check(instance, xrGetInstanceProperties(instance, &properties), "Failed to get instance info")) return {};
    // The name's limit already counts its terminator. The labels and line ends take 46 characters
    // plus a final newline, and the version at most 5 + 5 + 10 digits and two dots, so 96 extra is
    // enough.
    char text[XR_MAX_RUNTIME_NAME_SIZE + 96];
    std::snprintf(text, sizeof(text), "OpenXR Runtime Name: %s\nOpenXR Runtime Version: %u.%u.%u\n",
                  properties.runtimeName, static_cast<unsigned>(XR_VERSION_MAJOR(properties.runtimeVersion)),
                  static_cast<unsigned>(XR_VERSION_MINOR(properties.runtimeVersion)),
                  static_cast<unsigned>(XR_VERSION_PATCH(properties.runtimeVersion)));
    return text;
}

std::string view_configuration_text(const std::vector<XrViewConfigurationView>& views) {
    std::string result;
    char line[160];
    for (size_t i = 0; i < views.size(); ++i) {
        const XrViewConfigurationView& v = views[i];
        std::snprintf(line, sizeof(line), "OpenXR View Configuration View %u:\n", static_cast<unsigned>(i));
        result += line;
        std::snprintf(line, sizeof(line), "\tResolution       : Recommended %ux%u, Max: %ux%u\n",
                      v.recommendedImageRectWidth, v.recommendedImageRectHeight, v.maxImageRectWidth,
                      v.maxImageRectHeight);
        result += line;
        std::snprintf(line, sizeof(line), "\tSwapchain Samples: Recommended: %u, Max: %u)\n",
                      v.recommendedSwapchainSampleCount, v.maxSwapchainSampleCount);
        result += line;
    }
    return result;
}

// Opens the runtime: instance with the binding's extension, the headset system with two views,
// session, spaces and swapchains. False after logging the reason.
bool init(OpenXrState& s) {
    // The binding comes first because the name of its extension decides whether the runtime is
    // usable and must be enabled when the instance is created.
    s.binding = MirnXrGraphicsBindingGl::create();
    if (!s.binding->isValid()) {
        MIRN_LOG_ERROR("Failed to create OpenGL OpenXR graphics binding");
        return false;
    }
    // OpenXR's two-call pattern: a capacity of 0 asks only for the count, then the second call
    // fills an array of that size. The view configurations below are read the same way.
    uint32_t extensionCount = 0;
    if (!xr_check(XR_NULL_HANDLE, xrEnumerateInstanceExtensionProperties(nullptr, 0, &extensionCount, nullptr),
                  "Failed to enumerate number of extension properties")) {
        return false;
    }
    // Each element needs its `type` set before the call, since the runtime checks it in every
    // structure it is asked to fill; a plain zeroed vector would be refused.
    std::vector<XrExtensionProperties> extensions(extensionCount, xr_struct<XrExtensionProperties>(XR_TYPE_EXTENSION_PROPERTIES));
    if (!xr_check(XR_NULL_HANDLE,
                  xrEnumerateInstanceExtensionProperties(nullptr, extensionCount, &extensionCount, extensions.data()),
                  "Failed to enumerate extension properties")) {
        return false;
    }
    bool supported = false;
    // The second call writes `extensionCount` again, so the loop is bounded by the vector's size
    // as well.
    for (uint32_t i = 0; i < extensionCount && i < extensions.size(); ++i) {
        if (std::string(extensions[i].extensionName) == s.binding->extensionName()) supported = true;
    }
    if (!supported) {
        MIRN_LOG_ERROR("The current OpenXR runtime does not support the current graphics binding");
        return false;
    }

    const char* enabled[] = {s.binding->extensionName()};
    auto create = xr_struct<XrInstanceCreateInfo>(XR_TYPE_INSTANCE_CREATE_INFO);
    std::snprintf(create.applicationInfo.applicationName, XR_MAX_APPLICATION_NAME_SIZE, "%s", "Mirn");
    create.applicationInfo.applicationVersion = 1;
    std::snprintf(create.applicationInfo.engineName, XR_MAX_ENGINE_NAME_SIZE, "%s", "Mirn");
    create.applicationInfo.engineVersion = 0;
    create.applicationInfo.apiVersion = XR_MAKE_VERSION(1, 0, 14);
    create.enabledExtensionCount = MIRN_CAST(uint32_t, std::size(enabled));
    create.enabledExtensionNames = enabled;
    if (!xr_check(XR_NULL_HANDLE, xrCreateInstance(&create, &s.instance), "Failed to create XR instance.")) {
        // Put back to null so that the destructor does not destroy a handle that was never
        // created; the session gets the same treatment below.
        s.instance = XR_NULL_HANDLE;
        return false;
    }
    s.runtimeText = runtime_text(s.instance);

    auto system = xr_struct<XrSystemGetInfo>(XR_TYPE_SYSTEM_GET_INFO);
    system.formFactor = XR_FORM_FACTOR_HEAD_MOUNTED_DISPLAY;
    if (!xr_check(s.instance, xrGetSystem(s.instance, &system, &s.systemId), "Failed to get system for HMD form factor.")) {
        return false;
    }
    uint32_t viewCount = 0;
    if (!xr_check(s.instance,
                  xrEnumerateViewConfigurationViews(s.instance, s.systemId, XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO,
                                                    0, &viewCount, nullptr),
                  "Failed to get view configuration view count")) {
        return false;
    }
    // The renderbuffers, framebuffers, sizes and eye positions are arrays of `kViewCount`, so a
    // device with another number of views is turned down here rather than handled later.
    if (viewCount != kViewCount) {
        MIRN_LOG_ERROR("Connected HMD does not have %u views", kViewCount);
        return false;
    }
    s.viewConfigViews.assign(kViewCount, xr_struct<XrViewConfigurationView>(XR_TYPE_VIEW_CONFIGURATION_VIEW));
    if (!xr_check(s.instance,
                  xrEnumerateViewConfigurationViews(s.instance, s.systemId, XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO,
                                                    kViewCount, &viewCount, s.viewConfigViews.data()),
                  "Failed to enumerate view configuration views")) {
        return false;
    }
    s.viewConfigurationText = view_configuration_text(s.viewConfigViews);

    // `setup` needs the instance and system, and runs before the binding's structure is chained
    // into `next`, which is how the session learns which graphics API and context it works with.
    if (!s.binding->setup(s.instance, s.systemId)) return false;
    auto session = xr_struct<XrSessionCreateInfo>(XR_TYPE_SESSION_CREATE_INFO);
    session.next = s.binding->getBinding();
    session.systemId = s.systemId;
    if (!xr_check(s.instance, xrCreateSession(s.instance, &session, &s.session), "Failed to create session")) {
        s.session = XR_NULL_HANDLE;
        return false;
    }
    // Both local spaces start out identical. `originSpace` stays as it is, `playSpace` is what
    // views are located in and is replaced on recentring, and `viewSpace` moves with the head.
    s.originSpace = make_reference_space(s.session, XR_REFERENCE_SPACE_TYPE_LOCAL, identity_pose());
    s.playSpace = make_reference_space(s.session, XR_REFERENCE_SPACE_TYPE_LOCAL, identity_pose());
    s.viewSpace = make_reference_space(s.session, XR_REFERENCE_SPACE_TYPE_VIEW, identity_pose());
    if (s.originSpace == XR_NULL_HANDLE || s.playSpace == XR_NULL_HANDLE || s.viewSpace == XR_NULL_HANDLE) {
        MIRN_LOG_ERROR("Failed to create origin space");
        return false;
    }
    s.swapchains = create_swapchains(s.instance, s.session, s.viewConfigViews, s.binding->swapchainFormat());
    if (!s.swapchains) {
        MIRN_LOG_ERROR("Failed to create swapchain");
        return false;
    }
    s.views.assign(s.viewConfigViews.size(), xr_struct<XrView>(XR_TYPE_VIEW));
    // Makes the first rendered frame recentre, so the play space starts where the wearer is and
    // `eyePosition` is filled before it is used.
    s.recenterRequested = true;
    return true;
}

Vec3 to_vec3(const XrVector3f& v) { return Vec3{v.x, v.y, v.z}; }
// `Quat` takes w first while `XrQuaternionf` stores it last: the identity is {1, 0, 0, 0} here and
// {0, 0, 0, 1} there. Passing components straight through would give a different rotation.
Quat to_quat(const XrQuaternionf& q) { return Quat{q.w, q.x, q.y, q.z}; }

// The view's angles scaled by the field-of-view factor, as the program's reversed-depth projection.
Mat4 eye_projection(const XrFovf& fov, float factor) {
    // OpenXR's left and down angles are normally negative, so negating their tangents makes all
    // four extents positive: an `angleLeft` of -0.785 rad gives about 1.0, and about 0.41 with a
    // factor of 0.5. The factor scales the angle, not the tangent. If up and down arrive swapped,
    // both vertical extents turn negative and the picture is mirrored vertically.
    return hmd_projection(-std::tan(factor * fov.angleLeft), std::tan(factor * fov.angleRight),
                          std::tan(factor * fov.angleUp), -std::tan(factor * fov.angleDown), kOpenXrNearPlane);
}

const char* session_state_name(int32_t state) {
    switch (state) {
        case XR_SESSION_STATE_IDLE: return "IDLE";
        case XR_SESSION_STATE_READY: return "READY";
        case XR_SESSION_STATE_SYNCHRONIZED: return "SYNCHRONIZED";
        case XR_SESSION_STATE_VISIBLE: return "VISIBLE";
        case XR_SESSION_STATE_FOCUSED: return "FOCUSED";
        case XR_SESSION_STATE_STOPPING: return "STOPPING";
        case XR_SESSION_STATE_LOSS_PENDING: return "LOSS_PENDING";
        case XR_SESSION_STATE_EXITING: return "EXITING";
        default: return "UNKNOWN";
    }
}

}  // namespace

struct CameraOpenXr::Impl {
    Engine* engine = nullptr;
    OpenXrState state;
    Rbo colour[kViewCount];
    Rbo depth[kViewCount];
    Fbo framebuffer[kViewCount];
    Vec2i size[kViewCount];
    // Latched by `update` when the session is not running; recovery means a new camera, not a
    // reset of this flag.
    bool lost = false;
    // Scales only the projection the scene is drawn with; the field of view reported to the
    // runtime stays the one it gave.
    float fovFactor = 1.0f;
    bool alignmentPattern = false;
    // Pose of the eye drawn last, before `hmd_offset` is applied, and the identity until a view
    // has been drawn.
    Mat4 headPose = mat4_identity();
    // `shouldRender` is false until a wait has succeeded, so a frame before that submits no layer.
    XrFrameState frameState = xr_struct<XrFrameState>(XR_TYPE_FRAME_STATE);
    // A member rather than a local because the layer points into it until `xrEndFrame`, which runs
    // after `renderViews` has returned.
    std::vector<XrCompositionLayerProjectionView> projectionViews;

    explicit Impl(Engine* e) : engine(e) {}
    // Colour and depth of each view at the runtime's recommended size (4 samples with msaa).
    void prepareViews(bool msaa);
    // `headLocked` locates the views relative to the head instead of the play space, which keeps
    // the alignment pattern still in front of the eyes.
    bool locateViews(XrTime time, uint32_t count, bool headLocked);
    bool recenter(XrTime time);
    bool renderViews(CameraOpenXr& camera, ImDrawContext& imDraw, Scene& scene, Vec4 clearColour, XrTime time,
                     XrCompositionLayerProjection& layer);
    void handleSessionState(const XrEventDataSessionStateChanged& event);
    // One frame: begin, the views when the runtime wants them and a scene is given, end.
    void frame(CameraOpenXr& camera, ImDrawContext* imDraw, Scene* scene, Vec4 clearColour);
};

void CameraOpenXr::Impl::prepareViews(bool msaa) {
    for (uint32_t i = 0; i < kViewCount; ++i) {
        const XrViewConfigurationView& v = state.viewConfigViews[i];
        const int32_t w = MIRN_CAST(int32_t, v.recommendedImageRectWidth);
        const int32_t h = MIRN_CAST(int32_t, v.recommendedImageRectHeight);
        size[i] = Vec2i{w, h};
        // Colour and depth must have the same sample count, or the framebuffer would not be
        // complete; change both branches together.
        if (msaa) {
            colour[i].storageMultisample(w, h, 4, TextureFormat::RGBA);
            depth[i].storageMultisample(w, h, 4, TextureFormat::Depth);
        } else {
            colour[i].storage(w, h, TextureFormat::RGBA);
            depth[i].storage(w, h, TextureFormat::Depth);
        }
        framebuffer[i].attachRbo(TargetAttachment::Color, colour[i]);
        framebuffer[i].attachRbo(TargetAttachment::Depth, depth[i]);
        MIRN_ASSERT(framebuffer[i].isComplete());
    }
}

std::unique_ptr<Camera> CameraOpenXr::create(Engine* engine) {
    auto impl = std::make_unique<Impl>(engine);
    // On failure `impl` goes out of scope and its state releases whatever `init` had opened.
    if (!init(impl->state)) {
        MIRN_LOG_ERROR("Failed to init OpenXR");
        return nullptr;
    }
    // The storage is allocated once, so a change of the `msaa` setting takes effect only with a
    // new camera. Without an engine there is no multisampling.
    impl->prepareViews(engine != nullptr && engine->settings().window.msaa);
    MIRN_LOG_INFO("OpenXR headset opened: %s", impl->state.runtimeText.c_str());
    return std::unique_ptr<Camera>(new CameraOpenXr(engine, std::move(impl)));
}

CameraOpenXr::CameraOpenXr(Engine* engine, std::unique_ptr<Impl> impl) : Camera(engine), impl_(std::move(impl)) {}

// Defined here because destroying the `unique_ptr` needs the complete `Impl`, which only this
// source file has.
CameraOpenXr::~CameraOpenXr() = default;

bool CameraOpenXr::isExitRequested() const { return impl_->state.exitRequested; }
bool CameraOpenXr::isLost() const { return impl_->lost; }
void CameraOpenXr::setFovFactor(float factor) { impl_->fovFactor = factor; }
void CameraOpenXr::setShowAlignmentPattern(bool show) { impl_->alignmentPattern = show; }
Mat4 CameraOpenXr::getHeadPose() const { return impl_->headPose; }
const std::string& CameraOpenXr::runtimeText() const { return impl_->state.runtimeText; }
const std::string& CameraOpenXr::viewConfigurationText() const { return impl_->state.viewConfigurationText; }

void CameraOpenXr::Impl::handleSessionState(const XrEventDataSessionStateChanged& event) {
    // Another session's news (a runtime serving several sessions, or one that has not caught up
    // with a re-created camera) says nothing about ours.
    if (event.session != state.session) {
        MIRN_LOG_WARN("OpenXR EVENT: session state %s for another session ignored", session_state_name(event.state));
        return;
    }
    // Recorded before the switch, so that states with no case of their own, such as VISIBLE and
    // FOCUSED, still reach the check at the end of `update`.
    state.sessionState = event.state;
    switch (event.state) {
        // READY is the runtime's permission to begin; frames can be waited for and begun only
        // after `xrBeginSession`, so the flag rises only when that call succeeds.
        case XR_SESSION_STATE_READY: {
            auto begin = xr_struct<XrSessionBeginInfo>(XR_TYPE_SESSION_BEGIN_INFO);
            begin.primaryViewConfigurationType = XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO;
            if (xr_check(state.instance, xrBeginSession(state.session, &begin), "Failed to begin session")) {
                state.sessionRunning = true;
                MIRN_LOG_INFO("OpenXR session started");
            }
            break;
        }
        // OpenXR accepts `xrEndSession` only in this state. The flag falls whatever the call
        // returns, as no further frames may be submitted.
        case XR_SESSION_STATE_STOPPING:
            xr_check(state.instance, xrEndSession(state.session), "Failed to end session");
            state.sessionRunning = false;
            break;
        case XR_SESSION_STATE_LOSS_PENDING:
            // The session cannot come back: the camera is replaced by a new one.
            MIRN_LOG_WARN("OpenXR EVENT: session loss pending");
            state.sessionRunning = false;
            break;
        case XR_SESSION_STATE_EXITING: state.exitRequested = true; break;
        default: break;
    }
}

void CameraOpenXr::update(const CameraUpdateArgs& args) {
    Impl& m = *impl_;
    OpenXrState& s = m.state;
    // Only noted here; the recentring itself happens in the next frame that is rendered.
    if (args.events != nullptr && args.events->has(0)) s.recenterRequested = true;
    auto event = xr_struct<XrEventDataBuffer>(XR_TYPE_EVENT_DATA_BUFFER);
    XrResult result = XR_SUCCESS;
    for (;;) {
        // `xrPollEvent` overwrites the buffer, including its `type`, with the event it delivers,
        // so the buffer has to be made anew before each call.
        event = xr_struct<XrEventDataBuffer>(XR_TYPE_EVENT_DATA_BUFFER);
        result = xrPollEvent(s.instance, &event);
        if (result != XR_SUCCESS) break;
        switch (event.type) {
            case XR_TYPE_EVENT_DATA_INSTANCE_LOSS_PENDING: {
                const auto& loss = reinterpret_cast<const XrEventDataInstanceLossPending&>(event);
                MIRN_LOG_WARN("OpenXR EVENT: instance loss pending at %lld! Destroying instance.",
                              static_cast<long long>(loss.lossTime));
                // Only the flag falls here, which makes the camera lost below; the instance handle
                // stays valid for the destructor.
                s.sessionRunning = false;
                break;
            }
            case XR_TYPE_EVENT_DATA_SESSION_STATE_CHANGED:
                m.handleSessionState(reinterpret_cast<const XrEventDataSessionStateChanged&>(event));
                break;
            case XR_TYPE_EVENT_DATA_REFERENCE_SPACE_CHANGE_PENDING: break;
            case XR_TYPE_EVENT_DATA_INTERACTION_PROFILE_CHANGED:
                MIRN_LOG_INFO("OpenXR EVENT: interaction profile changed");
                break;
            default: MIRN_LOG_WARN("Unhandled OpenXR event (type %d)", static_cast<int>(event.type)); break;
        }
    }
    // `XR_EVENT_UNAVAILABLE` is a success code meaning the queue is empty, the normal way out of
    // the loop. Anything else ends in an exit request; the second log covers codes that are
    // unexpected without being failures.
    if (result != XR_EVENT_UNAVAILABLE) {
        xr_check(s.instance, result, "Failed to poll OpenXR events");
        if (XR_SUCCEEDED(result)) MIRN_LOG_ERROR("Failed to poll OpenXR events");
        s.exitRequested = true;
    }
    // Tested after the whole queue is drained, so only the final state counts: a session that
    // stops and begins again within one pass is not lost. `!m.lost` keeps the warning to a single
    // line.
    if (!s.sessionRunning && !m.lost) {
        MIRN_LOG_WARN("OpenXR session not running (state %s): headset lost", session_state_name(s.sessionState));
        m.lost = true;
    }
    // Raised again in each update in which the session is neither visible nor focused, even if it
    // is running, as with SYNCHRONIZED.
    if (s.sessionState != XR_SESSION_STATE_VISIBLE && s.sessionState != XR_SESSION_STATE_FOCUSED) {
        Engine* engine = getEngine();
        if (engine != nullptr && engine->faultHandler()) engine->faultHandler().raise(kFaultHmdInactive);
    }
}

void CameraOpenXr::waitFrame() {
    Impl& m = *impl_;
    // A lost session only fails every call until the camera is replaced: nothing to wait for.
    if (m.lost) return;
    // `xrWaitFrame` blocks to pace the program to the display, and OpenXR expects one such wait
    // before each `xrBeginFrame`. Call this before `drawToScreen` or `submitEmptyFrame`, which use
    // the time stored here.
    auto info = xr_struct<XrFrameWaitInfo>(XR_TYPE_FRAME_WAIT_INFO);
    auto frameState = xr_struct<XrFrameState>(XR_TYPE_FRAME_STATE);
    if (XR_SUCCEEDED(xrWaitFrame(m.state.session, &info, &frameState))) {
        m.frameState = frameState;
    } else {
        MIRN_LOG_ERROR("xrWaitFrame() was not successful, exiting...");
    }
}

bool CameraOpenXr::Impl::locateViews(XrTime time, uint32_t count, bool headLocked) {
    auto info = xr_struct<XrViewLocateInfo>(XR_TYPE_VIEW_LOCATE_INFO);
    info.viewConfigurationType = XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO;
    info.displayTime = time;
    // `renderViews` must name this same space in the layer, since the poses it submits are
    // expressed in it.
    info.space = headLocked ? state.viewSpace : state.playSpace;
    auto viewState = xr_struct<XrViewState>(XR_TYPE_VIEW_STATE);
    uint32_t located = 0;
    for (XrView& v : state.views) v = xr_struct<XrView>(XR_TYPE_VIEW);
    if (!xr_check(state.instance, xrLocateViews(state.session, &info, &viewState, count, &located, state.views.data()),
                  "Could not locate views")) {
        return false;
    }
    const XrViewStateFlags valid = XR_VIEW_STATE_ORIENTATION_VALID_BIT | XR_VIEW_STATE_POSITION_VALID_BIT;
    // Missing tracking is only logged; the method returns false just for a failed call or a number
    // of views other than two.
    if ((viewState.viewStateFlags & valid) != valid) MIRN_LOG_WARN("There is no valid tracking poses for the views.");
    if (located != kViewCount) {
        MIRN_LOG_ERROR("Failed to locate the required number of views (%u)", kViewCount);
        return false;
    }
    return true;
}

bool CameraOpenXr::Impl::recenter(XrTime time) {
    auto location = xr_struct<XrSpaceLocation>(XR_TYPE_SPACE_LOCATION);
    // `originSpace` is the local space with an identity pose, so the result can be used unchanged
    // as the offset of the new play space.
    if (!xr_check(state.instance, xrLocateSpace(state.viewSpace, state.originSpace, time, &location),
                  "Failed to locate space")) {
        return false;
    }
    const Quat q = to_quat(location.pose.orientation);
    // Only the heading is kept, so the horizon stays level however the head is tilted. A head
    // turned 90 degrees left has its forward (0, 0, -1) rotated to (-1, 0, 0); atan2(-1, 0) is
    // -90, and the negation gives +90 degrees about the upward axis. The position is taken whole,
    // height included.
    const Vec3 f = quat_rotate(q, Vec3{0, 0, -1});
    const float yaw = -std::atan2(f.x, -f.z);
    const Quat upright = quat_from_angle_axis(yaw, Vec3{0, 1, 0});
    XrPosef pose;
    pose.orientation = XrQuaternionf{upright.x, upright.y, upright.z, upright.w};
    pose.position = location.pose.position;
    if (state.playSpace != XR_NULL_HANDLE) xrDestroySpace(state.playSpace);
    state.playSpace = make_reference_space(state.session, XR_REFERENCE_SPACE_TYPE_LOCAL, pose);
    if (state.playSpace == XR_NULL_HANDLE) {
        MIRN_LOG_ERROR("Failed to create play space");
        return false;
    }
    return true;
}

bool CameraOpenXr::Impl::renderViews(CameraOpenXr& camera, ImDrawContext& imDraw, Scene& scene, Vec4 clearColour,
                                     XrTime time, XrCompositionLayerProjection& layer) {
    const uint32_t count = MIRN_CAST(uint32_t, state.views.size());
    if (!locateViews(time, count, alignmentPattern)) return false;
    if (state.recenterRequested) {
        // Cleared before the attempt, so each request is tried once; if it fails, this frame goes
        // out without a layer.
        state.recenterRequested = false;
        // The poses located above belong to the play space that `recenter` has just destroyed, so
        // the views are located again in the new one.
        if (!recenter(time) || !locateViews(time, count, alignmentPattern)) return false;
        state.eyePosition[0] = to_vec3(state.views[0].pose.position);
        state.eyePosition[1] = to_vec3(state.views[1].pose.position);
    }
    projectionViews.assign(count, xr_struct<XrCompositionLayerProjectionView>(XR_TYPE_COMPOSITION_LAYER_PROJECTION_VIEW));
    const Config::MirnSettingsWindow* ws = engine != nullptr ? &engine->settings().window : nullptr;
    // Without an engine the position is fixed, matching the default branch with no eye separation.
    const bool fixedPosition = ws == nullptr || ws->hmd_fixed_position;
    const bool eyeSeparation = ws != nullptr && ws->oculus_use_eye_separation;
    for (uint32_t i = 0; i < count && i < kViewCount; ++i) {
        const uint32_t image = acquire_swapchain_image(*state.swapchains, i, state.instance);
        // OpenGL never uses 0 as a texture name, so it can stand for a failed acquire.
        if (image == 0) break;
        XrView& view = state.views[i];
        XrCompositionLayerProjectionView& pv = projectionViews[i];
        // Pose and field of view are copied before the vertical swap and the fixed position below:
        // the runtime is told what it located, not what the drawing altered.
        pv.pose = view.pose;
        pv.fov = view.fov;
        pv.subImage.swapchain = state.swapchains->handle(i);
        pv.subImage.imageRect.offset = {0, 0};
        pv.subImage.imageRect.extent = {size[i].x, size[i].y};
        pv.subImage.imageArrayIndex = 0;

        MIRN_ASSERT(framebuffer[i].isComplete());
        framebuffer[i].bind(true);
        framebuffer[i].clear(clearColour);
        set_viewport(0, 0, size[i].x, size[i].y);
        DrawContext context;
        context.targetSize = size[i];
        context.viewport = Vec4i{0, 0, size[i].x, size[i].y};
        context.stereoMode = StereoPass::oneEye;
        context.eye = i == 0 ? StereoEye::left : StereoEye::right;
        context.camera = &camera;
        context.offscreenView = false;
        // Swapping the angles turns the projection upside down, for a binding whose images have
        // the opposite vertical direction.
        if (state.binding->needsVerticalFlip()) std::swap(view.fov.angleUp, view.fov.angleDown);
        const Mat4 projection = eye_projection(view.fov, fovFactor);
        Vec3 e = to_vec3(view.pose.position);
        // With a fixed position the head only turns. Eyes at x = -0.03 and 0.03 at the last
        // recentre are both drawn from x = 0, without parallax, unless eye separation keeps each
        // at its own place.
        if (fixedPosition) e = eyeSeparation ? state.eyePosition[i] : (state.eyePosition[0] + state.eyePosition[1]) * 0.5f;
        // Rotation is applied first, then translation, which takes eye coordinates to the located
        // space; the inverse is therefore the view matrix.
        const Mat4 h = mat4_mul(mat4_translation(e), mat4_from_quat(to_quat(view.pose.orientation)));
        headPose = h;
        const Mat4 world = mat4_mul(hmd_offset(engine), h);
        camera.setTransform(world);
        if (alignmentPattern) {
            // The pattern is drawn through `h` without the world offset, because it belongs to the
            // head and not to the scene.
            if (imDraw.valid()) {
                ImDraw list = ImDraw::create(imDraw, Ray());
                if (list.isValid()) {
                    add_alignment_pattern(list, AlignmentPatternLines{});
                    list.draw(imDraw, mat4_mul(projection, mat4_inverse(h)),
                              ImDrawViewport{0, 0, 0, size[i].x, size[i].y});
                }
                list.destroy();
            }
        } else {
            set_view_and_projection(context, mat4_inverse(world), projection);
            camera.drawScene(imDraw, scene, context, mat4_mul(projection, mat4_inverse(world)));
        }
        framebuffer[i].unbind();
        // The copy has to fall between acquiring and releasing the image; once released, the image
        // belongs to the runtime.
        state.binding->renderToTexture(framebuffer[i].id(), size[i], image);
        if (!release_swapchain_image(*state.swapchains, i, state.instance)) break;
    }
    // Has to match the space chosen in `locateViews`; otherwise the compositor would read
    // head-relative poses as play-space ones, or the reverse.
    layer.space = alignmentPattern ? state.viewSpace : state.playSpace;
    layer.viewCount = count;
    layer.views = projectionViews.data();
    return true;
}

void CameraOpenXr::drawToScreen(ImDrawContext& imDraw, Scene& scene, Vec4 clearColour) {
    impl_->frame(*this, &imDraw, &scene, clearColour);
}

// Completes the begin and end that a wait calls for when there is nothing to draw, so the sequence
// of frames stays intact.
void CameraOpenXr::submitEmptyFrame() { impl_->frame(*this, nullptr, nullptr, Vec4{}); }

void CameraOpenXr::Impl::frame(CameraOpenXr& camera, ImDrawContext* imDraw, Scene* scene, Vec4 clearColour) {
    Impl& m = *this;
    if (m.lost) return;
    auto begin = xr_struct<XrFrameBeginInfo>(XR_TYPE_FRAME_BEGIN_INFO);
    if (!xr_check(m.state.instance, xrBeginFrame(m.state.session, &begin), "OpenXR failed to begin frame")) return;
    auto layer = xr_struct<XrCompositionLayerProjection>(XR_TYPE_COMPOSITION_LAYER_PROJECTION);
    layer.layerFlags = 0;
    std::vector<const XrCompositionLayerBaseHeader*> layers;
    // The order matters: `scene` is tested before either pointer is dereferenced. `imDraw` has no
    // test of its own, so callers pass both pointers or neither.
    if (m.frameState.shouldRender && scene != nullptr &&
        m.renderViews(camera, *imDraw, *scene, clearColour, m.frameState.predictedDisplayTime, layer)) {
        // The list holds a pointer to the local `layer`, which lives until `xrEndFrame` below has
        // returned.
        layers.push_back(reinterpret_cast<const XrCompositionLayerBaseHeader*>(&layer));
    }
    // Reached even when rendering was skipped or failed, since a frame that has begun must be
    // ended. With no layers, `layerCount` is 0 and the program shows nothing in that frame.
    auto end = xr_struct<XrFrameEndInfo>(XR_TYPE_FRAME_END_INFO);
    // The same predicted time the views were located for, so the poses fit the moment at which the
    // picture is shown.
    end.displayTime = m.frameState.predictedDisplayTime;
    end.environmentBlendMode = XR_ENVIRONMENT_BLEND_MODE_OPAQUE;
    end.layerCount = MIRN_CAST(uint32_t, layers.size());
    end.layers = layers.data();
    xr_check(m.state.instance, xrEndFrame(m.state.session, &end), "OpenXR failed to end frame");
}

void CameraOpenXr::drawBackground(ImDrawContext&, Scene&, const DrawContext& context, const Mat4& viewProjection) {
    draw_hmd_background(*this, context, viewProjection);
}

void CameraOpenXr::drawGui() {
    Impl& m = *impl_;
    // Equal minimum and maximum tell ImGui not to clamp, so the factor can be dragged to any
    // value; 1.0 leaves the runtime's angles as they are.
    ImGui::DragFloat("FoV Factor", &m.fovFactor, 0.001f, 0.0f, 0.0f, "%.3f");
    ImGui::Checkbox("Show Calibration Cross", &m.alignmentPattern);
    if (ImGui::TreeNode("OpenXR Info")) {
        for (const std::string* text : {&m.state.runtimeText, &m.state.viewConfigurationText}) {
            // The texts contain a name supplied by the runtime, so they are never used as a format
            // string; a percent sign in it is shown as it stands.
            ImGui::TextUnformatted(text->c_str());
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text->c_str());
        }
        ImGui::TreePop();
    }
}

}  // namespace Mirn

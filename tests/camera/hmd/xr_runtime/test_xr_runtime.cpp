// The tests' OpenXR runtime: one head-mounted display with fixed poses and OpenGL swapchains,
// loaded by the real OpenXR loader through a runtime manifest (XR_RUNTIME_JSON). It keeps the
// session life cycle (IDLE, READY, SYNCHRONIZED, VISIBLE, FOCUSED; STOPPING, LOSS_PENDING,
// EXITING on command), paces frames, locates views and spaces, and checks what the application
// hands it: call order, the projection layer and its views, released images, and the pixels of
// the submitted images (read back from the GL textures it made in the application's context).
//
// Environment: MIRN_TEST_XR_VIEWS (the stereo view count offered, default 2),
// MIRN_TEST_XR_NO_OPENGL (set: XR_KHR_opengl_enable is not offered), MIRN_TEST_XR_REPORT (a file
// that receives the report after every frame, for an application in another process).
// Single-threaded, like the render thread that calls it.

#include <GL/gl.h>
#include <GL/glx.h>
#define XR_USE_GRAPHICS_API_OPENGL
#define XR_USE_PLATFORM_XLIB
#include <openxr/openxr.h>
#include <openxr/openxr_platform.h>
#include <openxr/openxr_reflection.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "test_xr_runtime.h"

namespace {

// The loader's negotiation records (the loader-runtime interface, version 1).
enum LoaderInterfaceStruct : int32_t { kLoaderInfo = 1, kRuntimeRequest = 3 };
// The loader and this library share this record across a C boundary, so the order, types and
// widths of the fields are the contract. Adding or moving a field here would make the negotiation
// read the wrong bytes.
struct NegotiateLoaderInfo {
    LoaderInterfaceStruct structType;
    uint32_t structVersion;
    size_t structSize;
    uint32_t minInterfaceVersion;
    uint32_t maxInterfaceVersion;
    XrVersion minApiVersion;
    XrVersion maxApiVersion;
};
// The loader passes this record in with structType filled, and the negotiation function writes the
// last three fields. Its layout is bound in the same way as NegotiateLoaderInfo.
struct NegotiateRuntimeRequest {
    LoaderInterfaceStruct structType;
    uint32_t structVersion;
    size_t structSize;
    uint32_t runtimeInterfaceVersion;
    XrVersion runtimeApiVersion;
    PFN_xrGetInstanceProcAddr getInstanceProcAddr;
};

// A rigid transform: rotate by q, then add p. The defaults give the identity, so code below sets
// only the components that differ. The helpers take q to be of unit length and do not normalise
// it.
struct Pose {
    float q[4] = {0, 0, 0, 1};  // x, y, z, w
    float p[3] = {0, 0, 0};
};

Pose from_xr(const XrPosef& x) {
    Pose r;
    r.q[0] = x.orientation.x, r.q[1] = x.orientation.y, r.q[2] = x.orientation.z, r.q[3] = x.orientation.w;
    r.p[0] = x.position.x, r.p[1] = x.position.y, r.p[2] = x.position.z;
    return r;
}
XrPosef to_xr(const Pose& a) {
    XrPosef x;
    x.orientation = {a.q[0], a.q[1], a.q[2], a.q[3]};
    x.position = {a.p[0], a.p[1], a.p[2]};
    return x;
}
// Hamilton product a * b: as a rotation, b acts first and a second. out is written while a and b
// are still being read, so it must not be the same array as either input.
void qmul(const float a[4], const float b[4], float out[4]) {
    out[0] = a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1];
    out[1] = a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0];
    out[2] = a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3];
    out[3] = a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2];
}
// Computes q * v * conjugate(q), with v carried as a quaternion whose w is 0. The conjugate stands
// in for the inverse, which holds only for a unit quaternion.
void rotate(const float q[4], const float v[3], float out[3]) {
    const float vq[4] = {v[0], v[1], v[2], 0};
    const float c[4] = {-q[0], -q[1], -q[2], q[3]};
    float t[4], r[4];
    qmul(q, vq, t);
    qmul(t, c, r);
    out[0] = r[0], out[1] = r[1], out[2] = r[2];
}
// Chains transforms: if b is given in the frame of a, the result is b in the frame that a is given
// in. The order matters, because b's position has to be turned by a's rotation before a's position
// is added.
Pose compose(const Pose& a, const Pose& b) {
    Pose r;
    qmul(a.q, b.q, r.q);
    float t[3];
    rotate(a.q, b.p, t);
    for (int i = 0; i < 3; ++i) r.p[i] = a.p[i] + t[i];
    return r;
}
// Undoes a transform, so that compose(inverse(a), a) is the identity. The position is turned by
// the inverse rotation and then negated: a pose 1.6 m up with only a yaw inverts to 1.6 m down
// with the opposite yaw.
Pose inverse(const Pose& a) {
    Pose r;
    r.q[0] = -a.q[0], r.q[1] = -a.q[1], r.q[2] = -a.q[2], r.q[3] = a.q[3];
    float t[3];
    rotate(r.q, a.p, t);
    for (int i = 0; i < 3; ++i) r.p[i] = -t[i];
    return r;
}

// The headset in the LOCAL space: 1.6 m up, turned 0.35 rad to the left (more on command); the
// eyes 64 mm apart.
float g_headYaw = 0.35f;
// Built anew on each call from g_headYaw, so a head turn shows in the next locate call. It is a
// rotation about +Y by half-angle formula: yaw 0.35 gives q of about (0, 0.174, 0, 0.985), which
// swings the -Z view direction towards -X, the wearer's left.
Pose head_pose() {
    Pose h;
    const float yaw = g_headYaw;
    h.q[1] = std::sin(yaw / 2), h.q[3] = std::cos(yaw / 2);
    h.p[1] = 1.6f;
    return h;
}
// Half the distance between the eyes, in metres; locate_views applies it as minus for view 0 and
// plus for view 1.
constexpr float kEyeOffset = 0.032f;
// Radians in the order left, right, up, down. Both views get the same angles, and end_frame
// compares the submitted angleUp with this value.
constexpr XrFovf kFov{-0.8f, 0.8f, 0.7f, -0.7f};
// The two views differ in size, 80 by 60 and 96 by 72, so an application that uses one view's size
// for both shows up in the report's imageSize.
constexpr uint32_t kWidth[2] = {80, 96}, kHeight[2] = {60, 72};
constexpr uint32_t kImagesPerSwapchain = 3;
// Nanoseconds, about 90 frames a second.
constexpr XrDuration kFramePeriod = 11'111'111;

// A reference space as the application created it. The pose is an offset from the origin of the
// type, and space_in_local turns it into a LOCAL pose when needed.
struct Space {
    XrSession session;
    XrReferenceSpaceType type;
    Pose pose;
};
// One swapchain and where its images stand in the acquire, wait, release cycle. At most one image
// is out at a time, held in acquired. lastReleased outlives later acquires, since it names the
// image that end_frame reads.
struct Swapchain {
    XrSession session;
    uint32_t width, height;
    std::vector<GLuint> images;
    uint32_t next = 0;
    int32_t acquired = -1;  // index, -1 none
    bool waited = false;
    int32_t lastReleased = -1;
};

// The whole state of the runtime, shared by the OpenXR entry points and the test's control
// functions. No lock guards it, so both must run on the same thread.
struct Runtime {
    bool instance = false;
    bool requirementsQueried = false;
    XrSession session = XR_NULL_HANDLE;
    // One counter serves sessions, spaces and swapchains, so a handle is not given out twice and a
    // stale one fails its lookup or comparison instead of matching a newer object.
    uint64_t nextHandle = 0x1000;
    // The state last queued for the current session, not the one the application last read:
    // push_state changes it at once, before the event is polled.
    XrSessionState state = XR_SESSION_STATE_UNKNOWN;
    // exitPending is remembered from the exit request until end_session, which then adds EXITING
    // after IDLE. create_session clears all three flags.
    bool running = false, lost = false, exitPending = false;
    // Two steps of the frame order: wait_frame sets frameWaited, begin_frame trades it for
    // frameBegun, and end_frame clears that.
    bool frameWaited = false, frameBegun = false;
    // A simulated clock in nanoseconds that moves only in wait_frame, so frame times are the same
    // from run to run and no real time passes.
    XrTime now = 1'000'000'000;
    std::deque<XrEventDataBuffer> events;
    std::map<XrSpace, Space> spaces;
    std::map<XrSwapchain, Swapchain> swapchains;
    MirnTestXrReport report{};
};

// A function-local static, built on first use. The exported control functions and the OpenXR calls
// therefore see the same object as long as the library is loaded once.
Runtime& rt() {
    static Runtime r;
    return r;
}

// A fixed non-null value is enough because there is at most one instance, and the functions that
// take an instance handle ignore it.
XrInstance instance_handle() { return reinterpret_cast<XrInstance>(static_cast<uintptr_t>(0x51)); }

// Counts and names a wrong use of the API, then hands back the given result so callers can return
// it directly. Passing XR_SUCCESS records the mistake while the call still succeeds. Errors
// returned without this function, such as a lost session or an unknown handle, mostly stay out of
// the count. Only the latest text is kept, cut to fit lastError.
XrResult refuse(XrResult result, const char* what) {
    Runtime& r = rt();
    ++r.report.errors;
    std::snprintf(r.report.lastError, sizeof(r.report.lastError), "%s", what);
    return result;
}

// Read from the environment on each call, so a test may change it between calls. It affects only
// the enumeration of view configuration views; locate_views and end_frame work with two views
// whatever it says.
uint32_t view_count() {
    const char* v = std::getenv("MIRN_TEST_XR_VIEWS");
    return v != nullptr ? static_cast<uint32_t>(std::atoi(v)) : 2u;
}
// Only the presence of the variable counts, not its value: setting it to 0 also withdraws the
// extension.
bool offers_opengl() { return std::getenv("MIRN_TEST_XR_NO_OPENGL") == nullptr; }

// Queues a session state event and moves the runtime to that state in the same step. An event that
// names another session is queued too but leaves r.state alone, so r.session must be assigned
// before the first push for a new session.
void push_state(XrSession session, XrSessionState state) {
    Runtime& r = rt();
    XrEventDataBuffer buffer{};
    buffer.type = XR_TYPE_EVENT_DATA_BUFFER;
    // XrEventDataBuffer is the generic storage that OpenXR events are laid over. Setting the type
    // again through the specific record is what tells the application how to read it.
    auto* e = reinterpret_cast<XrEventDataSessionStateChanged*>(&buffer);
    e->type = XR_TYPE_EVENT_DATA_SESSION_STATE_CHANGED;
    e->next = nullptr;
    e->session = session;
    e->state = state;
    e->time = r.now;
    r.events.push_back(buffer);
    if (session == r.session) r.state = state;
}

// Brings any space to the common LOCAL frame. A VIEW space rides on the head, so its offset is
// applied after the head pose; a LOCAL space is already there.
Pose space_in_local(const Space& s) {
    return s.type == XR_REFERENCE_SPACE_TYPE_VIEW ? compose(head_pose(), s.pose) : s.pose;
}

// ---- instance ----------------------------------------------------------------------------------

XrResult XRAPI_CALL enumerate_extensions(const char* layer, uint32_t capacity, uint32_t* count,
                                         XrExtensionProperties* properties) {
    if (layer != nullptr) return XR_ERROR_API_LAYER_NOT_PRESENT;
    // The usual OpenXR two-call pattern: the count is written before capacity is looked at, so a
    // caller can ask with capacity 0, allocate, and call again. Without OpenGL the count is 0 and
    // the call still succeeds.
    const uint32_t n = offers_opengl() ? 1 : 0;
    *count = n;
    if (capacity == 0) return XR_SUCCESS;
    if (capacity < n) return XR_ERROR_SIZE_INSUFFICIENT;
    if (n == 1) {
        std::snprintf(properties[0].extensionName, XR_MAX_EXTENSION_NAME_SIZE, "%s", XR_KHR_OPENGL_ENABLE_EXTENSION_NAME);
        properties[0].extensionVersion = 10;
    }
    return XR_SUCCESS;
}

XrResult XRAPI_CALL create_instance(const XrInstanceCreateInfo* info, XrInstance* instance) {
    Runtime& r = rt();
    if (r.instance) return refuse(XR_ERROR_LIMIT_REACHED, "a second instance");
    // One unknown name fails the whole call, and so does the OpenGL extension while it is
    // withdrawn. This is an ordinary answer to the application, so it does not add to the error
    // count.
    for (uint32_t i = 0; i < info->enabledExtensionCount; ++i) {
        const std::string name = info->enabledExtensionNames[i];
        if (name != XR_KHR_OPENGL_ENABLE_EXTENSION_NAME || !offers_opengl()) return XR_ERROR_EXTENSION_NOT_PRESENT;
    }
    r.instance = true;
    // Each new instance has to ask for the OpenGL requirements again before create_session accepts
    // it. Later sessions of the same instance need not repeat the query.
    r.requirementsQueried = false;
    *instance = instance_handle();
    return XR_SUCCESS;
}

XrResult XRAPI_CALL destroy_instance(XrInstance) {
    Runtime& r = rt();
    // Used for its side effect only: the order mistake is counted, and the destruction goes on.
    if (r.session != XR_NULL_HANDLE) refuse(XR_SUCCESS, "instance destroyed before its session");
    r.instance = false;
    r.events.clear();
    return XR_SUCCESS;
}

XrResult XRAPI_CALL get_instance_properties(XrInstance, XrInstanceProperties* properties) {
    properties->runtimeVersion = XR_MAKE_VERSION(0, 3, 7);
    std::snprintf(properties->runtimeName, XR_MAX_RUNTIME_NAME_SIZE, "%s", "Mirn test runtime");
    return XR_SUCCESS;
}

XrResult XRAPI_CALL result_to_string(XrInstance, XrResult value, char buffer[XR_MAX_RESULT_STRING_SIZE]) {
#define MIRN_XR_RESULT_CASE(name, number) \
    case name: std::snprintf(buffer, XR_MAX_RESULT_STRING_SIZE, "%s", #name); return XR_SUCCESS;
    // The reflection macro expands to one case per known result code, each returning its own name.
    // Only a value outside that list reaches the default and is written as its number, so -9999
    // becomes XR_UNKNOWN_-9999.
    switch (value) {
        XR_LIST_ENUM_XrResult(MIRN_XR_RESULT_CASE)
        default: std::snprintf(buffer, XR_MAX_RESULT_STRING_SIZE, "XR_UNKNOWN_%d", static_cast<int>(value));
    }
#undef MIRN_XR_RESULT_CASE
    return XR_SUCCESS;
}

XrResult XRAPI_CALL get_system(XrInstance, const XrSystemGetInfo* info, XrSystemId* system) {
    // There is a single system with id 1; the functions that take a system id compare against that
    // number.
    if (info->formFactor != XR_FORM_FACTOR_HEAD_MOUNTED_DISPLAY) return XR_ERROR_FORM_FACTOR_UNSUPPORTED;
    *system = 1;
    return XR_SUCCESS;
}

XrResult XRAPI_CALL enumerate_view_configuration_views(XrInstance, XrSystemId system, XrViewConfigurationType type,
                                                       uint32_t capacity, uint32_t* count,
                                                       XrViewConfigurationView* views) {
    if (system != 1) return XR_ERROR_SYSTEM_INVALID;
    if (type != XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO) return XR_ERROR_VIEW_CONFIGURATION_TYPE_UNSUPPORTED;
    const uint32_t n = view_count();
    *count = n;
    if (capacity == 0) return XR_SUCCESS;
    if (capacity < n) return XR_ERROR_SIZE_INSUFFICIENT;
    // The sizes alternate by i % 2, so the fixed arrays stay in range when more than two views are
    // offered: view 2 gets 80 by 60 again. The caller must have set each record's type beforehand.
    for (uint32_t i = 0; i < n; ++i) {
        if (views[i].type != XR_TYPE_VIEW_CONFIGURATION_VIEW) return refuse(XR_ERROR_VALIDATION_FAILURE, "view type");
        views[i].recommendedImageRectWidth = kWidth[i % 2];
        views[i].maxImageRectWidth = 2 * kWidth[i % 2];
        views[i].recommendedImageRectHeight = kHeight[i % 2];
        views[i].maxImageRectHeight = 2 * kHeight[i % 2];
        views[i].recommendedSwapchainSampleCount = 1;
        views[i].maxSwapchainSampleCount = 4;
    }
    return XR_SUCCESS;
}

XrResult XRAPI_CALL get_opengl_requirements(XrInstance, XrSystemId system, XrGraphicsRequirementsOpenGLKHR* req) {
    if (system != 1) return XR_ERROR_SYSTEM_INVALID;
    req->minApiVersionSupported = XR_MAKE_VERSION(4, 0, 0);
    req->maxApiVersionSupported = XR_MAKE_VERSION(4, 6, 0);
    // create_session refuses to run until this flag is set, which mirrors the OpenXR rule that the
    // requirements are queried before a session is made.
    rt().requirementsQueried = true;
    return XR_SUCCESS;
}

// ---- session -------------------------------------------------------------------------------------

XrResult XRAPI_CALL create_session(XrInstance, const XrSessionCreateInfo* info, XrSession* session) {
    Runtime& r = rt();
    if (!r.requirementsQueried) return refuse(XR_ERROR_GRAPHICS_REQUIREMENTS_CALL_MISSING, "requirements not queried");
    if (r.session != XR_NULL_HANDLE) return refuse(XR_ERROR_LIMIT_REACHED, "a second session");
    // Only the first record of the next chain is looked at, so the graphics binding has to come
    // first.
    const auto* binding = static_cast<const XrGraphicsBindingOpenGLXlibKHR*>(info->next);
    if (binding == nullptr || binding->type != XR_TYPE_GRAPHICS_BINDING_OPENGL_XLIB_KHR) {
        return refuse(XR_ERROR_GRAPHICS_DEVICE_INVALID, "no OpenGL Xlib binding");
    }
    // The binding must name the context the application draws with, current on this thread.
    if (binding->xDisplay == nullptr || binding->glxContext == nullptr || binding->glxContext != glXGetCurrentContext()) {
        return refuse(XR_ERROR_GRAPHICS_DEVICE_INVALID, "binding is not the current GLX context");
    }
    r.session = reinterpret_cast<XrSession>(static_cast<uintptr_t>(r.nextHandle++));
    // Clears what an earlier session left behind. Without this, a session created after a loss
    // would start out lost.
    r.running = r.lost = r.exitPending = r.frameWaited = r.frameBegun = false;
    ++r.report.sessionsCreated;
    *session = r.session;
    // Both events are queued at once and the state ends at READY, so begin_session is accepted
    // from here on even if the application has not polled yet.
    push_state(r.session, XR_SESSION_STATE_IDLE);
    push_state(r.session, XR_SESSION_STATE_READY);
    return XR_SUCCESS;
}

XrResult XRAPI_CALL destroy_session(XrSession session) {
    Runtime& r = rt();
    if (session != r.session) return XR_ERROR_HANDLE_INVALID;
    // Each swapchain still alive adds one error. They stay in the map, so the application can
    // still destroy them, and their textures, afterwards.
    for (const auto& [handle, swapchain] : r.swapchains) {
        if (swapchain.session == session) refuse(XR_SUCCESS, "session destroyed before its swapchains");
    }
    r.session = XR_NULL_HANDLE;
    // Set directly and not through push_state, since there is no session left to send an event
    // about.
    r.state = XR_SESSION_STATE_UNKNOWN;
    r.running = false;
    // Events of the old session that the application never read are the runtime's to drop.
    r.events.clear();
    return XR_SUCCESS;
}

XrResult XRAPI_CALL begin_session(XrSession session, const XrSessionBeginInfo* info) {
    Runtime& r = rt();
    if (session != r.session) return XR_ERROR_HANDLE_INVALID;
    if (r.lost) return XR_ERROR_SESSION_LOST;
    if (r.running) return XR_ERROR_SESSION_RUNNING;
    // READY is queued only by create_session, so a session that has been ended cannot be begun
    // again; the application needs a new one.
    if (r.state != XR_SESSION_STATE_READY) return refuse(XR_ERROR_SESSION_NOT_READY, "begin before READY");
    if (info->primaryViewConfigurationType != XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO) {
        return XR_ERROR_VIEW_CONFIGURATION_TYPE_UNSUPPORTED;
    }
    r.running = true;
    ++r.report.sessionsBegun;
    // The state passes through to FOCUSED within this call, so the very next wait_frame already
    // asks for rendering. The application still reads the three changes in order from the queue.
    push_state(session, XR_SESSION_STATE_SYNCHRONIZED);
    push_state(session, XR_SESSION_STATE_VISIBLE);
    push_state(session, XR_SESSION_STATE_FOCUSED);
    return XR_SUCCESS;
}

XrResult XRAPI_CALL end_session(XrSession session) {
    Runtime& r = rt();
    if (session != r.session) return XR_ERROR_HANDLE_INVALID;
    if (r.lost) return XR_ERROR_SESSION_LOST;
    if (!r.running) return XR_ERROR_SESSION_NOT_RUNNING;
    // The application may end only after STOPPING was queued by a command or by its own exit
    // request. Until it does, the session keeps running and frames still go through, with
    // shouldRender false.
    if (r.state != XR_SESSION_STATE_STOPPING) return refuse(XR_ERROR_SESSION_NOT_STOPPING, "end before STOPPING");
    r.running = false;
    push_state(session, XR_SESSION_STATE_IDLE);
    // IDLE comes first in both cases. A plain stop ends there, while a requested exit goes on to
    // EXITING.
    if (r.exitPending) push_state(session, XR_SESSION_STATE_EXITING);
    return XR_SUCCESS;
}

// The same path as command 4: STOPPING now, and EXITING once the application has called
// end_session.
XrResult XRAPI_CALL request_exit_session(XrSession session) {
    Runtime& r = rt();
    if (session != r.session) return XR_ERROR_HANDLE_INVALID;
    r.exitPending = true;
    push_state(session, XR_SESSION_STATE_STOPPING);
    return XR_SUCCESS;
}

XrResult XRAPI_CALL poll_event(XrInstance, XrEventDataBuffer* buffer) {
    Runtime& r = rt();
    // First in, first out, one event per call. Reading an event does not change the runtime's
    // state, which moved when the event was queued.
    if (r.events.empty()) return XR_EVENT_UNAVAILABLE;
    *buffer = r.events.front();
    r.events.pop_front();
    return XR_SUCCESS;
}

// ---- spaces and views ------------------------------------------------------------------------------

XrResult XRAPI_CALL create_reference_space(XrSession session, const XrReferenceSpaceCreateInfo* info, XrSpace* space) {
    Runtime& r = rt();
    if (session != r.session) return XR_ERROR_HANDLE_INVALID;
    if (r.lost) return XR_ERROR_SESSION_LOST;
    // LOCAL and VIEW are the only types space_in_local can place, so any other is turned away
    // here.
    if (info->referenceSpaceType != XR_REFERENCE_SPACE_TYPE_LOCAL && info->referenceSpaceType != XR_REFERENCE_SPACE_TYPE_VIEW) {
        return XR_ERROR_REFERENCE_SPACE_UNSUPPORTED;
    }
    const auto handle = reinterpret_cast<XrSpace>(static_cast<uintptr_t>(r.nextHandle++));
    r.spaces[handle] = Space{session, info->referenceSpaceType, from_xr(info->poseInReferenceSpace)};
    *space = handle;
    return XR_SUCCESS;
}

XrResult XRAPI_CALL destroy_space(XrSpace space) {
    // erase returns how many entries it removed, so an unknown handle or a second destroy gives 0
    // and is reported as invalid.
    return rt().spaces.erase(space) == 1 ? XR_SUCCESS : XR_ERROR_HANDLE_INVALID;
}

XrResult XRAPI_CALL locate_space(XrSpace space, XrSpace base, XrTime, XrSpaceLocation* location) {
    Runtime& r = rt();
    const auto s = r.spaces.find(space), b = r.spaces.find(base);
    if (s == r.spaces.end() || b == r.spaces.end()) return XR_ERROR_HANDLE_INVALID;
    if (r.lost) return XR_ERROR_SESSION_LOST;
    // Both spaces go to LOCAL first, then the base is undone. With identity offsets, VIEW located
    // in LOCAL gives the head at (0, 1.6, 0) turned by the yaw, and LOCAL located in VIEW gives
    // (0, -1.6, 0) with the opposite yaw. The time argument is ignored because the poses are
    // fixed.
    location->pose = to_xr(compose(inverse(space_in_local(b->second)), space_in_local(s->second)));
    location->locationFlags = XR_SPACE_LOCATION_ORIENTATION_VALID_BIT | XR_SPACE_LOCATION_POSITION_VALID_BIT |
                              XR_SPACE_LOCATION_ORIENTATION_TRACKED_BIT | XR_SPACE_LOCATION_POSITION_TRACKED_BIT;
    return XR_SUCCESS;
}

XrResult XRAPI_CALL locate_views(XrSession session, const XrViewLocateInfo* info, XrViewState* state,
                                 uint32_t capacity, uint32_t* count, XrView* views) {
    Runtime& r = rt();
    if (session != r.session) return XR_ERROR_HANDLE_INVALID;
    if (r.lost) return XR_ERROR_SESSION_LOST;
    const auto s = r.spaces.find(info->space);
    if (s == r.spaces.end()) return XR_ERROR_HANDLE_INVALID;
    *count = 2;
    if (capacity == 0) return XR_SUCCESS;
    if (capacity < 2) return XR_ERROR_SIZE_INSUFFICIENT;
    // Computed once, because both eyes are expressed in the same space.
    const Pose base = inverse(space_in_local(s->second));
    for (int i = 0; i < 2; ++i) {
        if (views[i].type != XR_TYPE_VIEW) return refuse(XR_ERROR_VALIDATION_FAILURE, "view record type");
        Pose eye;
        eye.p[0] = i == 0 ? -kEyeOffset : kEyeOffset;
        // Read from right to left: the eye's sideways offset, placed on the head, then moved into
        // the requested space. At the starting yaw the left eye lies near (-0.030, 1.6, 0.011) in
        // LOCAL, while in a VIEW space with no offset it is simply (-0.032, 0, 0).
        views[i].pose = to_xr(compose(base, compose(head_pose(), eye)));
        views[i].fov = kFov;
    }
    state->viewStateFlags = XR_VIEW_STATE_ORIENTATION_VALID_BIT | XR_VIEW_STATE_POSITION_VALID_BIT |
                            XR_VIEW_STATE_ORIENTATION_TRACKED_BIT | XR_VIEW_STATE_POSITION_TRACKED_BIT;
    return XR_SUCCESS;
}

// ---- swapchains ------------------------------------------------------------------------------------

XrResult XRAPI_CALL create_swapchain(XrSession session, const XrSwapchainCreateInfo* info, XrSwapchain* handle) {
    Runtime& r = rt();
    if (session != r.session) return XR_ERROR_HANDLE_INVALID;
    if (r.lost) return XR_ERROR_SESSION_LOST;
    // Both accepted formats hold four 8-bit channels, which is what the magenta upload and the
    // read-back in read_centre are laid out for.
    if (info->format != GL_SRGB8_ALPHA8 && info->format != GL_RGBA8) return XR_ERROR_SWAPCHAIN_FORMAT_UNSUPPORTED;
    if (info->width == 0 || info->height == 0 || info->sampleCount != 1 || info->arraySize != 1 || info->faceCount != 1) {
        return refuse(XR_ERROR_VALIDATION_FAILURE, "swapchain shape");
    }
    Swapchain s{session, info->width, info->height, {}};
    // Magenta until the application draws: an image it never drew into is easy to tell.
    std::vector<uint8_t> magenta(static_cast<size_t>(info->width) * info->height * 4);
    // The vector starts zeroed, so green needs no write; each step of four bytes sets red, blue
    // and alpha.
    for (size_t i = 0; i < magenta.size(); i += 4) magenta[i] = 255, magenta[i + 2] = 255, magenta[i + 3] = 255;
    GLint previous = 0;
    // This runs in the application's own context, so its texture binding is saved here and put
    // back after the loop. Otherwise the application's next draw could use the wrong texture.
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    s.images.resize(kImagesPerSwapchain);
    glGenTextures(kImagesPerSwapchain, s.images.data());
    for (GLuint image : s.images) {
        glBindTexture(GL_TEXTURE_2D, image);
        glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(info->format), static_cast<GLsizei>(info->width),
                     static_cast<GLsizei>(info->height), 0, GL_RGBA, GL_UNSIGNED_BYTE, magenta.data());
        // Only level 0 exists, and OpenGL's default minifying filter expects mipmaps. Without a
        // plain filter the texture would be incomplete when sampled.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    }
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    *handle = reinterpret_cast<XrSwapchain>(static_cast<uintptr_t>(r.nextHandle++));
    r.swapchains[*handle] = std::move(s);
    return XR_SUCCESS;
}

XrResult XRAPI_CALL destroy_swapchain(XrSwapchain handle) {
    Runtime& r = rt();
    const auto it = r.swapchains.find(handle);
    if (it == r.swapchains.end()) return XR_ERROR_HANDLE_INVALID;
    // Needs the application's context to be current, as at creation. The texture names handed out
    // by enumerate_swapchain_images stop being valid here.
    glDeleteTextures(static_cast<GLsizei>(it->second.images.size()), it->second.images.data());
    r.swapchains.erase(it);
    return XR_SUCCESS;
}

XrResult XRAPI_CALL enumerate_swapchain_images(XrSwapchain handle, uint32_t capacity, uint32_t* count,
                                               XrSwapchainImageBaseHeader* images) {
    Runtime& r = rt();
    const auto it = r.swapchains.find(handle);
    if (it == r.swapchains.end()) return XR_ERROR_HANDLE_INVALID;
    const auto n = static_cast<uint32_t>(it->second.images.size());
    *count = n;
    if (capacity == 0) return XR_SUCCESS;
    if (capacity < n) return XR_ERROR_SIZE_INSUFFICIENT;
    auto* records = reinterpret_cast<XrSwapchainImageOpenGLKHR*>(images);
    for (uint32_t i = 0; i < n; ++i) {
        // The caller fills in the type of each record first; it is the only sign that the array
        // really holds OpenGL image records behind the base header pointer.
        if (records[i].type != XR_TYPE_SWAPCHAIN_IMAGE_OPENGL_KHR) return refuse(XR_ERROR_VALIDATION_FAILURE, "image type");
        records[i].image = it->second.images[i];
    }
    return XR_SUCCESS;
}

XrResult XRAPI_CALL acquire_image(XrSwapchain handle, const XrSwapchainImageAcquireInfo*, uint32_t* index) {
    Runtime& r = rt();
    const auto it = r.swapchains.find(handle);
    if (it == r.swapchains.end()) return XR_ERROR_HANDLE_INVALID;
    if (r.lost) return XR_ERROR_SESSION_LOST;
    Swapchain& s = it->second;
    // A second acquire is refused until the first image is released, even though other images are
    // free.
    if (s.acquired >= 0) return refuse(XR_ERROR_CALL_ORDER_INVALID, "acquire twice");
    s.acquired = static_cast<int32_t>(s.next);
    s.waited = false;
    // The images go round in the order 0, 1, 2, 0. The step is taken on acquire, so an application
    // that always draws into image 0 leaves the later ones magenta.
    s.next = (s.next + 1) % kImagesPerSwapchain;
    *index = static_cast<uint32_t>(s.acquired);
    return XR_SUCCESS;
}

XrResult XRAPI_CALL wait_image(XrSwapchain handle, const XrSwapchainImageWaitInfo*) {
    Runtime& r = rt();
    const auto it = r.swapchains.find(handle);
    if (it == r.swapchains.end()) return XR_ERROR_HANDLE_INVALID;
    if (it->second.acquired < 0) return refuse(XR_ERROR_CALL_ORDER_INVALID, "wait without acquire");
    // Nothing really blocks, since no compositor holds the images. The flag only proves that the
    // application waited, which release_image asks for.
    it->second.waited = true;
    return XR_SUCCESS;
}

XrResult XRAPI_CALL release_image(XrSwapchain handle, const XrSwapchainImageReleaseInfo*) {
    Runtime& r = rt();
    const auto it = r.swapchains.find(handle);
    if (it == r.swapchains.end()) return XR_ERROR_HANDLE_INVALID;
    Swapchain& s = it->second;
    if (s.acquired < 0 || !s.waited) return refuse(XR_ERROR_CALL_ORDER_INVALID, "release without wait");
    // From here the image counts as submitted content. It stays so until the next release, so a
    // later frame may show it again without a new acquire.
    s.lastReleased = s.acquired;
    s.acquired = -1;
    return XR_SUCCESS;
}

// ---- frames ----------------------------------------------------------------------------------------

XrResult XRAPI_CALL wait_frame(XrSession session, const XrFrameWaitInfo*, XrFrameState* state) {
    Runtime& r = rt();
    if (session != r.session) return XR_ERROR_HANDLE_INVALID;
    if (r.lost) return XR_ERROR_SESSION_LOST;
    if (!r.running) return XR_ERROR_SESSION_NOT_RUNNING;
    // Moves the clock by one period without sleeping: the first frame is due at 1,011,111,111 and
    // the second at 1,022,222,222. end_frame demands exactly this time, so a frame must be ended
    // before the next wait moves it.
    r.now += kFramePeriod;
    state->predictedDisplayTime = r.now;
    state->predictedDisplayPeriod = kFramePeriod;
    // False once STOPPING is queued, although the wait itself still succeeds while the session
    // runs.
    state->shouldRender = r.state == XR_SESSION_STATE_VISIBLE || r.state == XR_SESSION_STATE_FOCUSED;
    r.frameWaited = true;
    return XR_SUCCESS;
}

XrResult XRAPI_CALL begin_frame(XrSession session, const XrFrameBeginInfo*) {
    Runtime& r = rt();
    if (session != r.session) return XR_ERROR_HANDLE_INVALID;
    if (r.lost) return XR_ERROR_SESSION_LOST;
    if (!r.running) return XR_ERROR_SESSION_NOT_RUNNING;
    if (!r.frameWaited) return refuse(XR_ERROR_CALL_ORDER_INVALID, "begin frame without wait");
    // One wait allows one begin, so the next begin needs a wait of its own.
    r.frameWaited = false;
    // Beginning again without ending drops the earlier frame. OpenXR treats this as a success with
    // a special code, so it is not counted as an error.
    const bool discarded = r.frameBegun;
    r.frameBegun = true;
    return discarded ? XR_FRAME_DISCARDED : XR_SUCCESS;
}

// The application's image of one view: its centre pixel as stored (no colour conversion).
void read_centre(const Swapchain& s, int32_t index, uint8_t out[4]) {
    // glGetTexImage returns the whole level, never a part, so the buffer must hold the full image
    // even though only four bytes are kept.
    std::vector<uint8_t> pixels(static_cast<size_t>(s.width) * s.height * 4);
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(GL_TEXTURE_2D, s.images[static_cast<size_t>(index)]);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    // Row times width plus column, times four bytes. For 80 by 60 that is (30 * 80 + 40) * 4 =
    // 9760. It is the centre of the whole image, not of the submitted rectangle.
    const size_t at = (static_cast<size_t>(s.height / 2) * s.width + s.width / 2) * 4;
    std::memcpy(out, &pixels[at], 4);
}

// For an application in another process: MIRN_TEST_XR_REPORT names a file that gets the report
// as one line of text after every frame.
void write_report_file() {
    const char* path = std::getenv("MIRN_TEST_XR_REPORT");
    if (path == nullptr) return;
    const MirnTestXrReport& r = rt().report;
    // The line is written under another name and renamed over the real one at the end, so a
    // process that reads the file meanwhile finds a whole report, old or new, and not half a line.
    const std::string temporary = std::string(path) + ".part";
    FILE* f = std::fopen(temporary.c_str(), "w");
    // A report that cannot be written is skipped silently; the frame itself is still accepted.
    if (f == nullptr) return;
    std::fprintf(f, "sessions=%d begun=%d frames=%d layers=%d errors=%d centre0=%d,%d,%d centre1=%d,%d,%d\n",
                 r.sessionsCreated, r.sessionsBegun, r.framesEnded, r.framesWithLayer, r.errors, r.centre[0][0],
                 r.centre[0][1], r.centre[0][2], r.centre[1][0], r.centre[1][1], r.centre[1][2]);
    std::fclose(f);
    std::rename(temporary.c_str(), path);
}

XrResult XRAPI_CALL end_frame(XrSession session, const XrFrameEndInfo* info) {
    Runtime& r = rt();
    if (session != r.session) return XR_ERROR_HANDLE_INVALID;
    if (r.lost) return XR_ERROR_SESSION_LOST;
    if (!r.running) return XR_ERROR_SESSION_NOT_RUNNING;
    if (!r.frameBegun) return refuse(XR_ERROR_CALL_ORDER_INVALID, "end frame without begin");
    // Cleared before the checks below, so a frame refused by one of them is over as well. The
    // application has to wait and begin again, not retry the end.
    r.frameBegun = false;
    if (info->displayTime != r.now) return refuse(XR_ERROR_TIME_INVALID, "display time is not the predicted one");
    if (info->environmentBlendMode != XR_ENVIRONMENT_BLEND_MODE_OPAQUE) {
        return refuse(XR_ERROR_ENVIRONMENT_BLEND_MODE_UNSUPPORTED, "blend mode");
    }
    if (info->layerCount > 1) return refuse(XR_ERROR_LAYER_LIMIT_EXCEEDED, "more than one layer");
    // Looks at all swapchains, including those the layer does not use. A forgotten release is
    // therefore caught even in a frame without layers.
    for (const auto& [handle, swapchain] : r.swapchains) {
        if (swapchain.acquired >= 0) return refuse(XR_ERROR_CALL_ORDER_INVALID, "an image is still acquired");
    }
    // A frame without layers is valid: it adds to framesEnded but not to framesWithLayer, and the
    // centre pixels keep their earlier values.
    if (info->layerCount == 1) {
        const auto* layer = reinterpret_cast<const XrCompositionLayerProjection*>(info->layers[0]);
        if (layer->type != XR_TYPE_COMPOSITION_LAYER_PROJECTION) return refuse(XR_ERROR_LAYER_INVALID, "layer type");
        if (r.spaces.count(layer->space) == 0) return refuse(XR_ERROR_HANDLE_INVALID, "layer space");
        // Written before the views are checked, so it can change even when the frame is refused
        // further down.
        r.report.layerSpace = r.spaces[layer->space].type;
        if (layer->viewCount != 2) return refuse(XR_ERROR_VALIDATION_FAILURE, "layer view count");
        for (uint32_t i = 0; i < 2; ++i) {
            const XrCompositionLayerProjectionView& v = layer->views[i];
            if (v.type != XR_TYPE_COMPOSITION_LAYER_PROJECTION_VIEW) return refuse(XR_ERROR_VALIDATION_FAILURE, "view type");
            const auto it = r.swapchains.find(v.subImage.swapchain);
            if (it == r.swapchains.end()) return refuse(XR_ERROR_HANDLE_INVALID, "view swapchain");
            const Swapchain& s = it->second;
            const XrRect2Di& rect = v.subImage.imageRect;
            // The sign tests come first so that the sums are not negative when they are cast to
            // unsigned. On an image 80 wide, offset 10 with width 80 reaches 90 and is refused;
            // offset 0 with width 80 just fits.
            if (rect.offset.x < 0 || rect.offset.y < 0 || rect.extent.width <= 0 || rect.extent.height <= 0 ||
                static_cast<uint32_t>(rect.offset.x + rect.extent.width) > s.width ||
                static_cast<uint32_t>(rect.offset.y + rect.extent.height) > s.height) {
                return refuse(XR_ERROR_SWAPCHAIN_RECT_INVALID, "image rectangle");
            }
            if (s.lastReleased < 0) return refuse(XR_ERROR_LAYER_INVALID, "no image released");
            // A small tolerance absorbs rounding in the application's handling of the angles. Up
            // and down swapped gives -0.7 against 0.7, a difference of 1.4, and is refused.
            if (std::fabs(v.fov.angleUp - kFov.angleUp) > 1e-6f) return refuse(XR_ERROR_VALIDATION_FAILURE, "view fov");
            // Each view is recorded as soon as it passes, so a frame refused at view 1 has already
            // replaced the values of view 0. framesWithLayer, raised after the loop, is the sign
            // that both were accepted.
            read_centre(s, s.lastReleased, r.report.centre[i]);
            r.report.imageSize[i][0] = rect.extent.width;
            r.report.imageSize[i][1] = rect.extent.height;
        }
        ++r.report.framesWithLayer;
    }
    ++r.report.framesEnded;
    write_report_file();
    return XR_SUCCESS;
}

// ---- dispatch --------------------------------------------------------------------------------------

XrResult XRAPI_CALL get_instance_proc_addr(XrInstance instance, const char* name, PFN_xrVoidFunction* function);

struct Entry {
    const char* name;
    PFN_xrVoidFunction function;
};
#define MIRN_XR_ENTRY(name, fn) Entry{name, reinterpret_cast<PFN_xrVoidFunction>(fn)}
// The only way from an OpenXR name to the code above: a new function cannot be reached until it
// has a row here. The casts erase the signatures, so the compiler does not check them, and each
// function must match the OpenXR prototype of its name.
const Entry kEntries[] = {
    MIRN_XR_ENTRY("xrGetInstanceProcAddr", get_instance_proc_addr),
    MIRN_XR_ENTRY("xrEnumerateInstanceExtensionProperties", enumerate_extensions),
    MIRN_XR_ENTRY("xrCreateInstance", create_instance),
    MIRN_XR_ENTRY("xrDestroyInstance", destroy_instance),
    MIRN_XR_ENTRY("xrGetInstanceProperties", get_instance_properties),
    MIRN_XR_ENTRY("xrResultToString", result_to_string),
    MIRN_XR_ENTRY("xrGetSystem", get_system),
    MIRN_XR_ENTRY("xrEnumerateViewConfigurationViews", enumerate_view_configuration_views),
    MIRN_XR_ENTRY("xrGetOpenGLGraphicsRequirementsKHR", get_opengl_requirements),
    MIRN_XR_ENTRY("xrCreateSession", create_session),
    MIRN_XR_ENTRY("xrDestroySession", destroy_session),
    MIRN_XR_ENTRY("xrBeginSession", begin_session),
    MIRN_XR_ENTRY("xrEndSession", end_session),
    MIRN_XR_ENTRY("xrRequestExitSession", request_exit_session),
    MIRN_XR_ENTRY("xrPollEvent", poll_event),
    MIRN_XR_ENTRY("xrCreateReferenceSpace", create_reference_space),
    MIRN_XR_ENTRY("xrDestroySpace", destroy_space),
    MIRN_XR_ENTRY("xrLocateSpace", locate_space),
    MIRN_XR_ENTRY("xrLocateViews", locate_views),
    MIRN_XR_ENTRY("xrCreateSwapchain", create_swapchain),
    MIRN_XR_ENTRY("xrDestroySwapchain", destroy_swapchain),
    MIRN_XR_ENTRY("xrEnumerateSwapchainImages", enumerate_swapchain_images),
    MIRN_XR_ENTRY("xrAcquireSwapchainImage", acquire_image),
    MIRN_XR_ENTRY("xrWaitSwapchainImage", wait_image),
    MIRN_XR_ENTRY("xrReleaseSwapchainImage", release_image),
    MIRN_XR_ENTRY("xrWaitFrame", wait_frame),
    MIRN_XR_ENTRY("xrBeginFrame", begin_frame),
    MIRN_XR_ENTRY("xrEndFrame", end_frame),
};
#undef MIRN_XR_ENTRY

// A linear search by exact name. A function that is not in the table yields a null pointer and an
// error, so the caller never gets a leftover address.
XrResult XRAPI_CALL get_instance_proc_addr(XrInstance, const char* name, PFN_xrVoidFunction* function) {
    for (const Entry& e : kEntries) {
        if (std::strcmp(e.name, name) == 0) {
            *function = e.function;
            return XR_SUCCESS;
        }
    }
    *function = nullptr;
    return XR_ERROR_FUNCTION_UNSUPPORTED;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) XrResult xrNegotiateLoaderRuntimeInterface(const NegotiateLoaderInfo* info,
                                                                                   NegotiateRuntimeRequest* request) {
    // The loader offers a range of interface versions, and it must include 1: a range of 1 to 1 is
    // accepted, one that starts at 2 is refused. The type tags confirm that both records are the
    // expected kind.
    if (info == nullptr || request == nullptr || info->structType != kLoaderInfo ||
        request->structType != kRuntimeRequest || info->minInterfaceVersion > 1 || info->maxInterfaceVersion < 1) {
        return XR_ERROR_INITIALIZATION_FAILED;
    }
    request->runtimeInterfaceVersion = 1;
    request->runtimeApiVersion = XR_CURRENT_API_VERSION;
    // The one address the loader needs; it looks up the other functions through it by name.
    request->getInstanceProcAddr = get_instance_proc_addr;
    return XR_SUCCESS;
}

__attribute__((visibility("default"))) void mirn_test_xr_command(int32_t command) {
    Runtime& r = rt();
    // Without a session all commands are dropped, the head turn included.
    if (r.session == XR_NULL_HANDLE) return;
    switch (command) {
        case 1:
            // The flag makes frame calls fail at once, even before the application has polled
            // LOSS_PENDING. Polling and destroying still work, so it can read the event and clean
            // up.
            r.lost = true;
            push_state(r.session, XR_SESSION_STATE_LOSS_PENDING);
            break;
        case 2: push_state(r.session, XR_SESSION_STATE_STOPPING); break;
        case 3: {
            const auto other = reinterpret_cast<XrSession>(static_cast<uintptr_t>(0x5e55));
            // The handle differs from the runtime's own, so push_state queues the event without
            // touching r.state. An application that does not compare the session in the event
            // would stop its own by mistake.
            push_state(other, XR_SESSION_STATE_STOPPING);
            break;
        }
        case 4:
            r.exitPending = true;
            push_state(r.session, XR_SESSION_STATE_STOPPING);
            break;
        // Turns add up: from 0.35 one command gives 0.85 and two give 1.35, until the reset.
        case 5: g_headYaw += 0.5f; break;
        default: break;
    }
}

__attribute__((visibility("default"))) void mirn_test_xr_report(MirnTestXrReport* report) { *report = rt().report; }

// Clears the counters and the head turn only. Session, spaces, swapchains, queued events and the
// clock go on, so after a reset in mid-session sessionsCreated reads 0 while the session is still
// alive.
__attribute__((visibility("default"))) void mirn_test_xr_reset(void) {
    rt().report = MirnTestXrReport{};
    g_headYaw = 0.35f;
}

}  // extern "C"

// The tests' Oculus runtime: built as libOVRRT64_1.so in a folder of its own, which the program
// finds through LIBOVR_DLL_DIR as it would an installed runtime. One headset (a fixed head pose,
// eyes 64 mm apart), OpenGL texture swap chains made in the application's current context, the
// frame pacing (wait, begin, commit, end in order, frame indices counting up), and a session
// status the test drives (display lost, headset off, should quit, should recenter). Every
// ovr_EndFrame checks the eye-fov layer it is given and reads the committed texture back.
//
// Environment: MIRN_TEST_OVR_REPORT (a file that receives the report after every frame, for an
// application in another process). Single-threaded, like the render thread that calls it.

#include <GL/gl.h>
#include <GL/glx.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "camera/hmd/oculus_api.h"
#include "test_ovr_runtime.h"

#ifndef GL_SRGB8_ALPHA8
// The guard supplies the enum for GL headers that stop short of it. The swap chain images use this
// internal format.
#define GL_SRGB8_ALPHA8 0x8C43
#endif

using namespace Mirn;

namespace {

constexpr int32_t kHmdCv1 = 14;
// The error codes are all negative, and ovr_EndFrame relies on that when it tests the layer check
// with checked < 0.
constexpr OvrResult kErrorInvalidParameter = -1005;
constexpr OvrResult kErrorInvalidSession = -1002;
constexpr OvrResult kErrorServiceConnection = -3000;
constexpr OvrResult kErrorSwapChainInvalid = -6002;
constexpr int32_t kImages = 3;
// Half the distance between the eyes, in metres: eye 0 sits at x = -0.032 and eye 1 at +0.032,
// which makes the 64 mm.
constexpr float kEyeOffset = 0.032f;
// Radians about the vertical axis, about 20 degrees. ovr_GetTrackingState hands this out and
// check_layer expects to get it back in the render poses, so both must use the same constant.
constexpr float kHeadYaw = 0.35f;
// Left eye: wider towards the nose side on the right; the right eye mirrors it.
constexpr OvrFovPort kFov[2] = {{1.0f, 1.0f, 1.1f, 0.9f}, {1.0f, 1.0f, 0.9f, 1.1f}};
// ovr_GetRenderDesc2 reports these and ovr_GetFovTextureSize multiplies by them, so the size and
// the description agree.
constexpr float kPixelsPerTangent[2] = {40.0f, 30.0f};  // x, y at 1 pixel per display pixel

// The address of this struct, cast, is the OvrTextureSwapChain handle the application holds. The
// handle is only compared with the one chain in Runtime before use.
struct SwapChain {
    GLuint images[kImages] = {};
    int32_t width = 0, height = 0;
    // Index of the image to be drawn next. It moves on at each successful commit: 0, 1, 2, then 0
    // again.
    int32_t current = 0;
    int32_t committed = -1;  // image committed in the frame being built
};

// Everything the runtime knows, for one session with at most one swap chain. The report adds up
// across sessions until mirn_test_ovr_reset, while the frame indices start afresh with each
// ovr_Create.
struct Runtime {
    MirnTestOvrReport report{};
    // Written by fail() alone, so a successful call leaves the previous error readable.
    OvrErrorInfo lastError{};
    bool initialized = false;
    void* session = nullptr;
    SwapChain* chain = nullptr;
    OvrSessionStatus status{};
    bool displayLost = false;
    // How many of the next ovr_Create calls are still to be turned away.
    int32_t refusedConnections = 0;
    bool failNextBuffer = false;
    bool failNextCommit = false;
    // The only index ovr_WaitToBeginFrame accepts. It moves on when a frame ends successfully, not
    // when one is waited for or begun.
    int64_t nextIndex = 0;
    int64_t waited = -1;
    // Index of the frame between begin and end, or -1 outside a frame. Commits are accepted only
    // while it is not negative.
    int64_t begun = -1;
};

// A function-local static, so the state is constructed at the first call into the library,
// whichever entry point that is.
Runtime& rt() {
    static Runtime r;
    return r;
}

// The state of a headset that is connected, on the head and in focus, with no request pending.
// Creating a session and resetting both return to it, which also drops any quit or recenter
// request set by a command.
OvrSessionStatus worn_status() {
    OvrSessionStatus s{};
    s.isVisible = s.hmdPresent = s.hmdMounted = s.hasInputFocus = 1;
    return s;
}

// For failures the runtime is meant to produce, such as a lost display or a refused connection.
// They reach ovr_GetLastErrorInfo but leave report.errors alone, so a test can provoke them and
// still expect zero errors.
OvrResult fail(OvrResult code, const char* text) {
    Runtime& r = rt();
    r.lastError.result = code;
    std::snprintf(r.lastError.errorString, sizeof(r.lastError.errorString), "%s", text);
    return code;
}

// Wrong use of the interface: counted and kept for the test.
OvrResult refuse(OvrResult code, const char* text) {
    // The text goes to two places: the report keeps the last misuse, while fail() below stores it
    // as the runtime's last error, which a later simulated failure may overwrite.
    Runtime& r = rt();
    ++r.report.errors;
    std::snprintf(r.report.lastError, sizeof(r.report.lastError), "%s", text);
    return fail(code, text);
}

// The null check matters because rt().session is itself null while no session exists. Without it a
// null handle would then pass as valid.
bool our_session(OvrSession session) { return session != nullptr && session == rt().session; }

// Does nothing unless the environment variable is set. The text goes to a neighbouring ".part"
// file which is then renamed over the target, so a process polling the path finds a whole report
// and not a half-written one.
void write_report_file() {
    const char* path = std::getenv("MIRN_TEST_OVR_REPORT");
    if (path == nullptr) return;
    const MirnTestOvrReport& r = rt().report;
    const std::string temporary = std::string(path) + ".part";
    FILE* f = std::fopen(temporary.c_str(), "w");
    if (f == nullptr) return;
    std::fprintf(f, "sessions=%d frames=%d errors=%d uncovered=%d recenters=%d centre0=%d,%d,%d centre1=%d,%d,%d\n",
                 r.sessionsCreated, r.framesEnded, r.errors, r.uncovered, r.recenters, r.centre[0][0], r.centre[0][1],
                 r.centre[0][2], r.centre[1][0], r.centre[1][1], r.centre[1][2]);
    std::fclose(f);
    std::rename(temporary.c_str(), path);
}

// The committed image as stored (no colour conversion): the middle of each eye's viewport, and
// how many pixels still hold the magenta the runtime filled it with.
void read_back(const SwapChain& c, const OvrLayerEyeFov& layer) {
    // Four bytes per pixel, rows packed without gaps, so pixel (x, y) starts at (y * width + x) *
    // 4. The GL context that owns the images must be current here.
    std::vector<uint8_t> pixels(static_cast<size_t>(c.width) * c.height * 4);
    // The application's texture binding is saved and put back, because this runs inside its own
    // context and it may rely on the binding after the call.
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(GL_TEXTURE_2D, c.images[c.committed]);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    MirnTestOvrReport& r = rt().report;
    for (int eye = 0; eye < 2; ++eye) {
        const OvrRecti& v = layer.viewport[eye];
        const size_t x = static_cast<size_t>(v.pos.x + v.size.w / 2), y = static_cast<size_t>(v.pos.y + v.size.h / 2);
        // For a 160 x 60 chain, eye 1 has its viewport at x = 80 with width 80, so its centre is
        // (120, 30) and the bytes start at (30 * 160 + 120) * 4 = 19680. check_layer has already
        // held the viewport to the chain's halves, which keeps this index in range.
        std::memcpy(r.centre[eye], &pixels[(y * c.width + x) * 4], 4);
    }
    // Set anew for each frame rather than added up. Alpha is not looked at, and a pixel the
    // application itself paints pure magenta counts as uncovered too.
    r.uncovered = 0;
    for (size_t i = 0; i < pixels.size(); i += 4) {
        if (pixels[i] == 255 && pixels[i + 1] == 0 && pixels[i + 2] == 255) ++r.uncovered;
    }
}

// Returns at the first mismatch, so the report names one cause per frame. It must run before
// read_back, which uses the viewports without checking them.
OvrResult check_layer(const OvrLayerEyeFov& layer) {
    const SwapChain& c = *rt().chain;
    if (layer.header.type != kOvrLayerTypeEyeFov) return refuse(kErrorInvalidParameter, "layer type");
    // An exact comparison: the bottom-left origin flag must be set and no other flag with it.
    if (layer.header.flags != kOvrLayerFlagTextureOriginAtBottomLeft) return refuse(kErrorInvalidParameter, "layer flags");
    for (int eye = 0; eye < 2; ++eye) {
        if (layer.colorTexture[eye] != reinterpret_cast<OvrTextureSwapChain>(rt().chain)) {
            return refuse(kErrorInvalidParameter, "layer swap chain");
        }
        const OvrRecti& v = layer.viewport[eye];
        // Both eyes share one texture side by side. With a width of 160, eye 0 must cover x 0 to
        // 79 and eye 1 x 80 to 159, each over the full height.
        if (v.pos.x != eye * (c.width / 2) || v.pos.y != 0 || v.size.w != c.width / 2 || v.size.h != c.height) {
            return refuse(kErrorInvalidParameter, "layer viewport");
        }
        // Compared byte for byte, so the application must pass on the field of view from
        // ovr_GetHmdDesc without recomputing it.
        if (std::memcmp(&layer.fov[eye], &kFov[eye], sizeof(OvrFovPort)) != 0) return refuse(kErrorInvalidParameter, "layer fov");
        const OvrQuatf& q = layer.renderPose[eye].orientation;
        // The eyes have no rotation of their own, so each render pose must carry the head's yaw:
        // sin(0.35 / 2) is about 0.174. Only the y component is looked at; the position is not
        // checked.
        if (std::fabs(q.y - std::sin(kHeadYaw / 2)) > 1e-5f) return refuse(kErrorInvalidParameter, "render pose");
    }
    return kOvrSuccess;
}

}  // namespace

// C linkage keeps the plain ovr_ names that a lookup by symbol name needs, and default visibility
// keeps them exported even when the build hides symbols.
#define MIRN_OVR_EXPORT extern "C" __attribute__((visibility("default")))

MIRN_OVR_EXPORT OvrResult ovr_Initialize(const OvrInitParams* params) {
    Runtime& r = rt();
    if (params == nullptr) return refuse(kErrorInvalidParameter, "no initialisation parameters");
    // The requested version is recorded only if the flag says the field is meant, so otherwise the
    // report keeps its earlier value.
    if ((params->flags & kOvrInitRequestVersion) != 0) r.report.requestedMinorVersion = static_cast<int32_t>(params->requestedMinorVersion);
    if (params->logCallback != nullptr) params->logCallback(params->userData, 0, "Mirn test Oculus runtime ready");
    r.initialized = true;
    ++r.report.initialized;
    return kOvrSuccess;
}

MIRN_OVR_EXPORT void ovr_Shutdown() {
    Runtime& r = rt();
    // The misuse is counted, yet the shutdown still goes through. The function returns nothing, so
    // the report and the last error are where it shows.
    if (r.session != nullptr) refuse(kErrorInvalidSession, "shut down with a session alive");
    r.initialized = false;
}

MIRN_OVR_EXPORT void ovr_GetLastErrorInfo(OvrErrorInfo* info) { *info = rt().lastError; }

MIRN_OVR_EXPORT OvrHmdDesc ovr_GetHmdDesc(OvrSession) {
    OvrHmdDesc d{};
    // Before ovr_Initialize the caller gets an all-zero description. The session argument is
    // ignored, so the headset can be queried before a session exists.
    if (!rt().initialized) return d;
    d.type = kHmdCv1;
    std::snprintf(d.productName, sizeof(d.productName), "%s", "Mirn Test Rift");
    std::snprintf(d.manufacturer, sizeof(d.manufacturer), "%s", "Mirn");
    for (int eye = 0; eye < 2; ++eye) d.defaultEyeFov[eye] = d.maxEyeFov[eye] = kFov[eye];
    d.resolution = OvrSizei{2160, 1200};
    d.displayRefreshRate = 90.0f;
    return d;
}

MIRN_OVR_EXPORT OvrResult ovr_Create(OvrSession* session, OvrGraphicsLuid* luid) {
    Runtime& r = rt();
    // Counted before any check, so refused and failed attempts are included.
    ++r.report.connectAttempts;
    if (session == nullptr || luid == nullptr) return refuse(kErrorInvalidParameter, "create without out records");
    if (!r.initialized) return refuse(-1004, "create before initialisation");
    if (r.session != nullptr) return refuse(kErrorInvalidSession, "a second session");
    // Checked after the misuse cases, so a wrong call does not use up a planned refusal. With a
    // count of 2, two calls fail and the third creates the session.
    if (r.refusedConnections > 0) {
        --r.refusedConnections;
        return fail(kErrorServiceConnection, "Mirn test runtime: headset not connected");
    }
    // One byte, allocated just to have a distinct address as the handle. Nothing reads or writes
    // through it, and ovr_Destroy frees it.
    r.session = std::malloc(1);
    *session = static_cast<OvrSession>(r.session);
    std::memset(luid->reserved, 0, sizeof(luid->reserved));
    r.status = worn_status();
    // A new session is the way out of a lost display; until then wait, begin and end keep failing.
    r.displayLost = false;
    r.nextIndex = 0;
    r.waited = r.begun = -1;
    ++r.report.sessionsCreated;
    ++r.report.sessionsAlive;
    return kOvrSuccess;
}

MIRN_OVR_EXPORT void ovr_Destroy(OvrSession session) {
    Runtime& r = rt();
    if (!our_session(session)) {
        refuse(kErrorInvalidSession, "destroy of an unknown session");
        return;
    }
    // The application should destroy the chain first. This only records the wrong order, and the
    // session is released all the same.
    if (r.chain != nullptr) refuse(kErrorInvalidSession, "session destroyed before its swap chain");
    std::free(r.session);
    r.session = nullptr;
    --r.report.sessionsAlive;
}

MIRN_OVR_EXPORT OvrEyeRenderDesc ovr_GetRenderDesc2(OvrSession session, int32_t eye, OvrFovPort fov) {
    OvrEyeRenderDesc d{};
    if (!our_session(session) || eye < 0 || eye > 1) {
        refuse(kErrorInvalidParameter, "render description");
        return d;
    }
    d.eye = eye;
    d.fov = fov;
    d.pixelsPerTanAngleAtCenter = OvrVector2f{kPixelsPerTangent[0], kPixelsPerTangent[1]};
    // The rest of the description is zeroed, so w = 1 makes the orientation the identity: the eyes
    // are parallel.
    d.hmdToEyePose.orientation.w = 1.0f;
    d.hmdToEyePose.position.x = eye == 0 ? -kEyeOffset : kEyeOffset;
    return d;
}

MIRN_OVR_EXPORT OvrSizei ovr_GetFovTextureSize(OvrSession session, int32_t, OvrFovPort fov, float pixelsPerDisplayPixel) {
    if (!our_session(session)) {
        refuse(kErrorInvalidSession, "texture size");
        return OvrSizei{0, 0};
    }
    // Size of one eye's image: tangents adding up to 2.0 across give 2.0 * 40 = 80 pixels at a
    // density of 1, and 120 at 1.5. Rounded to the nearest pixel.
    return OvrSizei{static_cast<int32_t>(std::lround((fov.leftTan + fov.rightTan) * kPixelsPerTangent[0] * pixelsPerDisplayPixel)),
                    static_cast<int32_t>(std::lround((fov.upTan + fov.downTan) * kPixelsPerTangent[1] * pixelsPerDisplayPixel))};
}

MIRN_OVR_EXPORT OvrResult ovr_CreateTextureSwapChainGL(OvrSession session, const OvrTextureSwapChainDesc* desc,
                                                       OvrTextureSwapChain* out) {
    Runtime& r = rt();
    if (!our_session(session) || desc == nullptr || out == nullptr) return refuse(kErrorInvalidParameter, "swap chain arguments");
    if (r.chain != nullptr) return refuse(kErrorInvalidParameter, "a second swap chain");
    if (desc->type != kOvrTexture2d || desc->format != kOvrFormatR8G8B8A8Srgb || desc->arraySize != 1 ||
        desc->mipLevels != 1 || desc->sampleCount != 1 || desc->staticImage != 0 || desc->width <= 0 || desc->height <= 0) {
        return refuse(kErrorInvalidParameter, "swap chain description");
    }
    // The textures are made with plain GL calls, which need a context. Asking first turns a
    // missing one into a reported error.
    if (glXGetCurrentContext() == nullptr) return refuse(kErrorInvalidParameter, "no current GL context");
    auto* c = new SwapChain;
    c->width = desc->width;
    c->height = desc->height;
    // In little-endian byte order this is 255, 0, 255, 255 as RGBA, the colour read_back looks
    // for. Changing one means changing the other.
    const std::vector<uint32_t> magenta(static_cast<size_t>(c->width) * c->height, 0xffff00ffu);
    glGenTextures(kImages, c->images);
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    for (GLuint image : c->images) {
        glBindTexture(GL_TEXTURE_2D, image);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_SRGB8_ALPHA8, c->width, c->height, 0, GL_RGBA, GL_UNSIGNED_BYTE, magenta.data());
        // The default minification filter expects mipmaps. Only level 0 exists, so without this
        // line the images would be incomplete textures when sampled.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    }
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    r.chain = c;
    r.report.textureSize[0] = c->width;
    r.report.textureSize[1] = c->height;
    ++r.report.swapChainsAlive;
    *out = reinterpret_cast<OvrTextureSwapChain>(c);
    return kOvrSuccess;
}

MIRN_OVR_EXPORT OvrResult ovr_GetTextureSwapChainBufferGL(OvrSession session, OvrTextureSwapChain chain, int32_t index,
                                                          uint32_t* texture) {
    Runtime& r = rt();
    if (!our_session(session) || chain != reinterpret_cast<OvrTextureSwapChain>(r.chain) || texture == nullptr) {
        return refuse(kErrorInvalidParameter, "swap chain buffer arguments");
    }
    if (index < -1 || index >= kImages) return refuse(kErrorInvalidParameter, "swap chain index");
    if (r.failNextBuffer) {
        // Cleared as it is used, so exactly one valid call fails and a retry succeeds.
        r.failNextBuffer = false;
        return fail(kErrorSwapChainInvalid, "Mirn test runtime: swap chain busy");
    }
    *texture = r.chain->images[index < 0 ? r.chain->current : index];
    return kOvrSuccess;
}

MIRN_OVR_EXPORT OvrResult ovr_CommitTextureSwapChain(OvrSession session, OvrTextureSwapChain chain) {
    Runtime& r = rt();
    if (!our_session(session) || chain != reinterpret_cast<OvrTextureSwapChain>(r.chain)) {
        return refuse(kErrorInvalidParameter, "commit arguments");
    }
    if (r.begun < 0) return refuse(kErrorInvalidParameter, "commit outside a frame");
    if (r.failNextCommit) {
        r.failNextCommit = false;
        return fail(kErrorSwapChainInvalid, "Mirn test runtime: commit refused");
    }
    // Remember the image for read_back before current moves on. With current at 2, this commits
    // image 2 and the next frame draws into image 0.
    r.chain->committed = r.chain->current;
    r.chain->current = (r.chain->current + 1) % kImages;
    return kOvrSuccess;
}

MIRN_OVR_EXPORT void ovr_DestroyTextureSwapChain(OvrSession session, OvrTextureSwapChain chain) {
    Runtime& r = rt();
    if (!our_session(session) || chain != reinterpret_cast<OvrTextureSwapChain>(r.chain)) {
        refuse(kErrorInvalidParameter, "destroy of an unknown swap chain");
        return;
    }
    // The GL context that owns the images must be current here as well.
    glDeleteTextures(kImages, r.chain->images);
    delete r.chain;
    r.chain = nullptr;
    --r.report.swapChainsAlive;
}

MIRN_OVR_EXPORT OvrResult ovr_WaitToBeginFrame(OvrSession session, int64_t frameIndex) {
    Runtime& r = rt();
    if (!our_session(session)) return refuse(kErrorInvalidSession, "wait on an unknown session");
    if (r.displayLost) return fail(kOvrErrorDisplayLost, "Mirn test runtime: display lost");
    // After frame 4 has ended only 5 is accepted, so a skipped or already finished index is
    // reported.
    if (frameIndex != r.nextIndex) return refuse(kErrorInvalidParameter, "wait for an unexpected frame index");
    r.waited = frameIndex;
    ++r.report.framesWaited;
    return kOvrSuccess;
}

MIRN_OVR_EXPORT OvrResult ovr_BeginFrame(OvrSession session, int64_t frameIndex) {
    Runtime& r = rt();
    if (!our_session(session)) return refuse(kErrorInvalidSession, "begin on an unknown session");
    if (r.displayLost) return fail(kOvrErrorDisplayLost, "Mirn test runtime: display lost");
    if (frameIndex != r.waited) return refuse(kErrorInvalidParameter, "begin of a frame not waited for");
    r.begun = frameIndex;
    // Forget the previous frame's commit, so that ovr_EndFrame notices a frame in which nothing
    // was committed.
    r.chain->committed = -1;
    ++r.report.framesBegun;
    return kOvrSuccess;
}

MIRN_OVR_EXPORT OvrResult ovr_EndFrame(OvrSession session, int64_t frameIndex, const void*, const OvrLayerHeader* const* layers,
                                       uint32_t layerCount) {
    Runtime& r = rt();
    if (!our_session(session)) return refuse(kErrorInvalidSession, "end on an unknown session");
    if (r.displayLost) return fail(kOvrErrorDisplayLost, "Mirn test runtime: display lost");
    if (frameIndex != r.begun) return refuse(kErrorInvalidParameter, "end of a frame not begun");
    if (layerCount != 1 || layers == nullptr || layers[0] == nullptr) return refuse(kErrorInvalidParameter, "layer count");
    if (r.chain->committed < 0) return refuse(kErrorInvalidParameter, "nothing committed in this frame");
    const auto& layer = *reinterpret_cast<const OvrLayerEyeFov*>(layers[0]);
    // A rejected layer returns before any frame state changes: the frame stays open, its index is
    // not used up and no report file is written.
    if (const OvrResult checked = check_layer(layer); checked < 0) return checked;
    read_back(*r.chain, layer);
    r.begun = -1;
    r.nextIndex = frameIndex + 1;
    r.report.lastFrameIndex = frameIndex;
    ++r.report.framesEnded;
    // Last, so that the file already includes this frame's count and pixels.
    write_report_file();
    return kOvrSuccess;
}

MIRN_OVR_EXPORT double ovr_GetPredictedDisplayTime(OvrSession, int64_t frameIndex) {
    // Derived from the index alone, with no clock, so runs repeat exactly: frame 90 is shown at
    // 1.0 s, matching the 90 Hz in the headset description.
    return static_cast<double>(frameIndex) / 90.0;
}

MIRN_OVR_EXPORT OvrTrackingState ovr_GetTrackingState(OvrSession session, double, OvrBool latencyMarker) {
    OvrTrackingState s{};
    if (!our_session(session)) refuse(kErrorInvalidSession, "tracking state of an unknown session");
    // Both checks only count the misuse. The fixed pose is returned either way, since this call
    // has no result code.
    if (latencyMarker == 0) refuse(kErrorInvalidParameter, "tracking state without the latency marker");
    // A turn by the yaw about the y axis as a unit quaternion, hence the half angle in sine and
    // cosine.
    s.headPose.thePose.orientation = OvrQuatf{0, std::sin(kHeadYaw / 2), 0, std::cos(kHeadYaw / 2)};
    s.headPose.thePose.position = OvrVector3f{0.1f, 1.6f, 0.2f};
    s.statusFlags = 3;
    s.calibratedOrigin.orientation.w = 1.0f;
    return s;
}

MIRN_OVR_EXPORT OvrResult ovr_GetSessionStatus(OvrSession session, OvrSessionStatus* status) {
    if (!our_session(session) || status == nullptr) return refuse(kErrorInvalidSession, "status of an unknown session");
    *status = rt().status;
    return kOvrSuccess;
}

MIRN_OVR_EXPORT OvrResult ovr_RecenterTrackingOrigin(OvrSession session) {
    if (!our_session(session)) return refuse(kErrorInvalidSession, "recenter of an unknown session");
    ++rt().report.recenters;
    return kOvrSuccess;
}

MIRN_OVR_EXPORT OvrResult ovr_GetPerfStats(OvrSession session, OvrPerfStats* stats) {
    if (!our_session(session) || stats == nullptr) return refuse(kErrorInvalidSession, "statistics of an unknown session");
    *stats = OvrPerfStats{};
    OvrPerfStatsPerCompositorFrame& f = stats->frameStats[0];
    // Each figure in this record is different, so a consumer that mixes up two fields shows a
    // wrong number.
    f.appDroppedFrameCount = 3;
    f.appMotionToPhotonLatency = 0.015f;
    f.appCpuElapsedTime = 0.004f;
    f.appGpuElapsedTime = 0.005f;
    f.compositorDroppedFrameCount = 1;
    f.compositorLatency = 0.002f;
    f.compositorCpuElapsedTime = 0.001f;
    f.compositorGpuElapsedTime = 0.0015f;
    stats->frameStatsCount = 1;
    return kOvrSuccess;
}

MIRN_OVR_EXPORT OvrResult ovr_ResetPerfStats(OvrSession session) {
    if (!our_session(session)) return refuse(kErrorInvalidSession, "statistics reset of an unknown session");
    ++rt().report.perfStatsResets;
    return kOvrSuccess;
}

// Lets a test steer the runtime from outside the ovr_ interface. Numbers not listed are ignored.
MIRN_OVR_EXPORT void mirn_test_ovr_command(int32_t command) {
    Runtime& r = rt();
    switch (command) {
        case 1:
            // The flag makes the frame calls fail, while the status tells an application that
            // polls it. The next two connection attempts are then refused, so reconnecting has to
            // be tried repeatedly.
            r.displayLost = true;
            r.status.displayLost = 1;
            r.refusedConnections = 2;
            break;
        case 2: r.status.hmdMounted = 0; break;
        case 3: r.status.hmdMounted = 1; break;
        // Stays set for every status query until a new session or a reset.
        case 4: r.status.shouldQuit = 1; break;
        case 5: r.status.shouldRecenter = 1; break;
        case 6: r.failNextBuffer = true; break;
        case 7: r.failNextCommit = true; break;
        default: break;
    }
}

MIRN_OVR_EXPORT void mirn_test_ovr_report(MirnTestOvrReport* report) { *report = rt().report; }

// Call it between sessions: the counts of living sessions and swap chains go back to zero with the
// rest of the report, while the session, the chain and the frame indices are not touched.
MIRN_OVR_EXPORT void mirn_test_ovr_reset(void) {
    Runtime& r = rt();
    r.report = MirnTestOvrReport{};
    r.refusedConnections = 0;
    r.failNextBuffer = r.failNextCommit = false;
    r.status = worn_status();
}
